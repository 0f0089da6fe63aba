#pragma once

// Parametric sweeps: one numeric input of a project varied over a range, one
// solve per value on a fresh clone, and a fixed set of metrics per point.

#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/ordered_map.h"
#include "domain/model.h"
#include "solver/solve.h"

namespace orvane {

// One input that can be swept.
struct SweepParameter {
    std::string target;  // "component", "connection" or "loop"
    std::string target_id;
    std::string key;  // property key, constraint key or loop field
    std::string label;
    std::string unit;

    // Writes the value into the project; KeyError for an id the project does
    // not hold, ValueError for an unknown target.
    void apply(Project& project, double value) const;
    // The present value, or absent when the id or key is missing or the stored
    // value is not a number.
    std::optional<double> current_value(const Project& project) const;

    friend bool operator==(const SweepParameter&, const SweepParameter&) = default;
};

struct ExergyAnalysis;  // analysis/exergy.h

// One metric recorded at each point.
struct SweepOutput {
    std::string source;  // "summary", "state", "component" or "exergy"
    std::string ref_id;  // connection or component id; empty for "summary"
    std::string field;
    std::string label;
    std::string unit;

    // "{source}:{ref_id}:{field}"
    std::string key() const;
    // The metric of a result; NaN when there is no successful result or no value.
    // An "exergy" metric reads the analysis, NaN without one.
    double extract(const SolveResult* result, const ExergyAnalysis* exergy = nullptr) const;
};

// The outcome at one value.
struct SweepPoint {
    double value = 0.0;
    bool success = false;
    SolveStatus status = SolveStatus::SolverError;
    OrderedMap<double> outputs;  // output key -> value, NaN where there is none
    std::string message;
    std::vector<std::string> warnings;  // inputs the solve did not use as given
};

struct SweepResult {
    SweepParameter parameter;
    std::vector<SweepOutput> outputs;  // column order
    std::vector<SweepPoint> points;    // value order

    int success_count() const;
    // (parameter value, metric) of the successful points with a number for the output.
    std::vector<std::pair<double, double>> series(const SweepOutput& output) const;
};

// Evenly spaced values with both ends included; num is truncated to a whole number.
std::vector<double> linspace(double start, double stop, double num);

// Every sweepable input: loop mass flows, numeric component properties, numeric
// connection constraints, in project order.
std::vector<SweepParameter> discover_parameters(const Project& project);

// Why the model as it stands does not read a parameter ("Not read in
// Temperature mode"), or nothing when it does.
std::optional<std::string> unread_reason(const Project& project, const SweepParameter& parameter);

// The range the equations hold a component parameter to; either end absent
// where the field sets none (and both for other parameters).
std::pair<std::optional<double>, std::optional<double>> parameter_bounds(
    const Project& project, const SweepParameter& parameter);

// The seven summary outputs, net work first.
std::vector<SweepOutput> default_outputs(const Project* project = nullptr);
// The plant's exergetic efficiency and total exergy destruction, recorded only
// when asked for, after the default outputs.
std::vector<SweepOutput> exergy_outputs();

// Optional hooks of a run.
struct SweepControl {
    // Called after each point with the number of points done and the total;
    // never by two threads at once.
    std::function<void(std::size_t done, std::size_t total)> on_point;
    // Once true, no further point is started; points already started finish.
    const std::atomic<bool>* stop = nullptr;
};

// Solves a clone of the base project for every value; errors of single points
// are recorded as "Solver error" points, never raised. Points may be solved on
// up to `jobs` threads (fewer when the system cannot start that many); the
// result is the same as the serial run. A stopped run returns the points of
// the first values only, as many as were solved.
SweepResult run_sweep(const Project& base_project, const SweepParameter& parameter,
                      const std::vector<double>& values,
                      std::optional<std::vector<SweepOutput>> outputs = std::nullopt, int jobs = 1,
                      const SweepControl& control = {});

// The sweep as CSV text: heading row, one row per point, CR LF line ends; a
// last "warnings" column when some point carries warnings.
std::string sweep_to_csv(const SweepResult& result);

// Field key -> (label, unit) of a kind's catalogue fields; empty for an unknown kind.
OrderedMap<std::pair<std::string, std::string>> _field_meta(std::string_view kind);

}  // namespace orvane
