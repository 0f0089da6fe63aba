#pragma once

// The start vector of the minimiser: defaults, what boundaries and
// pressure-setting machines fix outright, forward passes that imitate each
// component's balance, and the connection state constraints on top.

#include <vector>

#include "properties/properties.h"
#include "solver/network_layout.h"

namespace orvane {

// Forward passes of the initial-guess propagation.
inline constexpr int GUESS_PASSES = 12;

// Where the guess reads its fluids and flows: the backend of each unit and of
// each connection, each connection's default flow, and whether the stream
// constraints are laid over every pass (a block of coupled loops, whose
// exchangers size their flows from the outlets the constraints give) or only
// over the final vector.
struct GuessFluids {
    std::vector<const FluidBackend*> unit_backends;
    std::vector<const FluidBackend*> edge_backends;
    std::vector<double> edge_mass_flows_kg_s;
    bool constraints_every_pass = false;
};

// Throws ParameterError for a parameter that is not a number; property
// failures only leave the affected guesses as they were.
std::vector<double> initial_guess(const NetworkLayout& layout,
                                  const std::vector<const Connection*>& connections,
                                  const GuessFluids& fluids);
// A loop of one fluid and one default flow.
std::vector<double> initial_guess(const NetworkLayout& layout,
                                  const std::vector<const Connection*>& connections,
                                  const FluidBackend& backend, double default_mass_flow_kg_s);

}  // namespace orvane
