/*
 * Adds up component results into cycle summaries and joins the results of separately solved blocks
 * into one. Heat and work pass through a running total that splits them by sign; finishing it
 * derives net work, efficiency and, for a cycle that consumes work, a COP. Coupled loops are
 * totalled twice: per loop, where an exchanger between loops counts on both sides, and for the
 * whole plant, where its duty counts just where heat enters or leaves. Merging blocks works from
 * the loops' finished summaries and does not go back to the components for its totals.
 */
#include "solver/loop_merge.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "solver/diagnosis.h"

namespace orvane {
namespace {
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
}

namespace {

// Sums of a cycle summary, in the order the figures are added.
struct Totals {
    // Rejected and parasitic hold zero or negative sums while adding; finish() turns them into
    // magnitudes.
    double heat_in = 0.0, rejected = 0.0, gross = 0.0, parasitic = 0.0, evaporator = 0.0;

    // The sign of each figure picks its total: a component with 80 kW of heat and -5 kW of work
    // adds 80 to heat_in and -5 to parasitic. Internal heat stays out of the plant's heat but can
    // still count towards the evaporator sum. A kind without a descriptor takes the default role.
    void add(const ComponentResult& r) {
        const KindDescriptor* type = kind_descriptor(r.kind);
        const SummaryRole role = type ? type->summary : SummaryRole{};
        if (!role.internal_heat)
            add_heat(r.heat_kW);
        gross += std::max(0.0, r.work_kW);
        parasitic += std::min(0.0, r.work_kW);
        if (role.refrigeration_effect)
            evaporator += std::max(0.0, r.heat_kW);
    }
    void add_heat(double q) {
        heat_in += std::max(0.0, q);
        rejected += std::min(0.0, q);
    }

