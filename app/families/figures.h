#pragma once

// What a component model reports: its engineering figures at the solution and
// the inputs it could not use as given.

#include <optional>
#include <string>

#include "common/json.h"

namespace orvane {

// The figures of a two-stream exchanger between loops: its duty, the cold
// side's pressure drop and where along it the streams come closest.
struct ExchangerFigures {
    double duty_kW = 0.0;  // heat from the hot stream to the cold one
    double cold_pressure_drop_kPa = 0.0;
    double min_dT_K = 0.0;
    double min_dT_share = 0.0;            // share of the duty from the cold end
    std::optional<double> UA_kW_K;        // absent where a section has no positive difference
    std::optional<double> LMTD_K;         // absent unless both end differences are positive
    std::optional<double> effectiveness;  // absent without a possible duty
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
    std::optional<ExchangerFigures> exchanger;  // the two-loop exchanger only

    // The eleven fields by name in field order, absent figures null; an
    // exchanger's figures follow.
    JsonObject to_row() const;
};

// A component input that the equations could not use as given: clamped to its
// range, raised to a floor, or ignored by the chosen mode; or an exchanger
// whose temperatures cross at the solution.
struct SolveWarning {
    std::string component;  // the component's name
    std::string field;      // the field's label in the Properties tab
    std::string key;        // the property key
    double given = 0.0;
    std::optional<double> used;  // absent when the value is ignored
    std::string message;         // one sentence naming all of the above
    // The solution itself is not physical: the hot stream is colder than the
    // cold one somewhere in the exchanger. `given` is that difference.
    bool temperature_cross = false;
    // A state of the solution no real plant runs with (liquid entering a
    // turbine); no input was changed.
    bool unphysical_state = false;

    JsonObject to_row() const;
};

}  // namespace orvane
