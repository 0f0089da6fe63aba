/*
 * Turns solve results into the words, keys and rows that outputs carry. Two constant tables hold
 * the display texts and the figure names; the lookup by enum value and the search by text read the
 * same table of names, so both directions agree. A summary is read by key text through its enum
 * access, and the ordered listing is built from that access too, so an absent figure is treated
 * alike in all three.
 */
#include "solver/results.h"

#include <cmath>
#include <ostream>

namespace orvane {

namespace {

constexpr std::pair<SolveStatus, std::string_view> STATUS_TEXTS[] = {
    {SolveStatus::FullyConstrained, "Fully constrained"},
    {SolveStatus::Underconstrained, "Underconstrained"},
    {SolveStatus::Overconstrained, "Overconstrained / inconsistent"},
    {SolveStatus::IncompleteTopology, "Incomplete topology"},
    {SolveStatus::SolverError, "Solver error"},
};

// Indexed by the enum value in summary_key, so the texts must stand in the order of SummaryField.
// The assertion below checks the number of entries, not their order.
constexpr std::string_view SUMMARY_KEYS[] = {
    "heat_input_kW", "heat_rejected_kW",   "gross_work_kW",     "parasitic_work_kW",
    "net_work_kW",   "thermal_efficiency", "refrigeration_COP",
};
static_assert(std::size(SUMMARY_KEYS) == SUMMARY_FIELD_COUNT);

}  // namespace

std::string_view status_text(SolveStatus status) {
    for (const auto& [s, text] : STATUS_TEXTS)
        if (s == status)
            return text;
    // Reached for a value that matches no table entry, such as an integer cast to the enum.
    return "Solver error";
}

std::ostream& operator<<(std::ostream& out, SolveStatus status) {
    return out << status_text(status);
}

std::string_view summary_key(SummaryField field) {
    return SUMMARY_KEYS[static_cast<std::size_t>(field)];
}

std::optional<SummaryField> summary_field(std::string_view key) {
    for (std::size_t i = 0; i < SUMMARY_FIELD_COUNT; ++i)
        if (SUMMARY_KEYS[i] == key)
            return static_cast<SummaryField>(i);
    return std::nullopt;
}

// An uncomputed summary answers nothing, although its fields hold defaults such as 0.0. In a
// computed one the efficiency is returned even when it is NaN; the COP is the one figure that can
// still be absent.
std::optional<double> Summary::get(SummaryField field) const {
    if (!computed)
        return std::nullopt;
    switch (field) {
        case SummaryField::heat_input_kW:
            return heat_input_kW;
        case SummaryField::heat_rejected_kW:
            return heat_rejected_kW;
        case SummaryField::gross_work_kW:
            return gross_work_kW;
        case SummaryField::parasitic_work_kW:
            return parasitic_work_kW;
        case SummaryField::net_work_kW:
            return net_work_kW;
        case SummaryField::thermal_efficiency:
            return thermal_efficiency;
        case SummaryField::refrigeration_COP:
            return refrigeration_COP;
    }
    return std::nullopt;
}

std::optional<double> Summary::get(std::string_view key) const {
    const auto field = summary_field(key);
    return field ? get(*field) : std::nullopt;
}

std::vector<std::pair<std::string_view, double>> Summary::entries() const {
    std::vector<std::pair<std::string_view, double>> out;
    for (std::size_t i = 0; i < SUMMARY_FIELD_COUNT; ++i) {
        const auto field = static_cast<SummaryField>(i);
        if (const auto v = get(field))
            out.emplace_back(summary_key(field), *v);
    }
    return out;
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
    // A missing quality is written as null, not left out, so each row has the same keys.
    row.set("x", x ? JsonValue(*x) : JsonValue(nullptr));
    row.set("mdot_kg_s", mdot_kg_s);
    row.set("phase", phase);
    row.set("loop_name", loop_name);
    return row;
}

// The other fields keep their defaults: no states, zero counts and an infinite residual.
SolveResult solver_error_result(const std::string& text) {
    SolveResult r;
    r.success = false;
    r.status = SolveStatus::SolverError;
    r.message = text;
    r.issues = {text};
    return r;
}

}  // namespace orvane
