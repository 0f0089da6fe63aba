/*
 * Turns an inlet state, a mass flow and the component's parameters into pressure losses for pipes
 * and bends and a heat duty for recuperators. Pipes and computed bends share one chain, from
 * density and viscosity to velocity, Reynolds number and friction factor. The functions hold no
 * state of their own; the InletState passed in caches the property call, so several of them can be
 * asked about one inlet cheaply. Out-of-range geometry is floored before use, and flow direction
 * is dropped by taking absolute values.
 */
#include "families/hydraulics.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace orvane {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

double clamp(double v, double lo, double hi) {
    return std::min(std::max(v, lo), hi);
}

}  // namespace

double darcy_friction_factor(double reynolds, double diameter_m, double roughness_m) {
    // Zero flow gives a Reynolds number of 0, which would divide by zero below. For comparison, a
    // Reynolds number of 1000 gives 0.064.
    if (reynolds < 1e-12)
        return 0.0;
    if (reynolds < 2300.0)
        return 64.0 / reynolds;
    // Swamee-Jain explicit form of the Colebrook equation, for turbulent flow.
    const double lg = std::log10(roughness_m / (3.7 * diameter_m) + 5.74 / std::pow(reynolds, 0.9));
    return 0.25 / (lg * lg);
}

// Water-like values of 1000 kg/m³ and 0.001 Pa·s with 7.854 kg/s in a 0.1 m bore give 1 m/s and a
// Reynolds number of 100000. A NaN viscosity passes through to the results, so callers use
// with_viscosity().
FlowFigures flow_figures(double rho, double mu, double D, double eps, double mdot) {
    const double area = std::numbers::pi * (D * D) / 4.0;
    FlowFigures out;
    out.velocity_m_s = std::abs(mdot) / std::max(rho * area, 1e-12);
    out.reynolds = rho * out.velocity_m_s * D / std::max(mu, 1e-12);
    out.friction_factor = darcy_friction_factor(out.reynolds, D, eps);
    return out;
}

// An angle of 60° gives 16 + 14 · 15 / 45 ≈ 20.7. Nothing is limited here; bend_K clamps the angle
// to 0–180 first.
double equivalent_length_ratio(double theta) {
    if (theta <= 45.0)
        return 16.0 * theta / 45.0;
    if (theta <= 90.0)
        return 16.0 + 14.0 * (theta - 45.0) / 45.0;
    return 30.0 + 20.0 * (theta - 90.0) / 90.0;
}

PipeDrop pipe_drop(const InletState& inlet, double mdot, const ComponentParams& p) {
    const double dz = p.num_or_zero(ParamKey::elevation_change_m, 0.0);
    if (!p.darcy_weisbach) {
        double drop = std::max(0.0, p.num(ParamKey::pressure_drop_kPa, 0.0));
        // The head is added after the floor, so a falling pipe can gain pressure: 1000 kg/m³ over
        // -10 m gives about -98 kPa. On the level, the property call is skipped.
        if (dz != 0.0)
            drop += inlet.get().rho_kg_m3 * G_M_S2 * dz / 1000.0;
        return {drop, NaN, NaN};
    }
    const ThermoState& st = inlet.with_viscosity();
    const double D = std::max(1e-05, p.num(ParamKey::diameter_m, 0.05));
    const double L = std::max(0.0, p.num(ParamKey::length_m, 0.0));
    const double eps = std::max(0.0, p.num(ParamKey::roughness_m, 0.0));
    const double K = std::max(0.0, p.num(ParamKey::minor_loss_K, 0.0));
    const FlowFigures flow = flow_figures(st.rho_kg_m3, st.mu_Pa_s, D, eps, mdot);
    const double V = flow.velocity_m_s;
    const double loss_Pa = (flow.friction_factor * L / D + K) * st.rho_kg_m3 * (V * V) / 2.0;
    const double loss_kPa = std::max(0.0, loss_Pa / 1000.0);
    return {loss_kPa + st.rho_kg_m3 * G_M_S2 * dz / 1000.0, flow.reynolds, flow.friction_factor};
}

