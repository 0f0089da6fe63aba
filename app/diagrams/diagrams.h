#pragma once

// Cycle diagrams of a solved network: the curve records the plot widget draws
// (states in stream order joined by each component's process path, and the
// loop fluid's saturation dome), the coordinates of a state on the four plot
// types, and the axis titles and scales of each type.

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/model.h"
#include "properties/properties.h"
#include "solver/solve.h"

namespace orvane {

// The four cycle diagrams: temperature over entropy, pressure over specific
// volume, pressure over enthalpy, and enthalpy over entropy (Mollier).
enum class PlotType { Ts, Pv, Ph, Hs };

// The name a plot type has in arguments and JSON: "Ts", "Pv", "Ph" or "Hs".
std::string_view plot_type_name(PlotType type);
// The plot type of such a name (exact, case-sensitive); nullopt for any other text.
std::optional<PlotType> parse_plot_type(std::string_view name);

// One point of a curve in data units.
struct XY {
    double x = 0.0;
    double y = 0.0;
    friend bool operator==(const XY&, const XY&) = default;
};

// What the plot widget draws for one curve.
struct Curve {
    std::string name = "Cycle";  // legend text
    // The polyline, in order; it and the dome decide the axis ranges.
    std::vector<XY> cycle;
    // Marker positions. Absent: the cycle points, without the last one when
    // the cycle is closed. Empty: no markers.
    std::optional<std::vector<XY>> states;
    // Marker labels by position; a marker without one is "S{position + 1}".
    std::vector<std::string> labels;
    bool closed = false;         // the cycle ends where it began
    std::vector<XY> saturation;  // the dome, possibly empty
    friend bool operator==(const Curve&, const Curve&) = default;
};

// Title and axes of a plot type.
struct AxisDefinition {
    std::string title;
    std::string xlabel;
    std::string ylabel;
    bool log_x = false;
    bool log_y = false;
};

AxisDefinition axis_definition(PlotType plot_type);

// Coordinates on logarithmic axes are floored so that their logarithm exists.
inline constexpr double MIN_LOG_VOLUME_M3_KG = 1e-15;
inline constexpr double MIN_LOG_PRESSURE_KPA = 1e-12;

// (x, y) of any record with s_kJ_kgK, T_C, v_m3_kg, P_kPa and h_kJ_kg
// (a StateResult or a ThermoState).
template <typename State>
XY state_xy(const State& state, PlotType plot_type) {
    switch (plot_type) {
        case PlotType::Ts:
            return {state.s_kJ_kgK, state.T_C};
        case PlotType::Pv:
            return {std::max(state.v_m3_kg, MIN_LOG_VOLUME_M3_KG),
                    std::max(state.P_kPa, MIN_LOG_PRESSURE_KPA)};
        case PlotType::Hs:
            return {state.s_kJ_kgK, state.h_kJ_kg};
        case PlotType::Ph:
            break;
    }
    return {state.h_kJ_kg, std::max(state.P_kPa, MIN_LOG_PRESSURE_KPA)};
}

// Heat exchange at (nearly) constant pressure: pressure and enthalpy linear.
bool is_isobaric_kind(std::string_view kind);
// Expansion and compression: pressure geometric, entropy linear.
bool is_machine_kind(std::string_view kind);
// A loop holding one of these is open and never drawn closed.
bool is_boundary_kind(std::string_view kind);

// A loop's connections in stream order: the walk from the first Source (else
// the first component nothing enters, else the first connection's upstream
// end) along first unused outlets, then the connections it did not take.
std::vector<const Connection*> _ordered_subset(const std::vector<const Component*>& components,
                                               const std::vector<const Connection*>& connections);

// All connections in stream order, loop by loop, then those of no single loop.
std::vector<const Connection*> ordered_connections(const Project& project);

// The (samples - 1) interior points of one component's process between two
// states, through the backend's state_ph: pressure and enthalpy linear through
// heat exchangers, enthalpy constant and pressure geometric through a
// throttle, pressure geometric and entropy linear through machines (each
// point's enthalpy from h_ps); empty for kinds without a process
// path, for a non-positive end pressure, or when any property call fails
// (the process is then drawn as a chord).
std::vector<XY> _process_interior_points(const FluidBackend& backend, std::string_view kind,
                                         const StateResult& state_a, const StateResult& state_b,
                                         PlotType plot_type, int samples = 24);

// The CoolProp name of a loop fluid.
std::string _cp_fluid_name(std::string_view fluid);

// The fluid's saturation dome from CoolProp: one path up the liquid line, over
// the apex and down the vapour line. Empty without CoolProp, for a fluid it
// does not know, or with fewer than 4 valid temperatures.
std::vector<XY> saturation_dome(PlotType plot_type, std::string_view fluid, int sample_count = 180);

// The curve records of all loops with solved states, in project order.
std::vector<Curve> build_curves(const Project& project, const SolveResult& result,
                                PlotType plot_type);

}  // namespace orvane
