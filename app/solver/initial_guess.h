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

// Throws ParameterError for a parameter that is not a number; property
// failures only leave the affected guesses as they were.
std::vector<double> initial_guess(const NetworkLayout& layout,
                                  const std::vector<const Connection*>& connections,
                                  const FluidBackend& backend, double default_mass_flow_kg_s);

}  // namespace orvane
