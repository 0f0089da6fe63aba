/*
 * Models a gas with constant cp, so enthalpy is simply cp·T, counted from 0 K and independent of
 * pressure. h_pt and h_ps turn a temperature or an entropy into an enthalpy, and state_ph turns
 * that enthalpy back into a full state. Both entropy formulas share one reference point and one
 * pressure floor, so they must be changed together to remain inverses.
 */
#include <algorithm>
#include <cmath>

#include "common/number_format.h"
#include "properties/builtin_backends.h"

namespace orvane {
namespace {

constexpr double T_REF_K = 298.15;     // entropy reference temperature
constexpr double P_REF_KPA = 100.0;    // entropy reference pressure
constexpr double P_FLOOR_KPA = 1e-09;  // keeps the logarithms finite

}  // namespace

IdealGasBackend::IdealGasBackend(std::string fluid_name, double cp_, double R_, double mu_)
    : fluid(std::move(fluid_name)), cp(cp_), R(R_), mu(mu_) {
    name = "Ideal-gas / " + fluid;
    accuracy_note = "Constant-cp ideal-gas model.";
}

ThermoState IdealGasBackend::state_ph(double P_kPa, double h_kJ_kg) const {
    // The floor also covers zero or negative enthalpies, which would break the logarithm and the
    // density. The returned state still carries the caller's enthalpy, not cp·T.
    const double T = std::max(1.0, h_kJ_kg / cp);  // K, floored at 1 K
    const double P = std::max(P_kPa, P_FLOOR_KPA);
    const double s = cp * std::log(T / T_REF_K) - R * std::log(P / P_REF_KPA);
    const double rho = P / (R * T);  // kPa / (kJ/kg) is kg/m³
    return {P, T - 273.15, h_kJ_kg, s, rho, 1.0 / rho, std::nullopt, "gas", mu};
}

double IdealGasBackend::h_pt(double /*P_kPa*/, double T_C) const {
    return cp * (T_C + 273.15);
}

double IdealGasBackend::h_ps(double P_kPa, double s_kJ_kgK) const {
    const double P = std::max(P_kPa, P_FLOOR_KPA);
    // Solves the entropy formula of state_ph for T. The exponential overflows to infinity for very
    // large entropies, which the next check turns into an error.
    const double T = T_REF_K * std::exp((s_kJ_kgK + R * std::log(P / P_REF_KPA)) / cp);
    if (std::isinf(T))
        throw ValueError("The entropy " + format_shortest(s_kJ_kgK) +
                         " kJ/(kg·K) is outside the range of the ideal-gas model of " + fluid +
                         ".");
    return cp * T;
}

double IdealGasBackend::h_px(double /*P_kPa*/, double /*x*/) const {
    throw ValueError("Quality is undefined for an ideal gas.");
}

BoundsHint IdealGasBackend::bounds_hint() const {
    // The enthalpies of -200 °C and 3000 °C.
    return {{0.05, 100000.0}, {cp * 73.15, cp * 3273.15}};
}

}  // namespace orvane
