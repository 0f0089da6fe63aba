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
        const KindDescriptor* type = kind_descriptor(r.kind);
        const SummaryRole role = type ? type->summary : SummaryRole{};
        if (!role.internal_heat) {
            heat_in += std::max(0.0, r.heat_kW);
            rejected += std::min(0.0, r.heat_kW);
        }
        gross += std::max(0.0, r.work_kW);
        parasitic += std::min(0.0, r.work_kW);
        if (role.refrigeration_effect)
            evaporator += std::max(0.0, r.heat_kW);
    }
    Summary s;
    s.computed = true;
    // Magnitudes, written so that nothing qualifying gives +0.0, never -0.0.
    s.heat_input_kW = heat_in;
    s.heat_rejected_kW = 0.0 - rejected;
    s.gross_work_kW = gross;
    s.parasitic_work_kW = 0.0 - parasitic;
    s.net_work_kW = gross - s.parasitic_work_kW;
    s.thermal_efficiency = heat_in > 1e-12 ? s.net_work_kW / heat_in : NaN;
    if (s.net_work_kW < 0.0 && s.parasitic_work_kW > 1e-09 && evaporator > 1e-09)
        s.refrigeration_COP = evaporator / s.parasitic_work_kW;
    return s;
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
    combined.thermal_efficiency = heat_in > 1e-12 ? combined.net_work_kW / heat_in : NaN;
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
        result.status = SolveStatus::FullyConstrained;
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