BendCoefficient bend_K(const InletState& inlet, double mdot, const ComponentParams& p) {
    if (!p.computed_bend)
        return {std::max(0.0, p.num(ParamKey::minor_loss_K, 0.0)), NaN, NaN};
    const ThermoState& st = inlet.with_viscosity();
    const double D = std::max(1e-05, p.num(ParamKey::diameter_m, 0.05));
    const double eps = std::max(0.0, p.num(ParamKey::roughness_m, 0.0));
    const double theta = clamp(p.num(ParamKey::angle_deg, 90.0), 0.0, 180.0);
    const FlowFigures flow = flow_figures(st.rho_kg_m3, st.mu_Pa_s, D, eps, mdot);
    const double K = std::max(0.0, flow.friction_factor * equivalent_length_ratio(theta));
    return {K, flow.reynolds, flow.friction_factor};
}

// The velocity is worked out here because bend_K returns none, and a specified K involves no flow
// figures. The diameter floor and default must match those in bend_K.
double bend_drop(const InletState& inlet, double mdot, const ComponentParams& p) {
    const ThermoState& st = inlet.get();
    const double D = std::max(1e-05, p.num(ParamKey::diameter_m, 0.05));
    const double K = bend_K(inlet, mdot, p).K;
    const double area = std::numbers::pi * (D * D) / 4.0;
    const double V = std::abs(mdot) / std::max(st.rho_kg_m3 * area, 1e-12);
    return std::max(0.0, K * st.rho_kg_m3 * (V * V) / 2.0 / 1000.0);
}

double recuperator_limit(const InletState& hot, double P_hi, double h_hi, double m_hi,
                         const InletState& cold, double P_ci, double h_ci, double m_ci,
                         const ComponentParams& p) {
    const double dph = std::max(0.0, p.num(ParamKey::hot_pressure_drop_kPa, 0.0));
    const double dpc = std::max(0.0, p.num(ParamKey::cold_pressure_drop_kPa, 0.0));
    const double T_hot_in = hot.get().T_C;
    const double T_cold_in = cold.get().T_C;

    // The general form of Cmin·(T_hot_in − T_cold_in): each stream's limit is
    // the heat it would exchange leaving at the other's inlet temperature, at its
    // own outlet pressure in its own fluid. Enthalpies keep the sign right
    // across phase changes.
    bool any = false;
    // The flag any is needed because this 0.0 is a placeholder that would otherwise win the
    // minimum. A side whose property call throws is left out, and if both do, the smaller flow
    // times the inlet enthalpy difference stands in.
    double smallest = 0.0;
    try {
        const double limit =
            std::abs(m_hi) *
            (h_hi - hot.backend().h_pt(std::max(P_hi - dph, P_FLOOR_KPA), T_cold_in));
        smallest = limit;
        any = true;
    } catch (const std::exception&) {
    }
    try {
        const double limit =
            std::abs(m_ci) *
            (cold.backend().h_pt(std::max(P_ci - dpc, P_FLOOR_KPA), T_hot_in) - h_ci);
        smallest = any ? std::min(smallest, limit) : limit;
        any = true;
    } catch (const std::exception&) {
    }
    if (!any)
        smallest = std::min(std::abs(m_hi), std::abs(m_ci)) * (h_hi - h_ci);
    // Never runs backwards: a "hot" inlet colder than the cold one moves nothing.
    return std::max(0.0, smallest);
}

double recuperator_duty(const InletState& hot, double P_hi, double h_hi, double m_hi,
                        const InletState& cold, double P_ci, double h_ci, double m_ci,
                        const ComponentParams& p) {
    // An effectiveness of 0.8 on a limit of 500 kW gives 400 kW; typing 1.5 gives the full 500.
    const double eps = clamp(p.num(ParamKey::effectiveness, 0.8), 0.0, 1.0);
    return eps * recuperator_limit(hot, P_hi, h_hi, m_hi, cold, P_ci, h_ci, m_ci, p);
}

}  // namespace orvane
