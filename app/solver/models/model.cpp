/*
 * Supplies what the component models have in common: it turns a catalogue kind name into a Kind,
 * picks the model for that Kind, and offers the scales, row descriptions, guess writing and input
 * warnings the models call. A warning starts in a check such as clamped or floored, which reads
 * the parameter through value() and returns quietly if nothing is wrong. Otherwise add() takes the
 * label and unit from the catalogue and appends the finished message to the sink's list. The
 * checks only report and change no parameter, so a model has to apply the same limits itself when
 * it evaluates.
 */
#include "solver/models/model.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "common/number_format.h"
#include "domain/catalogue.h"
#include "solver/models/families.h"

namespace orvane {

// The match is exact, case and spaces included: "Heat Exchanger" is found, "HeatExchanger" gives
// Unknown. A new kind needs an entry here and a case in model_for.
Kind kind_of(std::string_view kind) {
    static const std::pair<std::string_view, Kind> KINDS[] = {
        {"Source", Kind::Source},
        {"Sink", Kind::Sink},
        {"Boiler", Kind::Boiler},
        {"Evaporator", Kind::Evaporator},
        {"Heater", Kind::Heater},
        {"Condenser", Kind::Condenser},
        {"Cooler", Kind::Cooler},
        {"Recuperator", Kind::Recuperator},
        {"Heat Exchanger", Kind::HeatExchanger},
        {"Turbine", Kind::Turbine},
        {"Pump", Kind::Pump},
        {"Compressor", Kind::Compressor},
        {"Throttle", Kind::Throttle},
        {"Pipe", Kind::Pipe},
        {"Bend", Kind::Bend},
        {"Nozzle", Kind::Nozzle},
        {"Diffuser", Kind::Diffuser},
        {"Mixer", Kind::Mixer},
        {"Splitter", Kind::Splitter},
    };
    for (const auto& [name, k] : KINDS)
        if (name == kind)
            return k;
    return Kind::Unknown;
}

// Each connection has three consecutive unknowns, pressure, enthalpy and mass flow, so connection
// 2 fills x_[6] to x_[8]. A quantity that is absent or not finite keeps its earlier guess while
// the others are still written. Pressure and flow are kept above zero; enthalpy has no floor.
void GuessWriter::set(int e, std::optional<double> P, std::optional<double> h,
                      std::optional<double> m) {
    // A negative position has no slot in x_, and the cast below would turn it into a huge index.
    if (e < 0)
        return;
    const std::size_t i = static_cast<std::size_t>(e);
    if (P && std::isfinite(*P))
        x_[3 * i] = std::max(*P, P_FLOOR_KPA);
    if (h && std::isfinite(*h))
        x_[3 * i + 1] = *h;
    if (m && std::isfinite(*m))
        x_[3 * i + 2] = std::max(*m, 1e-08);
}

// ---------------------------------------------------------------------------
// Warnings

namespace {

// Null when the catalogue lacks the component's kind or the kind has no field with this key. add()
// then falls back to the bare key name, and unit_suffix to no unit.
const FieldSpec* field_of(const Unit& unit, ParamKey key) {
    const ComponentSpec* spec = COMPONENT_SPECS.find(unit.component->kind);
    if (!spec)
        return nullptr;
    for (const FieldSpec& f : spec->fields)
        if (f.key == param_key_name(key))
            return &f;
    return nullptr;
}

// "kPa" is a unit; "0–1" only restates the range.
std::string unit_suffix(const FieldSpec* field) {
    if (!field || field->unit.empty() || field->unit.find("–") != std::string::npos)
        return {};
    return " " + field->unit;
}

}  // namespace

std::optional<double> WarningSink::value(ParamKey key, double fallback) const {
    try {
        return unit_.params.num(key, fallback);
    } catch (const ParameterError&) {
        return std::nullopt;  // the evaluation reports a value that is not a number
    }
}

// An empty `used` means the input was ignored, not replaced. For a field labelled "Split fraction"
// on a component named S1, the message reads "S1: Split fraction 1.2 is outside 0 to 1; 1 was
// used."
void WarningSink::add(ParamKey key, double given, std::optional<double> used, std::string why) {
    const FieldSpec* field = field_of(unit_, key);
    SolveWarning w;
    w.component = unit_.component->name;
    w.field = field ? field->label : std::string(param_key_name(key));
    w.key = param_key_name(key);
    w.given = given;
    w.used = used;
    w.message = w.component + ": " + w.field + " " + model_util::num_text(given) +
                unit_suffix(field) + " " + why;
    out_.push_back(std::move(w));
}

void WarningSink::clamped(ParamKey key, double fallback, double lo, double hi) {
    const auto v = value(key, fallback);
    // NaN needs its own test: it fails both range comparisons, so it would be reported as out of
    // range, and clamp would hand it back unchanged.
    if (!v || std::isnan(*v) || (*v >= lo && *v <= hi))
        return;
    const double used = model_util::clamp(*v, lo, hi);
    add(key, *v, used,
        "is outside " + model_util::num_text(lo) + " to " + model_util::num_text(hi) + "; " +
            model_util::num_text(used) + unit_suffix(field_of(unit_, key)) + " was used.");
}

void WarningSink::floored(ParamKey key, double fallback, double floor) {
    const auto v = value(key, fallback);
    if (!v || std::isnan(*v) || *v >= floor)
        return;
    const std::string unit = unit_suffix(field_of(unit_, key));
    add(key, *v, floor,
        "is below " + model_util::num_text(floor) + unit + "; " + model_util::num_text(floor) +
            unit + " was used.");
}

// Warns only when a stored value differs from a numeric catalogue default, so a field left at its
// default stays silent in a mode that does not read it. With no stored value or no numeric default
// there is nothing to compare, and no warning is added.
void WarningSink::ignored(ParamKey key, std::string_view mode) {
    const ComponentSpec* spec = COMPONENT_SPECS.find(unit_.component->kind);
    const PropertyValue* stored = unit_.component->properties.get(param_key_name(key));
    if (!spec || !stored)
        return;
    const PropertyValue* def = spec->defaults.get(param_key_name(key));
    const auto v = value(key, 0.0);
    const double* d = def ? std::get_if<double>(def) : nullptr;
    if (!v || !d || *v == *d)
        return;
    add(key, *v, std::nullopt, "is ignored in " + std::string(mode) + " mode.");
}

// ---------------------------------------------------------------------------
// Shared pieces

namespace model_util {

// Expects lo <= hi. The order of the arguments matters for NaN: v comes first in std::max, so a
// NaN passes through and is not turned into a limit.
double clamp(double v, double lo, double hi) {
    return std::min(std::max(v, lo), hi);
}
double floored_p(double P) {
    return std::max(P, P_FLOOR_KPA);
}
// The floor keeps the scaled residual from growing without bound near zero: an error of 10 kPa
// counts as 0.01 at 200 kPa and as 0.005 at 2000 kPa. h_scale and m_scale work alike, with the
// floor of m_scale at 1.
double p_scale(double v) {
    return std::max(std::abs(v), 1000.0);
}
double h_scale(double v) {
    return std::max(std::abs(v), 1000.0);
}
double m_scale(double v) {
    return std::max(std::abs(v), 1.0);
}

std::string owner(const Unit& unit) {
    return "the " + unit.component->name + "'s";
}

std::string num_text(double v) {
    return clean_number(v);
}

// Row descriptions are built even when a parameter cannot be read, so the error becomes text here
// and the other rows keep their descriptions.
std::string param_text(const ComponentParams& p, ParamKey key, double fallback,
                       std::string_view unit) {
    try {
        std::string text = num_text(p.num(key, fallback));
        if (!unit.empty()) {
            text.push_back(' ');
            text.append(unit);
        }
        return text;
    } catch (const ParameterError&) {
        return "(not a number)";
    }
}

// The pair {true, 0} ties the row to the first outlet, whose mass flow it pins.
RowSpec mass_row(const Unit& unit) {
    return {owner(unit) + " mass balance", {true, 0}, Quantity::MassFlow};
}

RowSpec outlet_row(const Unit& unit, Quantity q, std::string what) {
    return {owner(unit) + " " + what, {true, 0}, q};
}

// Of duty, outlet temperature and outlet quality, the chosen mode leaves two unread, and those two
// go to ignored(). A mode other than Duty and Quality is treated as Temperature.
void warn_unread_outlet_inputs(const ComponentParams& p, WarningSink& w) {
    if (p.outlet_mode == OutletMode::Duty) {
        w.ignored(ParamKey::T_out_C, "Duty");
        w.ignored(ParamKey::outlet_quality, "Duty");
        return;
    }
    const char* mode = p.outlet_mode == OutletMode::Quality ? "Quality" : "Temperature";
    w.ignored(ParamKey::duty_kW, mode);
    w.ignored(p.outlet_mode == OutletMode::Quality ? ParamKey::T_out_C : ParamKey::outlet_quality,
              mode);
}

}  // namespace model_util

// ---------------------------------------------------------------------------
// Registry

namespace {

// A kind the catalogue does not know never reaches the equations (the
// topology check fails on it first); should it, every step fails.
class UnknownModel final : public ComponentModel {
  public:
    // Agrees with the three descriptions below, so a layout can still number and describe these
    // rows; the failure comes only when residuals is called.
    int row_count(const Unit&) const override { return 3; }
    std::vector<RowSpec> describe_rows(const Unit& unit) const override {
        return {model_util::mass_row(unit),
                model_util::outlet_row(unit, Quantity::Pressure, "outlet pressure"),
                model_util::outlet_row(unit, Quantity::Enthalpy, "outlet enthalpy")};
    }
    void residuals(const Unit&, const FluidBackend&, States, double*) const override {
        throw KeyError("", "Unknown component kind.");
    }
};

}  // namespace

// Units whose kinds share a case get the same object, so a model must not keep anything about one
// unit between calls. A Kind without a case here ends at the unknown model, whose residuals throw.
const ComponentModel& model_for(Kind kind) {
    static const UnknownModel unknown;
    switch (kind) {
        case Kind::Source:
        case Kind::Sink:
            return boundary_model();
        case Kind::Boiler:
        case Kind::Heater:
        case Kind::Evaporator:
        case Kind::HeatExchanger:
            return heater_model();
        case Kind::Cooler:
        case Kind::Condenser:
            return cooler_model();
        case Kind::Turbine:
        case Kind::Nozzle:
        case Kind::Pump:
        case Kind::Compressor:
        case Kind::Diffuser:
            return flow_machine_model();
        case Kind::Throttle:
            return throttle_model();
        case Kind::Mixer:
        case Kind::Splitter:
            return junction_model();
        case Kind::Pipe:
        case Kind::Bend:
            return pipe_model();
        case Kind::Recuperator:
            return recuperator_model();
        case Kind::Unknown:
            break;
    }
    return unknown;
}

}  // namespace orvane
