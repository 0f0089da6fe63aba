#pragma once

// The state constraints a stream may carry: one table for the equations, the
// diagnosis, the editors and the files.

#include <cstdint>
#include <optional>
#include <string_view>

namespace orvane {

enum class ConstraintKey : std::uint8_t { P, T, h, s, x, mdot };

struct StreamConstraint {
    ConstraintKey key;
    std::string_view name;   // the key in a connection's constraints: "P_kPa"
    std::string_view label;  // "Pressure"
    std::string_view unit;   // "kPa"; "0–1" for the quality
};

// In the order the editors show them.
inline constexpr StreamConstraint STREAM_CONSTRAINTS[] = {
    {ConstraintKey::P, "P_kPa", "Pressure", "kPa"},
    {ConstraintKey::T, "T_C", "Temperature", "°C"},
    {ConstraintKey::h, "h_kJ_kg", "Enthalpy", "kJ/kg"},
    {ConstraintKey::s, "s_kJ_kgK", "Entropy", "kJ/(kg K)"},
    {ConstraintKey::x, "x", "Vapor quality", "0–1"},
    {ConstraintKey::mdot, "mdot_kg_s", "Mass flow", "kg/s"},
};

// The key of a constraint entry, or nothing for a key that adds no equation.
constexpr std::optional<ConstraintKey> constraint_key(std::string_view name) {
    for (const StreamConstraint& c : STREAM_CONSTRAINTS)
        if (c.name == name)
            return c.key;
    return std::nullopt;
}

constexpr const StreamConstraint& stream_constraint(ConstraintKey key) {
    for (const StreamConstraint& c : STREAM_CONSTRAINTS)
        if (c.key == key)
            return c;
    return STREAM_CONSTRAINTS[0];
}

}  // namespace orvane