    Summary finish() const {
        Summary s;
        s.computed = true;
        // Magnitudes, written so that nothing qualifying gives +0.0, never -0.0.
        s.heat_input_kW = heat_in;
        s.heat_rejected_kW = 0.0 - rejected;
        s.gross_work_kW = gross;
        s.parasitic_work_kW = 0.0 - parasitic;
        // By this line the parasitic work is a positive magnitude, so it is subtracted: gross 35
        // and parasitic -5 give net 30, and with 100 kW of heat in an efficiency of 0.3. Without
        // heat input the efficiency is NaN, which avoids dividing by zero.
        s.net_work_kW = gross - s.parasitic_work_kW;
        s.thermal_efficiency = heat_in > 1e-12 ? s.net_work_kW / heat_in : NaN;
        // An evaporator heat of 30 kW with 10 kW of parasitic work and no gross work gives a COP
        // of 3. A cycle with net work of zero or more keeps the field's default.
        if (s.net_work_kW < 0.0 && s.parasitic_work_kW > 1e-09 && evaporator > 1e-09)
            s.refrigeration_COP = evaporator / s.parasitic_work_kW;
        return s;
    }
};

// Heat below this counts as none of a loop's own.
constexpr double NO_HEAT_KW = 1e-09;

}  // namespace

Summary summarise(const OrderedMap<ComponentResult>& results) {
    Totals t;
    for (const auto& [id, r] : results)
        t.add(r);
    return t.finish();
}

OrderedMap<Summary> coupled_loop_summaries(const OrderedMap<ComponentResult>& results,
                                           const std::vector<std::string>& loop_names,
                                           const CrossLoopExchangers& cross) {
    OrderedMap<Summary> out;
    for (const std::string& name : loop_names) {
        Totals t;
        for (const auto& [id, r] : results) {
            if (r.loop_name != name)
                continue;
            // An exchanger between loops goes in as plain heat, so its kind's summary role is not
            // consulted and its work is not added.
            if (cross.contains(id))
                t.add_heat(r.heat_kW);  // the hot side gives the duty away
            else
                t.add(r);
        }
        // The exchanger's result belongs to its hot loop, so the cold loop gets the same duty with
        // the sign turned: -50 kW there is +50 kW here. An exchanger without a result is skipped.
        for (const auto& [id, cold_loop] : cross)
            if (cold_loop == name)
                if (const ComponentResult* r = results.get(id))
                    t.add_heat(0.0 - r->heat_kW);
        out.set(name, t.finish());
    }
    return out;
}

Summary coupled_project_summary(const OrderedMap<ComponentResult>& results,
                                const CrossLoopExchangers& cross) {
    // Heat per loop, both maps as positive magnitudes, unlike Totals::rejected. They decide below
    // which duties between loops count for the plant.
    std::map<std::string, double, std::less<>> own_in, own_rejected;
    Totals t;
    for (const auto& [id, r] : results) {
        if (cross.contains(id))
            continue;
        t.add(r);
        const KindDescriptor* type = kind_descriptor(r.kind);
        if (!(type && type->summary.internal_heat)) {
            own_in[r.loop_name] += std::max(0.0, r.heat_kW);
            own_rejected[r.loop_name] += std::max(0.0, 0.0 - r.heat_kW);
        }
    }
    // A loop's heat taken in or given away counts exchangers too, so that a
    // chain of loops (gas turbine, steam cycle, cooling water) counts the
    // heat once where it enters the plant and once where it leaves.
    for (const auto& [id, cold_loop] : cross)
        if (const ComponentResult* r = results.get(id)) {
            // Q is positive when the hot side gives heat away. A negative Q swaps giver and taker,
            // so the magnitude is booked in the direction the heat really flows.
            const double Q = 0.0 - r->heat_kW;
            const std::string& giver = Q >= 0.0 ? r->loop_name : cold_loop;
            const std::string& taker = Q >= 0.0 ? cold_loop : r->loop_name;
            own_in[taker] += std::abs(Q);
            own_rejected[giver] += std::abs(Q);
        }
    // A duty between loops is the plant's heat input only when the loop that
    // gives it takes in no heat otherwise (a brine or flue-gas carrier), and
    // heat rejected only when the loop that takes it gives none away
    // otherwise (cooling water).
    for (const auto& [id, cold_loop] : cross) {
        // This has to be a second pass: the tests need the sums over all exchangers, or the
        // outcome would depend on their order.
        const ComponentResult* r = results.get(id);
        if (!r)
            continue;
        const double Q = 0.0 - r->heat_kW;
        const std::string& giver = Q >= 0.0 ? r->loop_name : cold_loop;
        const std::string& taker = Q >= 0.0 ? cold_loop : r->loop_name;
        // Take a gas loop with 100 kW of its own heat that gives 60 to a steam loop, which gives
        // 40 to cooling water. Both givers have heat coming in, so neither duty adds to heat_in.
        // The steam loop gives heat away, so the 60 is not rejected heat; the water loop does not,
        // so the 40 is. Indexing a loop not yet in the map yields zero.
        if (own_in[giver] <= NO_HEAT_KW)
            t.heat_in += std::abs(Q);
        if (own_rejected[taker] <= NO_HEAT_KW)
            t.rejected -= std::abs(Q);
    }
    return t.finish();
}

Summary combine_summaries(const OrderedMap<Summary>& loop_summaries) {
    Summary combined;
    if (loop_summaries.empty())
        return combined;
    combined.computed = true;
    for (const auto& [name, s] : loop_summaries) {
        if (s.empty())
            continue;
        combined.heat_input_kW += s.heat_input_kW;
        combined.heat_rejected_kW += s.heat_rejected_kW;
        combined.gross_work_kW += s.gross_work_kW;
        combined.parasitic_work_kW += s.parasitic_work_kW;
        combined.net_work_kW += s.net_work_kW;
    }
    const double heat_in = combined.heat_input_kW;
    // The efficiency comes from the sums, not from averaging the loops: 30 of 100 kW and 5 of 50
    // kW give 35 / 150, about 0.23. No COP is derived here.
    combined.thermal_efficiency = heat_in > 1e-12 ? combined.net_work_kW / heat_in : NaN;
    return combined;
}

SolveResult merge_loop_results(const std::vector<BlockResult>& blocks) {
    SolveResult result;
    result.residual_rms = 0.0;
    bool any_finite_rms = false;
    std::vector<std::string> notes;
    // Points into the caller's vector, which stays unchanged for the length of this call.
    const BlockResult* first_failure = nullptr;
    std::string failure_name;
    std::size_t loop_count = 0;
    for (const BlockResult& entry : blocks) {
        const SolveResult& r = entry.result;
        std::string name;
        for (const Loop* l : entry.loops)
            name += (name.empty() ? "" : " + ") + l->name;
        loop_count += entry.loops.size();
        for (const auto& [id, st] : r.states)
            result.states.set(id, st);
        for (const auto& [id, cr] : r.components)
            result.components.set(id, cr);
        // A block of one loop carries its figures in summary, filed here under the loop's name; a
        // block of several already has them keyed by loop.
        if (entry.loops.size() == 1) {
            if (!r.summary.empty())
                result.loop_summaries.set(name, r.summary);
        } else {
            for (const auto& [loop_name, summary] : r.loop_summaries)
                if (!summary.empty())
                    result.loop_summaries.set(loop_name, summary);
        }
        for (const std::string& issue : r.issues)
            result.issues.push_back(name + ": " + issue);
        // The limit holds for all blocks together, so lines of earlier blocks take precedence.
        for (const std::string& line : r.diagnosis)
            if (result.diagnosis.size() < MAX_DIAGNOSIS_LINES)
                result.diagnosis.push_back(name + ": " + line);
        for (const SolveWarning& w : r.warnings) {
            SolveWarning named = w;
            named.message = name + ": " + w.message;
            result.warnings.push_back(std::move(named));
        }
        result.unknown_count += r.unknown_count;
        result.equation_count += r.equation_count;
        result.jacobian_rank += r.jacobian_rank;
        result.residual_evaluations += r.residual_evaluations;
        result.jacobian_evaluations += r.jacobian_evaluations;
        // NaN and infinite values are passed over, so one diverged block does not hide the figures
        // of the others. If no block has a finite RMS the result stays 0.0.
        if (std::isfinite(r.residual_rms)) {
            result.residual_rms =
                any_finite_rms ? std::max(result.residual_rms, r.residual_rms) : r.residual_rms;
            any_finite_rms = true;
        }
        if (!result.backend_name.empty())
            result.backend_name += " | ";
        // A block names the backend of each of its loops already.
        result.backend_name +=
            entry.loops.size() == 1 ? name + ": " + r.backend_name : r.backend_name;
        // A note shared by several blocks appears once, at its first place.
        if (!r.backend_note.empty() &&
            std::find(notes.begin(), notes.end(), r.backend_note) == notes.end())
            notes.push_back(r.backend_note);
        // The first failure in block order sets the overall status and message; later ones still
        // add their issues, warnings and counts.
        if (!r.success && !first_failure) {
            first_failure = &entry;
            failure_name = name;
        }
    }
    for (std::size_t k = 0; k < notes.size(); ++k)
        result.backend_note += (k ? " " : "") + notes[k];
    if (!first_failure) {
        result.success = true;
        result.status = SolveStatus::FullyConstrained;
        result.message = "All " + std::to_string(loop_count) + " fluid loops solved.";
    } else {
        result.success = false;
        result.status = first_failure->result.status;
        result.message = failure_name + ": " + first_failure->result.message;
    }
    result.summary = combine_summaries(result.loop_summaries);
    return result;
}

}  // namespace orvane
