#include <algorithm>
#include <cmath>

#include "common/number_format.h"
#include "properties/builtin_backends.h"

namespace orvane {

IncompressibleLiquidBackend::IncompressibleLiquidBackend(std::string fluid_name, double cp_,
                                                         double rho_, double mu_)
    : fluid(std::move(fluid_name)), cp(cp_), rho(rho_), mu(mu_) {
    name = "Incompressible / " + fluid;
    accuracy_note = "Constant-property incompressible-liquid model.";
}

// One thousandth of the flow work P/rho, the same in every enthalpy formula so
// that state_ph inverts h_pt and h_ps exactly.

ThermoState IncompressibleLiquidBackend::state_ph(double P_kPa, double h_kJ_kg) const {
    const double T_C = (h_kJ_kg - 0.001 * P_kPa / rho) / cp;
    const double s = cp * std::log(std::max(T_C + 273.15, 1.0) / 273.15);
    return {P_kPa, T_C, h_kJ_kg, s, rho, 1.0 / rho, std::nullopt, "liquid", mu};
}

double IncompressibleLiquidBackend::h_pt(double P_kPa, double T_C) const {
    return cp * T_C + 0.001 * P_kPa / rho;
}

double IncompressibleLiquidBackend::h_ps(double P_kPa, double s_kJ_kgK) const {
    // An isentropic change of an incompressible liquid is isothermal.
    const double T = 273.15 * std::exp(s_kJ_kgK / cp);
    if (std::isinf(T))
        throw ValueError("The entropy " + format_shortest(s_kJ_kgK) +
                         " kJ/(kg·K) is outside the range of the incompressible-liquid model of " +
                         fluid + ".");
    return cp * (T - 273.15) + 0.001 * P_kPa / rho;
}

double IncompressibleLiquidBackend::h_px(double /*P_kPa*/, double /*x*/) const {
    throw ValueError("Quality is undefined for an incompressible liquid.");
}

BoundsHint IncompressibleLiquidBackend::bounds_hint() const {
    return {{0.05, 200000.0}, {cp * -50.0, cp * 1500.0}};
}

}  // namespace orvane
