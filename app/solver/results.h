#pragma once

// The records a solve produces: one state per connection, one figure set per
// component, the cycle summary, and the result that carries them with its
// status, diagnosis and input warnings.

#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/ordered_map.h"

namespace orvane {

// The five solve statuses; every consumer compares these texts.
inline constexpr std::string_view STATUS_FULLY_CONSTRAINED = "Fully constrained";
inline constexpr std::string_view STATUS_UNDERCONSTRAINED = "Underconstrained";
inline constexpr std::string_view STATUS_OVERCONSTRAINED = "Overconstrained / inconsistent";
inline constexpr std::string_view STATUS_INCOMPLETE_TOPOLOGY = "Incomplete topology";
inline constexpr std::string_view STATUS_SOLVER_ERROR = "Solver error";

// The statuses as the solver tells them apart; the texts above are what
// results, files and screens carry.
enum class SolveStatus : std::uint8_t {
    FullyConstrained,
    Underconstrained,
    Overconstrained,
    IncompleteTopology,
    SolverError,
};
std::string_view status_text(SolveStatus status);

// A cycle summary: "heat_input_kW", "heat_rejected_kW", "gross_work_kW",
// "parasitic_work_kW", "net_work_kW", "thermal_efficiency" and, for
// refrigeration cycles, "refrigeration_COP", in that order.
using Summary = OrderedMap<double>;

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

// Engineering figures of one component. Heat is added to the stream, work is
// delivered by the stream, pressure drop is inlet minus outlet.
struct ComponentResult {
    std::string component_id;
    std::string name;
    std::string kind;
    double heat_kW = 0.0;
    double work_kW = 0.0;
    double pressure_drop_kPa = 0.0;
    std::optional<double> velocity_out_m_s;  // nozzle and diffuser
    std::optional<double> reynolds;          // pipe, bend
    std::optional<double> friction_factor;   // Darcy, pipe and bend
    std::optional<double> minor_loss_K;      // pipe, bend
    std::string loop_name;

    // The eleven fields by name in field order; absent figures are null.
    JsonObject to_row() const;
};

// A component input that the equations could not use as given: clamped to its
// range, raised to a floor, or ignored by the chosen mode.
struct SolveWarning {
    std::string component;  // the component's name
    std::string field;      // the field's label in the Properties tab
    std::string key;        // the property key
    double given = 0.0;
    std::optional<double> used;  // absent when the value is ignored
    std::string message;         // one sentence naming all of the above

    JsonObject to_row() const;
};

// The outcome of one solve.
struct SolveResult {
    bool success = false;
    std::string status;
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
