/*
 * Runs one solve per value of a chosen input and collects the requested metrics into points, a
 * plottable series or CSV text. A parameter says where to write the value, and an output says
 * where to read a metric. For each value, run_sweep has a worker clone the project, apply the
 * value, solve and extract. Outputs are stored under the string from SweepOutput::key, which the
 * series and CSV code use to find them again. NaN stands for a missing metric throughout. Workers
 * share a counter for handing out points, while each point has its own slot in the result.
 */
#include "analysis/sweep.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

#include "analysis/exergy.h"
#include "common/csv.h"
#include "common/number_format.h"
#include "common/workers.h"
#include "families/family.h"
#include "families/model.h"
#include "solver/solver.h"

namespace orvane {
namespace {

// Marks a metric without a value. It compares unequal even to itself, so readers must test it with
// std::isnan.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// The field must match a key of the solve summary exactly; a name the summary lacks yields NaN at
// every point, not an error.
struct SummaryOutput {
    const char* field;
    const char* label;
    const char* unit;
};

// The default outputs, in column order.
constexpr SummaryOutput SUMMARY_OUTPUTS[] = {
    {"net_work_kW", "Net work", "kW"},
    {"thermal_efficiency", "Thermal efficiency", ""},
    {"refrigeration_COP", "Refrigeration COP", ""},
    {"heat_input_kW", "Heat input", "kW"},
    {"heat_rejected_kW", "Heat rejected", "kW"},
    {"gross_work_kW", "Gross work", "kW"},
    {"parasitic_work_kW", "Parasitic work", "kW"},
};

// A named field of a result row as a number; NaN for a text, an absent quality
// or a field the record does not have.
double row_number(const JsonObject& row, std::string_view field) {
    const JsonValue* v = row.get(field);
    return v && v->is_number() ? v->as_double() : NaN;
}

// Runs on several threads at once, so it reads only its arguments and changes only its own clone.
// Applying the value sits inside the try block, so an unknown target id also ends as a failed
// point and the sweep goes on.
SweepPoint solve_point(const Project& base, const SweepParameter& parameter, double value,
                       const std::vector<SweepOutput>& outputs) {
    Project clone = base.clone();
    SweepPoint point;
    point.value = value;
    try {
        parameter.apply(clone, value);
        // Errors escaping construction or the solve are raised here, not folded
        // into a result, so that they are recorded as this point's error.
        NetworkSolver solver(clone);
        const SolveResult result = solver.solve();
        point.success = result.success;
        point.status = result.status;
        point.message = result.message;
        for (const SolveWarning& w : result.warnings)
            point.warnings.push_back(w.message);
        // The analysis is made once per point and only if some output needs it, then shared by all
        // the exergy outputs.
        std::optional<ExergyAnalysis> exergy;
        if (std::any_of(outputs.begin(), outputs.end(),
                        [](const SweepOutput& o) { return o.source == "exergy"; }))
            exergy = analyse_exergy(clone, result);
        // Runs for unsuccessful solves too: extract then gives NaN, so every requested key is
        // present in the point either way.
        for (const auto& out : outputs)
            point.outputs.set(out.key(), out.extract(&result, exergy ? &*exergy : nullptr));
    } catch (const std::exception& e) {
        // The exception may come after the solve has filled the point, for example from the exergy
        // analysis, so success, status, warnings and outputs are all reset and not left half
        // valid.
        point.success = false;
        point.status = SolveStatus::SolverError;
        point.message = e.what();
        point.warnings.clear();
        point.outputs.clear();
        for (const auto& out : outputs)
            point.outputs.set(out.key(), NaN);
    }
    return point;
}

}  // namespace

// Writes the value as given, with no range check; the limits are available separately from
// parameter_bounds.
void SweepParameter::apply(Project& project, double value) const {
    if (target == "component") {
        project.component(target_id).properties.set(key, value);
    } else if (target == "connection") {
        project.connection(target_id).constraints.set(key, value);
    } else if (target == "loop") {
        Loop& loop = project.loop(target_id);
        if (key == "mass_flow_kg_s")
            loop.mass_flow_kg_s = value;
        else
            throw ValueError("Loops have no numeric field '" + key + "'.");
    } else {
        throw ValueError("Unknown sweep target: " + target);
    }
}

// An unknown id raises KeyError in the lookup, which is swallowed here so that it gives the same
// absent answer as a missing key.
std::optional<double> SweepParameter::current_value(const Project& project) const {
    try {
        if (target == "component") {
            const PropertyValue* v = project.component(target_id).properties.get(key);
            if (!v)
                return std::nullopt;
            // Properties can hold other types than numbers, and those count as having no present
            // value.
            if (const double* d = std::get_if<double>(v))
                return *d;
            return std::nullopt;
        }
        if (target == "connection") {
            const double* v = project.connection(target_id).constraints.get(key);
            return v ? std::optional<double>(*v) : std::nullopt;
        }
        if (target == "loop" && key == "mass_flow_kg_s")
            return project.loop(target_id).mass_flow_kg_s;
    } catch (const KeyError&) {
    }
    return std::nullopt;
}

// Asks the component family which fields its current properties leave unread and looks for this
// key among them. Loops, connections and unknown ids give nothing, the same answer as for a
// parameter that is read.
std::optional<std::string> unread_reason(const Project& project, const SweepParameter& parameter) {
    if (parameter.target != "component")
        return std::nullopt;
    try {
        const Component& c = project.component(parameter.target_id);
        for (const UnreadField& f : unread_fields(c.kind, c.properties))
            if (parameter.key == param_key_name(f.key))
                return "Not read in " + f.mode + " mode";
    } catch (const KeyError&) {
    }
    return std::nullopt;
}

// Loop flow is bounded below by zero and open above. Component limits come from the field
// specification of its kind; an unknown id, kind or field leaves both ends open, as does a
// connection constraint.
std::pair<std::optional<double>, std::optional<double>> parameter_bounds(
    const Project& project, const SweepParameter& parameter) {
    if (parameter.target == "loop")
        return {0.0, std::nullopt};
    if (parameter.target != "component")
        return {};
    try {
        const KindDescriptor* kind = kind_descriptor(project.component(parameter.target_id).kind);
        if (kind)
            for (const FieldSpec& f : kind->spec.fields)
                if (f.key == parameter.key)
                    return {f.min, f.max};
    } catch (const KeyError&) {
    }
    return {};
}

// With an empty ref_id the two colons meet, as in "summary::net_work_kW".
std::string SweepOutput::key() const {
    return source + ":" + ref_id + ":" + field;
}

// The success test comes before the source is looked at, so figures left in a failed result are
// not reported as metrics.
double SweepOutput::extract(const SolveResult* result, const ExergyAnalysis* exergy) const {
    if (!result || !result->success)
        return NaN;
    if (source == "exergy") {
        if (!exergy || !exergy->available)
            return NaN;
        if (field == "plant_efficiency")
            return exergy->plant.efficiency.value_or(NaN);
        if (field == "destruction_kW")
            return exergy->plant.destruction_kW;
        return NaN;
    }
    // Reads the summary of the whole result, not that of a single loop.
    if (source == "summary") {
        const auto v = result->summary.get(field);
        return v ? *v : NaN;
    }
    if (source == "state") {
        const StateResult* s = result->states.get(ref_id);
        return s ? row_number(s->to_row(), field) : NaN;
    }
    if (source == "component") {
        const ComponentResult* c = result->components.get(ref_id);
        return c ? row_number(c->to_row(), field) : NaN;
    }
    return NaN;
}

int SweepResult::success_count() const {
    int n = 0;
    for (const auto& p : points)
        n += p.success ? 1 : 0;
    return n;
}

// Points that failed or have no number are dropped, so the series can be shorter than the sweep;
// each pair carries its own parameter value for that reason.
std::vector<std::pair<double, double>> SweepResult::series(const SweepOutput& output) const {
    std::vector<std::pair<double, double>> out;
    const std::string key = output.key();
    for (const auto& p : points) {
        if (!p.success)
            continue;
        const double* v = p.outputs.get(key);
        if (v && !std::isnan(*v))
            out.emplace_back(p.value, *v);
    }
    return out;
}

std::vector<double> linspace(double start, double stop, double num) {
    const double truncated = std::trunc(num);
    // Written as a negated comparison so that NaN is rejected along with zero and negative counts.
    if (!(truncated > 0))
        return {};
    // The cap keeps the conversion to an integer in range, even for an infinite count.
    const auto n = static_cast<std::size_t>(std::min(truncated, 1e9));
    // A single value has no interval; without this exit the step would divide by zero.
    if (n == 1)
        return {start};
    std::vector<double> values(n);
    // For 0 to 10 with num 5.9, n is 5 and the step 2.5, giving 0, 2.5, 5, 7.5 and 10. Multiplying
    // by the index avoids the rounding error that repeated addition would build up.
    const double step = (stop - start) / static_cast<double>(n - 1);
    for (std::size_t i = 0; i < n; ++i)
        values[i] = start + step * static_cast<double>(i);
    return values;
}

OrderedMap<std::pair<std::string, std::string>> _field_meta(std::string_view kind) {
    OrderedMap<std::pair<std::string, std::string>> meta;
    if (const ComponentSpec* spec = COMPONENT_SPECS.find(kind))
        for (const auto& f : spec->fields)
            meta.set(f.key, {f.label, f.unit});
    return meta;
}

std::vector<SweepParameter> discover_parameters(const Project& project) {
    std::vector<SweepParameter> out;
    for (const auto& loop : project.loops)
        out.push_back({"loop", loop.id, "mass_flow_kg_s", loop.name + ": mass flow", "kg/s"});
    for (const auto& c : project.components) {
        const auto meta = _field_meta(c.kind);
        for (const auto& [key, value] : c.properties) {
            // Text and other non-numeric properties cannot be varied over a range.
            if (!std::holds_alternative<double>(value))
                continue;
            const auto* m = meta.get(key);
            // A property outside the catalogue is still offered, labelled with its raw key and
            // without a unit.
            out.push_back({"component", c.id, key, c.name + ": " + (m ? m->first : key),
                           m ? m->second : std::string()});
        }
    }
    for (const auto& s : project.connections)
        for (const auto& [key, value] : s.constraints) {
            (void)value;
            out.push_back({"connection", s.id, key, s.name + ": " + key, ""});
        }
    return out;
}

// The project argument is ignored, so the columns are the same for every project.
std::vector<SweepOutput> default_outputs(const Project*) {
    std::vector<SweepOutput> out;
    for (const auto& o : SUMMARY_OUTPUTS)
        out.push_back({"summary", "", o.field, o.label, o.unit});
    return out;
}

std::vector<SweepOutput> exergy_outputs() {
    return {{"exergy", "", "plant_efficiency", "Exergetic efficiency", ""},
            {"exergy", "", "destruction_kW", "Exergy destroyed", "kW"}};
}

SweepResult run_sweep(const Project& base_project, const SweepParameter& parameter,
                      const std::vector<double>& values,
                      std::optional<std::vector<SweepOutput>> outputs, int jobs,
                      const SweepControl& control) {
    SweepResult result;
    result.parameter = parameter;
    result.outputs = outputs ? std::move(*outputs) : default_outputs();
    // All slots exist before any worker starts, so a worker can write its own point without a lock
    // and the vector does not reallocate under the others.
    result.points.resize(values.size());
    const std::size_t total = values.size();
    // Caps the threads at the number of points: 8 jobs for 3 values give 3 workers, and 0 jobs
    // give 1. An empty sweep still gets one worker, which returns at once.
    const std::size_t workers = std::clamp<std::size_t>(static_cast<std::size_t>(std::max(jobs, 1)),
                                                        1, std::max<std::size_t>(total, 1));

    // Each point solves its own clone, so points are independent and the base
    // project is only read. Points are handed out in value order and a taken
    // point is always solved, so a stopped run has solved exactly the first
    // `next` points.
    std::atomic<std::size_t> next{0};
    std::size_t done = 0;
    std::mutex report;
    auto stopped = [&] { return control.stop && control.stop->load(); };
    auto work = [&] {
        for (;;) {
            // Must come before an index is taken. Checking afterwards would leave a claimed but
            // unsolved point inside the range that is kept.
            if (stopped())
                return;
            const std::size_t i = next.fetch_add(1);
            if (i >= total)
                return;
            result.points[i] = solve_point(base_project, parameter, values[i], result.outputs);
            if (control.on_point) {
                // Counting and calling under one lock makes the reported numbers rise one by one.
                // The count says how many points are finished, not which one, and a slow callback
                // holds up the other workers when they report.
                const std::lock_guard<std::mutex> lock(report);
                control.on_point(++done, total);
            }
        }
    };

    // All workers must have ended when this returns, because the vector they write to is resized
    // next.
    run_on_workers(workers, work);
    // Each worker that runs out of points still advances the counter: 10 values on 4 workers end
    // at 14, hence the minimum. If stopped after 6 were taken, the first 6 points remain.
    result.points.resize(std::min(next.load(), total));
    return result;
}

std::string sweep_to_csv(const SweepResult& result) {
    CsvWriter csv;
    std::vector<std::string> row;
    const auto& p = result.parameter;
    row.push_back(p.unit.empty() ? p.label : p.label + " [" + p.unit + "]");
    row.push_back("success");
    row.push_back("status");
    for (const auto& o : result.outputs)
        row.push_back(o.unit.empty() ? o.label : o.label + " [" + o.unit + "]");
    // A last column only when some point used an input other than as given.
    const bool warned =
        std::any_of(result.points.begin(), result.points.end(),
                    [](const SweepPoint& point) { return !point.warnings.empty(); });
    if (warned)
        row.push_back("warnings");
    csv.add_row(row);
    for (const auto& point : result.points) {
        row.clear();
        row.push_back(csv_number(point.value));
        row.push_back(point.success ? "True" : "False");
        row.push_back(std::string(status_text(point.status)));
        for (const auto& o : result.outputs) {
            const double* v = point.outputs.get(o.key());
            // Missing metrics become empty cells, so a failed point keeps its full row width.
            row.push_back(!v || std::isnan(*v) ? std::string() : csv_number(*v));
        }
        // Once the column exists every row must fill it, with an empty cell for points without
        // warnings; several warnings are joined by spaces.
        if (warned) {
            std::string text;
            for (const std::string& w : point.warnings)
                text += (text.empty() ? "" : " ") + w;
            row.push_back(text);
        }
        csv.add_row(row);
    }
    return csv.text();
}

}  // namespace orvane
