#pragma once

// The records a solve produces: one state per connection, one figure set per
// component, the cycle summary, and the result that carries them with its
// status, diagnosis and input warnings.

#include <cstdint>
#include <iosfwd>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json.h"
#include "common/ordered_map.h"
#include "families/figures.h"

namespace orvane {

// The five solve statuses. Inside the program they are compared as values;
// status_text gives the words results, files and screens carry.
enum class SolveStatus : std::uint8_t {
    FullyConstrained,
    Underconstrained,
    Overconstrained,
    IncompleteTopology,
    SolverError,
};
// "Fully constrained", "Underconstrained", "Overconstrained / inconsistent",
// "Incomplete topology", "Solver error".
std::string_view status_text(SolveStatus status);
// Writes the display text.
std::ostream& operator<<(std::ostream& out, SolveStatus status);

// The figures of a cycle summary, in the order every output writes them.
enum class SummaryField : std::uint8_t {
    heat_input_kW,
    heat_rejected_kW,
    gross_work_kW,
    parasitic_work_kW,
    net_work_kW,
    thermal_efficiency,
    refrigeration_COP,
};
inline constexpr std::size_t SUMMARY_FIELD_COUNT = 7;
// "heat_input_kW", ... as files, tables and the command line name the figure.
std::string_view summary_key(SummaryField field);
// The field of a key text, or nothing.
std::optional<SummaryField> summary_field(std::string_view key);

// A cycle summary: heat input, heat rejected, gross, parasitic and net work
// (kW), thermal efficiency (NaN without heat input) and, for refrigeration
// cycles, the COP. A summary that was never computed (the solve ended before
// results) is empty and writes no figures.
struct Summary {
    bool computed = false;
    double heat_input_kW = 0.0;
    double heat_rejected_kW = 0.0;
    double gross_work_kW = 0.0;
    double parasitic_work_kW = 0.0;
    double net_work_kW = 0.0;
    double thermal_efficiency = std::numeric_limits<double>::quiet_NaN();
    std::optional<double> refrigeration_COP;

    bool empty() const { return !computed; }
    // The figure, or nothing where the summary does not carry it.
    std::optional<double> get(SummaryField field) const;
    std::optional<double> get(std::string_view key) const;
    // The figures it carries, keyed and in order.
    std::vector<std::pair<std::string_view, double>> entries() const;
};

// One solved connection.
struct StateResult {
    std::string connection_id;
    std::string name;
    std::string from_name;
    std::string to_name;
    double P_kPa = 0.0;
    double T_C = 0.0;
    double h_kJ_kg = 0.0;
    double s_kJ_kgK = 0.0;
    double rho_kg_m3 = 0.0;
    double v_m3_kg = 0.0;
    std::optional<double> x;  // absent when single-phase
    double mdot_kg_s = 0.0;
    std::string phase;
    std::string loop_name;

    // The fourteen fields by name in field order; an absent quality is null.
    JsonObject to_row() const;
};

// The outcome of one solve.
struct SolveResult {
    bool success = false;
    SolveStatus status = SolveStatus::SolverError;
    std::string message;
    std::string backend_name;
    std::string backend_note;
    int unknown_count = 0;
    int equation_count = 0;
    int jacobian_rank = 0;
    double residual_rms = std::numeric_limits<double>::infinity();
    OrderedMap<StateResult> states;          // connection id -> state, connection order
    OrderedMap<ComponentResult> components;  // component id -> result, component order
    Summary summary;
    OrderedMap<Summary> loop_summaries;  // loop name -> summary
    std::vector<std::string> issues;

    // Work statistics of the minimiser, summed over loops (not shown in tables).
    int residual_evaluations = 0;
    int jacobian_evaluations = 0;

    // What is missing, redundant or in conflict, in the user's words, most
    // decisive first; empty when the model is exactly specified.
    std::vector<std::string> diagnosis;
    // Inputs clamped, floored or ignored by the equations, in component order.
    std::vector<SolveWarning> warnings;
};

// The result the callers report for an error that escaped a solve.
SolveResult solver_error_result(const std::string& text);

}  // namespace orvane
