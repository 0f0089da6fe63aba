#include "solver/loop_merge.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "solver/diagnosis.h"

namespace orvane {
namespace {
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
}

Summary summarise(const OrderedMap<ComponentResult>& results) {
    double heat_in = 0.0, rejected = 0.0, gross = 0.0, parasitic = 0.0, evaporator = 0.0;
    for (const auto& [id, r] : results) {
        // Recuperators move heat inside the cycle: neither input nor rejection.
        if (r.kind != "Recuperator") {
            heat_in += std::max(0.0, r.heat_kW);
            rejected += std::min(0.0, r.heat_kW);
        }
        gross += std::max(0.0, r.work_kW);
        parasitic += std::min(0.0, r.work_kW);
        if (r.kind == "Evaporator")
            evaporator += std::max(0.0, r.heat_kW);
    }
    // Magnitudes, written so that nothing qualifying gives +0.0, never -0.0.
    rejected = 0.0 - rejected;
    parasitic = 0.0 - parasitic;
    const double net = gross - parasitic;
    Summary s;
    s.set("heat_input_kW", heat_in);
    s.set("heat_rejected_kW", rejected);
    s.set("gross_work_kW", gross);
    s.set("parasitic_work_kW", parasitic);
    s.set("net_work_kW", net);
    s.set("thermal_efficiency", heat_in > 1e-12 ? net / heat_in : NaN);
    if (net < 0.0 && parasitic > 1e-09 && evaporator > 1e-09)
        s.set("refrigeration_COP", evaporator / parasitic);
    return s;
}

Summary combine_summaries(const OrderedMap<Summary>& loop_summaries) {
    Summary combined;
    if (loop_summaries.empty())
        return combined;
    for (const char* key : {"heat_input_kW", "heat_rejected_kW", "gross_work_kW",
                            "parasitic_work_kW", "net_work_kW"}) {
        double total = 0.0;
        for (const auto& [name, s] : loop_summaries)
            if (const double* v = s.get(key))
                total += *v;
        combined.set(key, total);
    }
    const double heat_in = *combined.get("heat_input_kW");
    const double net = *combined.get("net_work_kW");
    combined.set("thermal_efficiency", heat_in > 1e-12 ? net / heat_in : NaN);
    return combined;
}

SolveResult merge_loop_results(const std::vector<std::pair<const Loop*, SolveResult>>& loops) {
    SolveResult result;
    result.residual_rms = 0.0;
    bool any_finite_rms = false;
    std::vector<std::string> notes;
    const std::pair<const Loop*, SolveResult>* first_failure = nullptr;
    for (const auto& entry : loops) {
        const Loop& l = *entry.first;
        const SolveResult& r = entry.second;
        for (const auto& [id, st] : r.states)
            result.states.set(id, st);
        for (const auto& [id, cr] : r.components)
            result.components.set(id, cr);
        if (!r.summary.empty())
            result.loop_summaries.set(l.name, r.summary);
        for (const std::string& issue : r.issues)
            result.issues.push_back(l.name + ": " + issue);
        for (const std::string& line : r.diagnosis)
            if (result.diagnosis.size() < MAX_DIAGNOSIS_LINES)
                result.diagnosis.push_back(l.name + ": " + line);
        for (const SolveWarning& w : r.warnings) {
            SolveWarning named = w;
            named.message = l.name + ": " + w.message;
            result.warnings.push_back(std::move(named));
        }
        result.unknown_count += r.unknown_count;
        result.equation_count += r.equation_count;
        result.jacobian_rank += r.jacobian_rank;
        result.residual_evaluations += r.residual_evaluations;
        result.jacobian_evaluations += r.jacobian_evaluations;
        if (std::isfinite(r.residual_rms)) {
            result.residual_rms =
                any_finite_rms ? std::max(result.residual_rms, r.residual_rms) : r.residual_rms;
            any_finite_rms = true;
        }
        if (!result.backend_name.empty())
            result.backend_name += " | ";
        result.backend_name += l.name + ": " + r.backend_name;
        if (!r.backend_note.empty() &&
            std::find(notes.begin(), notes.end(), r.backend_note) == notes.end())
            notes.push_back(r.backend_note);
        if (!r.success && !first_failure)
            first_failure = &entry;
    }
    for (std::size_t k = 0; k < notes.size(); ++k)
        result.backend_note += (k ? " " : "") + notes[k];
    if (!first_failure) {
        result.success = true;
        result.status = std::string(STATUS_FULLY_CONSTRAINED);
        result.message = "All " + std::to_string(loops.size()) + " fluid loops solved.";
    } else {
        result.success = false;
        result.status = first_failure->second.status;
        result.message = first_failure->first->name + ": " + first_failure->second.message;
    }
    result.summary = combine_summaries(result.loop_summaries);
    return result;
}

}  // namespace orvane
