#include <algorithm>
#include <bit>
#include <cmath>

#include "properties/builtin_backends.h"

namespace orvane {
namespace {

// Saturation-pressure coefficients of Wagner and Pruss (IAPWS).
constexpr double A1 = -7.85951783;
constexpr double A2 = 1.84408259;
constexpr double A3 = -11.7866497;
constexpr double A4 = 22.6807411;
constexpr double A5 = -15.9618719;
constexpr double A6 = 1.80122502;

constexpr double T_TRIPLE_K = 273.16;
constexpr double P_TRIPLE_KPA = 0.611657;
constexpr double HFG_100C = 2257.0;  // latent heat at 373.15 K, kJ/kg
constexpr double WATSON_EXPONENT = 0.38;
constexpr double P_FLOOR_KPA = 0.05;   // lowest pressure state_ph evaluates
constexpr double REGION_MARGIN = 0.1;  // kJ/kg around hf and hg

using W = ApproxWaterBackend;

// A liquid's own saturation pressure for the compression terms.
double psat_of_liquid(double T_K) {
    return W::_psat_kpa_from_TK(std::clamp(T_K, T_TRIPLE_K, W::TC - 1e-05));
}

}  // namespace

ApproxWaterBackend::ApproxWaterBackend() {
    name = "Approximate water/steam";
    accuracy_note =
        "Built-in approximate steam model; install CoolProp for design-grade properties.";
}

double ApproxWaterBackend::_psat_kpa_from_TK(double T_K) {
    const double T = std::clamp(T_K, T_TRIPLE_K, TC - 1e-08);
    const double tau = 1.0 - T / TC;
    // The half-integer powers τ^1.5, τ^3.5 and τ^7.5 through one square root:
    // the same numbers to rounding, at a third of the cost of std::pow, which
    // matters because every saturation query evaluates this 70 times.
    const double root = std::sqrt(tau);
    const double tau2 = tau * tau;
    const double tau3 = tau2 * tau;
    const double tau4 = tau2 * tau2;
    const double tau7 = tau4 * tau3;
    const double sum =
        A1 * tau + A2 * tau * root + A3 * tau3 + A4 * tau3 * root + A5 * tau4 + A6 * tau7 * root;
    return PC * std::exp((TC / T) * sum);
}

double ApproxWaterBackend::_tsat_K(double P_kPa) {
    const double P = std::clamp(P_kPa, P_TRIPLE_KPA, PC * 0.999999);
    double lo = T_TRIPLE_K;
    double hi = TC - 1e-06;
    // A fixed number of halvings keeps the result a pure function of P.
    for (int i = 0; i < 70; ++i) {
        const double mid = 0.5 * (lo + hi);
        if (_psat_kpa_from_TK(mid) < P)
            lo = mid;
        else
            hi = mid;
    }
    return 0.5 * (lo + hi);
}

ApproxWaterBackend::SatProps ApproxWaterBackend::_sat_props(double P_kPa) {
    SatProps sat;
    sat.Ts = _tsat_K(P_kPa);
    const double Ts_C = sat.Ts - 273.15;
    sat.hf = cpL * std::max(Ts_C, 0.0);
    // Watson-type latent heat: 2257 kJ/kg at 373.15 K, zero at the critical point.
    const double ratio = std::max(0.0, (1.0 - sat.Ts / TC) / (1.0 - 373.15 / TC));
    const double hfg = HFG_100C * std::pow(ratio, WATSON_EXPONENT);
    sat.hg = sat.hf + hfg;
    const double Ts_guarded = std::max(sat.Ts, 1.0);
    sat.sf = cpL * std::log(Ts_guarded / 273.15);
    sat.sg = sat.sf + hfg / Ts_guarded;
    sat.rho_l = std::max(40.0, 1000.0 - 0.72 * Ts_C);
    sat.vg = Rv * sat.Ts / std::max(P_kPa, 1e-09);
    return sat;
}

const ApproxWaterBackend::SatProps& ApproxWaterBackend::saturation(double P_kPa) const {
    const std::uint64_t key = std::bit_cast<std::uint64_t>(P_kPa);
    for (int i = 0; i < memo_filled_; ++i)
        if (memo_[static_cast<std::size_t>(i)].key == key)
            return memo_[static_cast<std::size_t>(i)].sat;
    MemoEntry& entry = memo_[static_cast<std::size_t>(memo_next_)];
    entry = {key, _sat_props(P_kPa)};
    memo_next_ = (memo_next_ + 1) % MEMO_SIZE;
    memo_filled_ = std::min(memo_filled_ + 1, MEMO_SIZE);
    return entry.sat;
}

double ApproxWaterBackend::h_px(double P_kPa, double x) const {
    const SatProps& sat = saturation(P_kPa);
    const double q = std::clamp(x, 0.0, 1.0);
    return sat.hf + q * (sat.hg - sat.hf);
}

double ApproxWaterBackend::h_pt(double P_kPa, double T_C) const {
    const SatProps& sat = saturation(P_kPa);
    const double T = T_C + 273.15;
    if (T < sat.Ts - 0.05) {
        // Compression work of a liquid of 0.001 m³/kg above its own saturation pressure.
        return cpL * std::max(T_C, -50.0) + 0.001 * std::max(P_kPa - psat_of_liquid(T), 0.0);
    }
    // Within 0.05 K of saturation the state counts as saturated vapour.
    if (T <= sat.Ts + 0.05)
        return sat.hg;
    return sat.hg + cpV * (T - sat.Ts);
}

double ApproxWaterBackend::h_ps(double P_kPa, double s_kJ_kgK) const {
    const SatProps& sat = saturation(P_kPa);
    if (s_kJ_kgK <= sat.sf) {
        const double T = std::min(273.15 * std::exp(s_kJ_kgK / cpL), sat.Ts);
        const double rho = std::max(50.0, 1000.0 - 0.72 * (T - 273.15));
        return cpL * (T - 273.15) + std::max(P_kPa - psat_of_liquid(T), 0.0) / rho;
    }
    if (s_kJ_kgK <= sat.sg) {
        const double x = (s_kJ_kgK - sat.sf) / std::max(sat.sg - sat.sf, 1e-12);
        return sat.hf + x * (sat.hg - sat.hf);
    }
    const double T = sat.Ts * std::exp((s_kJ_kgK - sat.sg) / cpV);
    return sat.hg + cpV * (T - sat.Ts);
}

BoundsHint ApproxWaterBackend::bounds_hint() const {
    return {{0.05, 1.5 * PC}, {-100.0, 4500.0}};
}

ThermoState ApproxWaterBackend::state_ph(double P_kPa, double h_kJ_kg) const {
    const double P = std::max(P_kPa, P_FLOOR_KPA);
    const SatProps& sat = saturation(P);
    const double h = h_kJ_kg;
    const double hfg = std::max(sat.hg - sat.hf, 1e-12);

    if (h < sat.hf - REGION_MARGIN) {
        // Compressed liquid; the pressure term of h_pt is left in the temperature.
        const double T = std::min(273.15 + h / cpL, sat.Ts - 0.0001);
        const double s = cpL * std::log(std::max(T, 1.0) / 273.15);
        const double rho = std::max(50.0, 1000.0 - 0.72 * (T - 273.15));
        const double mu = std::max(8e-05, 0.001 * std::exp(-0.024 * std::max(T - 293.15, -40.0)));
        return {P, T - 273.15, h, s, rho, 1.0 / rho, std::nullopt, "compressed liquid", mu};
    }
    if (h <= sat.hg + REGION_MARGIN) {
        const double x = std::clamp((h - sat.hf) / hfg, 0.0, 1.0);
        const double s = sat.sf + x * (sat.sg - sat.sf);
        const double v = (1.0 - x) / sat.rho_l + x * sat.vg;
        const char* phase = x < 1e-05     ? "saturated liquid"
                            : x > 0.99999 ? "saturated vapor"
                                          : "two-phase";
        const double mu = (1.0 - x) * 0.00028 + x * 1.3e-05;
        return {P, sat.Ts - 273.15, h, s, 1.0 / std::max(v, 1e-12), v, x, phase, mu};
    }
    const double T = sat.Ts + (h - sat.hg) / cpV;
    const double s = sat.sg + cpV * std::log(std::max(T, sat.Ts) / sat.Ts);
    const double v = Rv * T / P;
    return {
        P,      T - 273.15, h, s, 1.0 / std::max(v, 1e-12), v, std::nullopt, "superheated vapor",
        1.3e-05};
}

}  // namespace orvane
