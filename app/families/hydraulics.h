#pragma once

// Physical sub-models shared by the equations, the initial guess and the
// results: the pressure change along a pipe, the minor loss of a bend and the
// effectiveness duty of a two-stream recuperator. All are evaluated at the
// trial inlet state of the component.

#include <cmath>
#include <optional>

#include "families/params.h"
#include "properties/properties.h"

namespace orvane {

// Standard gravity, m/s².
inline constexpr double G_M_S2 = 9.80665;
// Floor of every pressure handed to the property backend from an unknown, kPa.
inline constexpr double P_FLOOR_KPA = 0.05;

// The fluid state at a component inlet, evaluated at (max(P, 0.05 kPa), h) the
// first time it is asked for and kept, so the equations and the sub-models of
// one component share one property call.
class InletState {
  public:
    InletState(const FluidBackend& backend, double P_kPa, double h_kJ_kg)
        : backend_(backend), P_kPa_(P_kPa), h_kJ_kg_(h_kJ_kg) {}
    // The state without its viscosity, which may be NaN (only friction needs it).
    const ThermoState& get() const {
        if (!state_)
            state_ = backend_.state_ph_without_viscosity(std::max(P_kPa_, P_FLOOR_KPA), h_kJ_kg_);
        return *state_;
    }
    // The whole state. Its other fields equal get()'s, so a reference taken
    // from get() stays right when this refills the state.
    const ThermoState& with_viscosity() const {
        if (!state_ || std::isnan(state_->mu_Pa_s))
            state_ = backend_.state_ph(std::max(P_kPa_, P_FLOOR_KPA), h_kJ_kg_);
        return *state_;
    }
    const FluidBackend& backend() const { return backend_; }

  private:
    const FluidBackend& backend_;
    double P_kPa_;
    double h_kJ_kg_;
    mutable std::optional<ThermoState> state_;
};

struct PipeDrop {
    double dp_kPa = 0.0;           // total pressure change, positive for a loss
    double reynolds = 0.0;         // NaN when not computed
    double friction_factor = 0.0;  // Darcy; NaN when not computed
};

struct BendCoefficient {
    double K = 0.0;
    double reynolds = 0.0;         // NaN when not computed
    double friction_factor = 0.0;  // NaN when not computed
};

// Velocity, Reynolds number and Darcy friction factor of a flow of mdot kg/s
// through a circular bore of diameter D m and roughness eps m.
struct FlowFigures {
    double velocity_m_s = 0.0;
    double reynolds = 0.0;
    double friction_factor = 0.0;
};
FlowFigures flow_figures(double rho_kg_m3, double mu_Pa_s, double diameter_m, double roughness_m,
                         double mdot_kg_s);

// Darcy friction factor: 0 without flow, 64/Re when laminar (Re < 2300), else
// the Swamee-Jain explicit approximation of Colebrook.
double darcy_friction_factor(double reynolds, double diameter_m, double roughness_m);

// Equivalent length ratio Le/D of a bend from the Crane TP-410 standard elbows
// (45° -> 16, 90° -> 30, 180° -> 50), linear between them, proportional below 45°.
double equivalent_length_ratio(double angle_deg);

// Pipe: specified drop (floored at 0) or Darcy-Weisbach friction and minor
// losses, plus the signed static head rho·g·dz.
PipeDrop pipe_drop(const InletState& inlet, double mdot_kg_s, const ComponentParams& params);
// Bend: specified K, or K = f·Le/D from the bend's own flow.
BendCoefficient bend_K(const InletState& inlet, double mdot_kg_s, const ComponentParams& params);
// Bend: K·rho·V²/2 in kPa, never negative.
double bend_drop(const InletState& inlet, double mdot_kg_s, const ComponentParams& params);
// Recuperator: the most heat the streams could exchange (effectiveness 1) in
// kW, never negative; each side's states from its own inlet's backend.
double recuperator_limit(const InletState& hot, double P_hi, double h_hi, double m_hi,
                         const InletState& cold, double P_ci, double h_ci, double m_ci,
                         const ComponentParams& params);
// Recuperator: heat moved from the hot to the cold stream in kW, never negative.
double recuperator_duty(const InletState& hot, double P_hi, double h_hi, double m_hi,
                        const InletState& cold, double P_ci, double h_ci, double m_ci,
                        const ComponentParams& params);

}  // namespace orvane
