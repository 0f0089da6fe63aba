#pragma once

// What a component model reports: its engineering figures at the solution and
// the inputs it could not use as given.

#include <optional>
#include <string>

#include "common/json.h"

namespace orvane {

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

}  // namespace orvane
