#pragma once

// The background lines of a classic property chart: lines of constant
// pressure on T-s, h-s and P-v, of constant temperature on P-h, and of
// constant quality inside the dome, at round values around the states of a
// solved cycle. They are drawn behind the cycle and never widen its frame.

#include <string>
#include <vector>

#include "diagrams/diagrams.h"
#include "properties/properties.h"
#include "solver/solve.h"

namespace orvane {

enum class IsolineKind { Pressure, Temperature, Quality };

struct Isoline {
    IsolineKind kind = IsolineKind::Pressure;
    double value = 0.0;      // kPa, °C or the quality
    std::string label;       // "100 kPa", "50 °C", "x = 0.5"
    std::vector<XY> points;  // in the diagram's coordinates, in order
};

// Which lines a plot type offers: constant pressure on T-s, h-s and P-v,
// constant temperature on P-h.
IsolineKind constant_property_kind(PlotType plot_type);

// The constant-pressure (or, on P-h, constant-temperature) lines at round
// values spanning the states' range, over the fluid's backend. A point the
// backend cannot give is left out.
std::vector<Isoline> constant_property_lines(const FluidBackend& backend, PlotType plot_type,
                                             const std::vector<StateResult>& states);

// Lines of quality 0.1 to 0.9 inside the dome, from the lowest of the states'
// pressures (halved) up to the critical region; empty for a fluid without a
// dome.
std::vector<Isoline> quality_lines(const FluidBackend& backend, PlotType plot_type,
                                   const std::vector<StateResult>& states);

// Both kinds for the first loop with solved states, over its fluid's backend;
// empty when none can be built.
std::vector<Isoline> build_isolines(const Project& project, const SolveResult& result,
                                    PlotType plot_type, bool constant_property, bool quality);

}  // namespace orvane
