#pragma once

// The exergy analysis of a solved project: the flow exergy of every state,
// each component's fuel, product, destruction and loss, and the totals of each
// loop and of the plant with their balance.
//
// Heat Q (added to the stream) at a boundary temperature Tb carries the
// exergy Q·(1 − T0/Tb). Heat without one is taken from fuel when added (its
// exergy is the heat) and given to the surroundings at T0 when removed (its
// exergy is zero). Destruction is T0·(Σ out ṁs − Σ in ṁs − Σ Q/Tb).

#include <optional>
#include <string>
#include <vector>

#include "common/csv.h"
#include "common/json.h"
#include "domain/model.h"
#include "families/family.h"
#include "solver/solve.h"

namespace orvane {

// The flow exergy of one solved state.
struct ExergyState {
    std::string connection_id;
    std::string name;
    std::string loop_name;
    std::optional<double> e_kJ_kg;  // absent where the loop has no dead state
    std::optional<double> flow_kW;  // ṁ·e
};

// The exergy figures of one component. Absent figures belong to a component
// in a loop whose fluid cannot give the dead state.
struct ExergyComponent {
    std::string component_id;
    std::string name;
    std::string kind;
    std::string loop_name;
    ExergyRole role = ExergyRole::Dissipative;
    bool available = true;
    double heat_kW = 0.0;                // heat added from outside (zero for two-stream kinds)
    std::optional<double> boundary_T_C;  // absent: fuel heat in, surroundings out
    double heat_exergy_kW = 0.0;         // Q·(1 − T0/Tb), into the stream
    double work_kW = 0.0;                // shaft work delivered by the stream
    double mechanical_kW = 0.0;          // kinetic and potential energy delivered by the stream
    double flow_exergy_rise_kW = 0.0;    // Σ out ṁe − Σ in ṁe
    double destruction_kW = 0.0;
    double loss_kW = 0.0;          // heat exergy leaving unused
    double heat_product_kW = 0.0;  // heat exergy delivered as a product
    std::optional<double> fuel_kW;
    std::optional<double> product_kW;
    std::optional<double> efficiency;  // product ÷ fuel where both exist
    std::string formula;               // how fuel and product were taken
    // The scale of the figures, for telling rounding from a negative destruction.
    double scale_kW = 0.0;
};

// What enters and leaves a loop or the plant, and its balance
// in = out + destruction + losses.
struct ExergyTotals {
    double heat_supplied_kW = 0.0;  // heat exergy into the streams
    double source_flow_kW = 0.0;    // flow exergy of the sources
    double work_input_kW = 0.0;     // net work taken in, where the net work is negative
    double mechanical_input_kW = 0.0;
    double transfer_in_kW = 0.0;   // from other loops through two-loop exchangers
    double net_work_kW = 0.0;      // net work delivered, where positive
    double heat_product_kW = 0.0;  // heat exergy delivered as a product
    double sink_flow_kW = 0.0;     // flow exergy of the sinks
    double mechanical_output_kW = 0.0;
    double transfer_out_kW = 0.0;
    double destruction_kW = 0.0;
    double loss_kW = 0.0;
    std::optional<double> efficiency;  // products ÷ fuel

    double in_kW() const;
    double out_kW() const;
    double fuel_kW() const;
    double products_kW() const;
    // in − out − destruction − losses, and that relative to the larger of in and out.
    double balance_kW() const;
    double balance_relative() const;
};

struct ExergyLoop {
    std::string loop_id;
    std::string name;
    std::string fluid;
    bool available = true;
    std::string reason;  // one sentence why the figures are absent
    double h0_kJ_kg = 0.0;
    double s0_kJ_kgK = 0.0;
    ExergyTotals totals;
};

struct ExergyAnalysis {
    bool available = false;  // a solve with states to read
    std::string reason;      // why not, or which loops lack figures
    DeadState dead_state;
    std::vector<ExergyState> states;
    std::vector<ExergyComponent> components;
    std::vector<ExergyLoop> loops;
    ExergyTotals plant;  // over the loops with figures
    // Components whose destruction is negative beyond rounding.
    std::vector<SolveWarning> warnings;
};

ExergyAnalysis analyse_exergy(const Project& project, const SolveResult& result);

// "expander", ... as outputs name a role.
std::string_view exergy_role_text(ExergyRole role);

// The analysis as one JSON object: dead state, states, components, loops,
// plant, balance and warnings; absent figures are null.
JsonObject exergy_json(const ExergyAnalysis& analysis);
// The EXERGY section of a results CSV: the dead state, one row per component,
// then one per loop and the plant with the balance.
void add_exergy_rows(CsvWriter& csv, const ExergyAnalysis& analysis);

}  // namespace orvane
