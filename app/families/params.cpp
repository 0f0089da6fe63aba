/*
 * Reads a component's property map once into one slot per numeric key, plus enums and flags for
 * the mode texts, so later reads are array lookups. The constructor raises no error for text that
 * is no number; it marks the slot and keeps the text, and num or num_or_zero raises the error when
 * that key is read. A missing key leaves its slot or mode at the member default, and for a slot
 * the readers then return the caller's fallback.
 */
#include "families/params.h"

#include <variant>

#include "common/number_format.h"

namespace orvane {
namespace {

// Entries must follow the ParamKey order, since the enum value is the index; the assertion below
// compares the counts, not the order.
constexpr const char* KEY_NAMES[] = {
    "P_out_kPa",
    "T_out_C",
    "mass_flow_kg_s",
    "pressure_drop_kPa",
    "duty_kW",
    "outlet_quality",
    "efficiency",
    "hot_pressure_drop_kPa",
    "cold_pressure_drop_kPa",
    "effectiveness",
    "eta_isentropic",
    "split_fraction",
    "length_m",
    "diameter_m",
    "roughness_m",
    "minor_loss_K",
    "heat_loss_kW",
    "elevation_change_m",
    "angle_deg",
    "inlet_velocity_m_s",
    "min_dT_K",
    "T_hot_out_C",
    "T_cold_out_C",
    "UA_kW_K",
    "sections",
};
static_assert(std::size(KEY_NAMES) == static_cast<std::size_t>(ParamKey::count));

}  // namespace

const char* param_key_name(ParamKey key) {
    return KEY_NAMES[static_cast<std::size_t>(key)];
}

ComponentParams::ComponentParams(const PropertyMap& props) {
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        const PropertyValue* value = props.get(KEY_NAMES[i]);
        if (!value)
            continue;
        Slot& slot = slots_[i];
        if (const double* d = std::get_if<double>(value)) {
            slot = {Slot::Number, *d};
            continue;
        }
        const std::string& text = std::get<std::string>(*value);
        if (const auto parsed = parse_number(text)) {
            slot = {Slot::Number, *parsed};
        } else {
            // Empty text gets its own state because num rejects it while num_or_zero reads it as
            // 0.
            slot.state = text.empty() ? Slot::Empty : Slot::Invalid;
            bad_text_[i] = text;
        }
    }
    if (const PropertyValue* mode = props.get("outlet_mode")) {
        const std::string* text = std::get_if<std::string>(mode);
        outlet_mode = !text                    ? OutletMode::Other
                      : *text == "Temperature" ? OutletMode::Temperature
                      : *text == "Duty"        ? OutletMode::Duty
                      : *text == "Quality"     ? OutletMode::Quality
                                               : OutletMode::Other;
    }
    if (const PropertyValue* spec = props.get("spec")) {
        const std::string* text = std::get_if<std::string>(spec);
        // Set before the search, so a number or unlisted text stays Other. A match casts its index
        // to the enum, so both lists must share one order: "UA" at index 5 becomes
        // ExchangerSpec::UA.
        exchanger_spec = ExchangerSpec::Other;
        spec_text = text ? *text : format_shortest(std::get<double>(*spec));
        for (std::size_t i = 0; i < std::size(EXCHANGER_SPEC_NAMES); ++i)
            if (text && *text == EXCHANGER_SPEC_NAMES[i])
                exchanger_spec = static_cast<ExchangerSpec>(i);
    }
    if (const PropertyValue* model = props.get("pressure_model")) {
        const std::string* text = std::get_if<std::string>(model);
        darcy_weisbach = text && *text == "Darcy-Weisbach";
    }
    if (const PropertyValue* model = props.get("loss_model")) {
        const std::string* text = std::get_if<std::string>(model);
        computed_bend = text && *text == "Computed from geometry";
    }
}

// Called for Empty and Invalid slots alone, the two states for which the constructor filled
// bad_text_.
void ComponentParams::fail(ParamKey key) const {
    const std::size_t i = static_cast<std::size_t>(key);
    throw ParameterError(
        "The value \"" + bad_text_[i] + "\" of \"" + KEY_NAMES[i] + "\" is not a number.",
        KEY_NAMES[i], bad_text_[i]);
}

double ComponentParams::num(ParamKey key, double fallback) const {
    const Slot& slot = slots_[static_cast<std::size_t>(key)];
    switch (slot.state) {
        case Slot::Missing:
            return fallback;
        case Slot::Number:
            return slot.value;
        // Empty and Invalid both land here; fail never returns, so no value is needed after it.
        default:
            fail(key);
    }
}

double ComponentParams::num_or_zero(ParamKey key, double fallback) const {
    const Slot& slot = slots_[static_cast<std::size_t>(key)];
    switch (slot.state) {
        case Slot::Missing:
            return fallback;
        case Slot::Number:
            return slot.value;
        case Slot::Empty:
            return 0.0;
        default:
            fail(key);
    }
}

}  // namespace orvane
