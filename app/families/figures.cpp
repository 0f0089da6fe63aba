/*
 * Turns component figures and input warnings into JSON rows, keeping the key order fixed and
 * writing null for a figure that is absent.
 */
#include "families/figures.h"

#include <cmath>

namespace orvane {

JsonObject ComponentResult::to_row() const {
    // Both branches are wrapped as JsonValue so that the conditional has one type.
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
    // Without exchanger figures these keys are left out rather than set to null: a row has 11
    // keys, or 18 with them.
    if (exchanger) {
        row.set("duty_kW", exchanger->duty_kW);
        row.set("cold_pressure_drop_kPa", exchanger->cold_pressure_drop_kPa);
        row.set("min_dT_K", exchanger->min_dT_K);
        row.set("min_dT_share", exchanger->min_dT_share);
        row.set("UA_kW_K", opt(exchanger->UA_kW_K));
        row.set("LMTD_K", opt(exchanger->LMTD_K));
        row.set("effectiveness", opt(exchanger->effectiveness));
    }
    return row;
}

// The flags temperature_cross and unphysical_state are not part of the row.
JsonObject SolveWarning::to_row() const {
    JsonObject row;
    row.set("component", component);
    row.set("field", field);
    row.set("key", key);
    // JSON has no notation for NaN or infinity, so such an input is written as null.
    row.set("given", std::isfinite(given) ? JsonValue(given) : JsonValue(nullptr));
    row.set("used", used ? JsonValue(*used) : JsonValue(nullptr));
    row.set("message", message);
    return row;
}

}  // namespace orvane
