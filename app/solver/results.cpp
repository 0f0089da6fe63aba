#include "solver/results.h"

#include <cmath>

namespace orvane {

std::string_view status_text(SolveStatus status) {
    switch (status) {
        case SolveStatus::FullyConstrained:
            return STATUS_FULLY_CONSTRAINED;
        case SolveStatus::Underconstrained:
            return STATUS_UNDERCONSTRAINED;
        case SolveStatus::Overconstrained:
            return STATUS_OVERCONSTRAINED;
        case SolveStatus::IncompleteTopology:
            return STATUS_INCOMPLETE_TOPOLOGY;
        case SolveStatus::SolverError:
            return STATUS_SOLVER_ERROR;
    }
    return STATUS_SOLVER_ERROR;
}

JsonObject StateResult::to_row() const {
    JsonObject row;
    row.set("connection_id", connection_id);
    row.set("name", name);
    row.set("from_name", from_name);
    row.set("to_name", to_name);
    row.set("P_kPa", P_kPa);
    row.set("T_C", T_C);
    row.set("h_kJ_kg", h_kJ_kg);
    row.set("s_kJ_kgK", s_kJ_kgK);
    row.set("rho_kg_m3", rho_kg_m3);
    row.set("v_m3_kg", v_m3_kg);
    row.set("x", x ? JsonValue(*x) : JsonValue(nullptr));
    row.set("mdot_kg_s", mdot_kg_s);
    row.set("phase", phase);
    row.set("loop_name", loop_name);
    return row;
}

JsonObject ComponentResult::to_row() const {
    auto opt = [](const std::optional<double>& v) {
        return v ? JsonValue(*v) : JsonValue(nullptr);
    };
    JsonObject row;
    row.set("component_id", component_id);
    row.set("name", name);
    row.set("kind", kind);
    row.set("heat_kW", heat_kW);
    row.set("work_kW", work_kW);
    row.set("pressure_drop_kPa", pressure_drop_kPa);
    row.set("velocity_out_m_s", opt(velocity_out_m_s));
    row.set("reynolds", opt(reynolds));
    row.set("friction_factor", opt(friction_factor));
    row.set("minor_loss_K", opt(minor_loss_K));
    row.set("loop_name", loop_name);
    return row;
}

JsonObject SolveWarning::to_row() const {
    JsonObject row;
    row.set("component", component);
    row.set("field", field);
    row.set("key", key);
    row.set("given", std::isfinite(given) ? JsonValue(given) : JsonValue(nullptr));
    row.set("used", used ? JsonValue(*used) : JsonValue(nullptr));
    row.set("message", message);
    return row;
}

SolveResult solver_error_result(const std::string& text) {
    SolveResult r;
    r.success = false;
    r.status = std::string(STATUS_SOLVER_ERROR);
    r.message = text;
    r.issues = {text};
    return r;
}

}  // namespace orvane
