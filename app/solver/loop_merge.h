#pragma once

// One result for a project of several fluid loops, made from the loops' own.

#include <utility>
#include <vector>

#include "domain/model.h"
#include "solver/results.h"

namespace orvane {

// The cycle summary of a map of component results.
Summary summarise(const OrderedMap<ComponentResult>& results);

// Heat, work and efficiency over several loops' summaries; empty without any.
Summary combine_summaries(const OrderedMap<Summary>& loop_summaries);

// Merges per-loop results in loop order: maps and lists joined (issues,
// diagnosis lines and warnings prefixed with the loop's name), counts summed,
// the largest finite RMS, and the first failing loop's status.
SolveResult merge_loop_results(const std::vector<std::pair<const Loop*, SolveResult>>& loops);

}  // namespace orvane
