#pragma once

// Component parameters read once per solve. Every parameter the solver uses is
// looked up and converted when the solver is built; a value that is missing
// takes the caller's fallback, and a value that is not a number is kept as an
// error that is raised only when the equations actually read it, so a bad
// value fails exactly the evaluations that need it.

#include <array>
#include <cstdint>
#include <string>

#include "common/errors.h"
#include "families/property_map.h"

namespace orvane {

// A parameter value that a component model cannot use as a number. The
// initial guess lets it end the solve while it absorbs property failures.
class ParameterError : public ValueError {
  public:
    using ValueError::ValueError;
    ParameterError(const std::string& message, std::string key_, std::string value_text_)
        : ValueError(message), key(std::move(key_)), value_text(std::move(value_text_)) {}

    std::string key;         // the property key
    std::string value_text;  // the stored text
    // The component's name, filled in by whoever knows which component read it.
    std::string component;
};

// The numeric parameter keys of the component models.
enum class ParamKey : std::uint8_t {
    P_out_kPa,
    T_out_C,
    mass_flow_kg_s,
    pressure_drop_kPa,
    duty_kW,
    outlet_quality,
    efficiency,
    hot_pressure_drop_kPa,
    cold_pressure_drop_kPa,
    effectiveness,
    eta_isentropic,
    split_fraction,
    length_m,
    diameter_m,
    roughness_m,
    minor_loss_K,
    heat_loss_kW,
    elevation_change_m,
    angle_deg,
    inlet_velocity_m_s,
    min_dT_K,
    T_hot_out_C,
    T_cold_out_C,
    UA_kW_K,
    sections,
    count
};

// "outlet_mode" as the models tell it apart; a missing key reads "Temperature",
// any other text (or a number) is Other.
enum class OutletMode : std::uint8_t { Temperature, Duty, Quality, Other };

// What fixes the duty of a two-loop exchanger ("spec"); a missing key reads
// the minimum temperature difference, any other text is Other.
enum class ExchangerSpec : std::uint8_t {
    MinimumTemperatureDifference,
    Effectiveness,
    Duty,
    HotOutletTemperature,
    ColdOutletTemperature,
    UA,
    BalanceOnly,
    Other,
};

class ComponentParams {
  public:
    ComponentParams() = default;
    explicit ComponentParams(const PropertyMap& props);

    // The value, or the fallback when the key is missing. Throws
    // ParameterError when the stored value is not a number (empty text too).
    double num(ParamKey key, double fallback) const;
    // As num, but an empty text counts as 0.
    double num_or_zero(ParamKey key, double fallback) const;

    OutletMode outlet_mode = OutletMode::Temperature;
    ExchangerSpec exchanger_spec = ExchangerSpec::MinimumTemperatureDifference;
    std::string spec_text;        // "spec" as stored when it is stored, for the messages
    bool darcy_weisbach = false;  // "pressure_model" is "Darcy-Weisbach"
    bool computed_bend = false;   // "loss_model" is "Computed from geometry"

  private:
    struct Slot {
        enum State : std::uint8_t { Missing, Number, Empty, Invalid };
        State state = Missing;
        double value = 0.0;
    };
    [[noreturn]] void fail(ParamKey key) const;

    std::array<Slot, static_cast<std::size_t>(ParamKey::count)> slots_{};
    // Text of the values that are not numbers, only filled when one is bad.
    std::array<std::string, static_cast<std::size_t>(ParamKey::count)> bad_text_{};
};

// The key as stored in a component's properties.
const char* param_key_name(ParamKey key);

// The "spec" choices in the order the catalogue lists them.
inline constexpr const char* EXCHANGER_SPEC_NAMES[] = {
    "Minimum temperature difference",
    "Effectiveness",
    "Duty",
    "Hot outlet temperature",
    "Cold outlet temperature",
    "UA",
    "Balance only",
};

}  // namespace orvane
