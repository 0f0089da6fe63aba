/*
 * Builds a Unit from a component's stored properties, guards writes to the initial guess, and
 * supplies the warning and row-description helpers that the component families share. A Unit
 * points at its kind descriptor and property map; WarningSink compares the parsed values with the
 * ranges and defaults found there and appends its findings to vectors the caller owns. To list
 * unread inputs, a model's own check_inputs is run on a throwaway unit, so the list follows the
 * same mode logic as the warnings. Kinds without a model resolve to one whose residuals throw.
 */
#include "families/model.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "common/number_format.h"
#include "families/family.h"

namespace orvane {

// The unit holds views of id and name and a pointer to properties, so all three must outlive it.
// Parameters are parsed here once; a later change to the map does not reach u.params.
Unit make_unit(std::string_view id, std::string_view name, std::string_view kind,
               const PropertyMap& properties) {
    Unit u;
    u.id = id;
    u.name = name;
    u.properties = &properties;
    const KindDescriptor* type = kind_descriptor(kind);
    // Falling back to the Unknown descriptor keeps type non-null, which the range, fallback and
    // field lookups rely on.
    u.type = type ? type : &kind_descriptor(Kind::Unknown);
    u.kind = u.type->kind;
    u.params = ComponentParams(properties);
    return u;
}

void GuessWriter::set(int e, std::optional<double> P, std::optional<double> h,
                      std::optional<double> m) {
    if (e < 0)
        return;
    const std::size_t i = static_cast<std::size_t>(e);
    // Connection e owns entries 3e to 3e+2, so e = 2 writes 6, 7 and 8. The finite test has to
    // come before the floor, because std::max with a NaN first argument returns NaN.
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

const FieldSpec* field_of(const Unit& unit, ParamKey key) {
    return unit.type->field(key);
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

void WarningSink::add(ParamKey key, double given, std::optional<double> used, std::string why) {
    const FieldSpec* field = field_of(unit_, key);
    SolveWarning w;
    w.component = std::string(unit_.name);
    w.field = field ? field->label : std::string(param_key_name(key));
    w.key = param_key_name(key);
    w.given = given;
    w.used = used;
    w.message = w.component + ": " + w.field + " " + model_util::num_text(given) +
                unit_suffix(field) + " " + why;
    out_.push_back(std::move(w));
}

void WarningSink::bounded(ParamKey key) {
    const double lo = unit_.lower(key), hi = unit_.upper(key);
    const auto v = value(key, unit_.type->fallback(key));
    // A NaN fails both comparisons and would otherwise be reported as out of range.
    if (!v || std::isnan(*v) || (*v >= lo && *v <= hi))
        return;
    const std::string unit = unit_suffix(field_of(unit_, key));
    // With no upper end, a value that failed the range test can only lie below lo, so lo is what
    // was used.
    if (std::isinf(hi)) {
        add(key, *v, lo,
            "is below " + model_util::num_text(lo) + unit + "; " + model_util::num_text(lo) + unit +
                " was used.");
        return;
    }
    // For a range of 0 to 180, a stored 200 is reported with 180 used.
    const double used = model_util::clamp(*v, lo, hi);
    add(key, *v, used,
        "is outside " + model_util::num_text(lo) + " to " + model_util::num_text(hi) + "; " +
            model_util::num_text(used) + unit + " was used.");
}

void WarningSink::unread(ParamKey key, std::string_view mode) {
    if (unread_)
        unread_->push_back({key, std::string(mode)});
}

std::vector<UnreadField> unread_fields(std::string_view kind, const PropertyMap& properties) {
    const Unit unit = make_unit({}, {}, kind, properties);
    std::vector<SolveWarning> warnings;
    std::vector<UnreadField> unread;
    if (unit.type && unit.type->model) {
        WarningSink sink(unit, warnings, unread);
        unit.type->model->check_inputs(unit, sink);
    }
    return unread;
}

void WarningSink::ignored(ParamKey key, std::string_view mode) {
    // Recorded before the early returns, so the unread list also holds fields that are missing or
    // still at their default.
    unread(key, mode);
    const PropertyValue* stored = unit_.properties->get(param_key_name(key));
    if (!stored)
        return;
    const PropertyValue* def = unit_.type->spec.defaults.get(param_key_name(key));
    const auto v = value(key, 0.0);
    const double* d = def ? std::get_if<double>(def) : nullptr;
    // With a default of 10, a stored 10 stays silent and 25 is reported; a field without a numeric
    // default gives no warning.
    if (!v || !d || *v == *d)
        return;
    add(key, *v, std::nullopt, "is ignored in " + std::string(mode) + " mode.");
}

// ---------------------------------------------------------------------------
// Shared pieces

namespace model_util {

double clamp(double v, double lo, double hi) {
    return std::min(std::max(v, lo), hi);
}
double floored_p(double P) {
    return std::max(P, P_FLOOR_KPA);
}
double p_scale(double v) {
    // The floor of 1000 keeps a row finite near zero: a 5 kPa mismatch at 200 kPa gives 0.005, and
    // at 5000 kPa it gives 0.001.
    return std::max(std::abs(v), 1000.0);
}
double h_scale(double v) {
    return std::max(std::abs(v), 1000.0);
}
double m_scale(double v) {
    return std::max(std::abs(v), 1.0);
}

std::string owner(const Unit& unit) {
    return "the " + std::string(unit.name) + "'s";
}

std::string num_text(double v) {
    return clean_number(v);
}

// Catching the error lets a row be described even when evaluating it would throw for the same
// parameter.
std::string param_text(const Unit& u, ParamKey key, std::string_view unit) {
    try {
        std::string text = num_text(u.num(key));
        if (!unit.empty()) {
            text.push_back(' ');
            text.append(unit);
        }
        return text;
    } catch (const ParameterError&) {
        return "(not a number)";
    }
}

RowSpec mass_row(const Unit& unit) {
    return {owner(unit) + " mass balance", {true, 0}, Quantity::MassFlow};
}

RowSpec outlet_row(const Unit& unit, Quantity q, std::string what) {
    return {owner(unit) + " " + what, {true, 0}, q};
}

std::vector<RowSpec> two_stream_rows(const Unit& u) {
    const std::string who = owner(u);
    return {
        {who + " hot-side mass balance", {true, 0}, Quantity::MassFlow},
        {who + " cold-side mass balance", {true, 1}, Quantity::MassFlow},
        {who + " hot-side pressure drop " + param_text(u, ParamKey::hot_pressure_drop_kPa, "kPa"),
         {true, 0},
         Quantity::Pressure},
        {who + " cold-side pressure drop " + param_text(u, ParamKey::cold_pressure_drop_kPa, "kPa"),
         {true, 1},
         Quantity::Pressure},
    };
}

void warn_unread_outlet_inputs(const ComponentParams& p, WarningSink& w) {
    if (p.outlet_mode == OutletMode::Duty) {
        w.ignored(ParamKey::T_out_C, "Duty");
        w.ignored(ParamKey::outlet_quality, "Duty");
        return;
    }
    // Other is handled as Temperature here, so duty and quality are reported as ignored.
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

const ComponentModel& model_of(const Unit& unit) {
    static const UnknownModel unknown;
    // The fallback is a function-local static, so the returned reference stays valid after the
    // call.
    return unit.type && unit.type->model ? *unit.type->model : unknown;
}

}  // namespace orvane
