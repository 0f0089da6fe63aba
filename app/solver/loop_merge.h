#pragma once

// One result for a project of several fluid loops, made from the loops' own.

#include <string>
#include <utility>
#include <vector>

#include "domain/model.h"
#include "solver/results.h"

namespace orvane {

// The cycle summary of a map of component results.
Summary summarise(const OrderedMap<ComponentResult>& results);

// Exchangers whose cold side lies in another loop: component id -> the cold
// side's loop name.
using CrossLoopExchangers = OrderedMap<std::string>;

// The summary of each loop (in the order given) of coupled loops: its own
// components, and each exchanger between loops as heat rejected by its hot
// loop and heat input to its cold loop.
OrderedMap<Summary> coupled_loop_summaries(const OrderedMap<ComponentResult>& results,
                                           const std::vector<std::string>& loop_names,
                                           const CrossLoopExchangers& cross);
// The plant's summary over coupled loops: a duty between loops counts as heat
// input only when its hot loop takes in no other heat and as heat rejected
// only when its cold loop gives none away otherwise; a refrigeration COP by
// the loop rule over all loops.
Summary coupled_project_summary(const OrderedMap<ComponentResult>& results,
                                const CrossLoopExchangers& cross);

// Heat, work and efficiency over several loops' summaries; empty without any.
Summary combine_summaries(const OrderedMap<Summary>& loop_summaries);

// The result of one loop, or of a block of loops solved together.
struct BlockResult {
    std::vector<const Loop*> loops;
    SolveResult result;
};

// Merges per-loop results in loop order: maps and lists joined (issues,
// diagnosis lines and warnings prefixed with the loop's name, a block's with
// its loops' names joined by " + "), counts summed, the largest finite RMS,
// and the first failing loop's status.
SolveResult merge_loop_results(const std::vector<BlockResult>& blocks);

}  // namespace orvane
