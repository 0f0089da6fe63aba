#pragma once

// Setup guidance: what the user still has to define, in plain language, read
// from the project and the last solve of its current state.

#include <cstddef>
#include <string>
#include <vector>

#include "domain/model.h"
#include "solver/solve.h"

namespace orvane {

inline constexpr std::string_view LEVEL_EMPTY = "empty";
inline constexpr std::string_view LEVEL_BUILDING = "building";
inline constexpr std::string_view LEVEL_NEEDS_INFO = "needs_info";
inline constexpr std::string_view LEVEL_CONFLICT = "conflict";
inline constexpr std::string_view LEVEL_READY = "ready";

struct ChecklistItem {
    std::string label;
    bool done = false;
    std::string hint;

    friend bool operator==(const ChecklistItem&, const ChecklistItem&) = default;
};

struct SetupGuidance {
    std::string level;
    std::string headline;
    std::string detail;
    std::vector<ChecklistItem> checklist;
    std::vector<std::string> next_steps;
    // The last solve's warnings, one sentence each: its temperature crosses
    // first, then the inputs it clamped, floored or ignored.
    std::vector<std::string> warnings;
    // How many of the warnings, from the front, are temperature crosses: a
    // result no real exchanger gives, shown before anything else.
    std::size_t temperature_crosses = 0;

    friend bool operator==(const SetupGuidance&, const SetupGuidance&) = default;
};

// last_result: the last solve of the model as it stands now, or null.
SetupGuidance assess_setup(const Project& project, const SolveResult* last_result = nullptr);

// After a good solve: the sentence naming the component that destroys the
// most exergy, with its kW and share of the plant's destruction; "" when the
// result has no exergy figures or destroys none.
std::string largest_destruction_step(const Project& project, const SolveResult& result);

std::vector<const Component*> _physical_components(const Project& project);
int _open_ports(const Project& project, const std::vector<const Component*>& components);
int _boundary_supply(const Project& project, const std::vector<const Component*>& components);
SetupGuidance _translate_solver_verdict(const SolveResult& result,
                                        std::vector<ChecklistItem> checklist, int knowns);

}  // namespace orvane
