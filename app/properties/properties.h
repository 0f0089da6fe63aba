#pragma once

// The fluid-property contract: one narrow interface over interchangeable
// backends, and the choice of backend per fluid name. Units everywhere: kPa
// (absolute), °C, kJ/kg, kJ/(kg·K), kg/m³, m³/kg, Pa·s, quality 0–1.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/errors.h"
#include "common/json.h"

namespace orvane {

// One fluid state. Fields in the order backends fill them.
struct ThermoState {
    double P_kPa = 0.0;
    double T_C = 0.0;
    double h_kJ_kg = 0.0;
    double s_kJ_kgK = 0.0;
    double rho_kg_m3 = 0.0;
    double v_m3_kg = 0.0;
    std::optional<double> x;  // absent outside the saturated mixture or without a notion of quality
    // Phase label in the backend's own words. Always points at static storage so
    // that building a state never allocates.
    std::string_view phase;
    double mu_Pa_s = 0.0;

    // The nine fields by name, in field order; an absent quality is null.
    JsonObject as_dict() const;
};

// A backend's phase label as a reader says it: "two-phase" for "twophase",
// "vapor" for "gas", "supercritical gas" for "supercritical_gas"; labels
// already in words pass unchanged. Files and CSV keep the backend's words.
std::string phase_words(std::string_view phase);

// The search box of the solver for every connection's pressure and enthalpy.
struct BoundsHint {
    std::pair<double, double> P_kPa{0.05, 100000.0};
    std::pair<double, double> h_kJ_kg{-1000.0, 10000.0};
};

// Abstract base of all property backends. Operations may throw ValueError
// (with readable text) where the model cannot answer.
class FluidBackend {
  public:
    virtual ~FluidBackend() = default;

    // Short label of model and fluid, shown as the solve's backend name.
    std::string name = "Base";
    // One sentence on the model's fidelity, shown with results.
    std::string accuracy_note;

    virtual ThermoState state_ph(double P_kPa, double h_kJ_kg) const = 0;
    // state_ph for a caller that never reads the viscosity. A backend for which
    // viscosity costs extra work may leave mu_Pa_s NaN; every other field is
    // exactly state_ph's.
    virtual ThermoState state_ph_without_viscosity(double P_kPa, double h_kJ_kg) const {
        return state_ph(P_kPa, h_kJ_kg);
    }
    virtual double h_pt(double P_kPa, double T_C) const = 0;
    virtual double h_ps(double P_kPa, double s_kJ_kgK) const = 0;
    virtual double h_px(double P_kPa, double x) const = 0;
    // state_ph(P, h_pt(P, T)); no backend overrides it.
    ThermoState state_pt(double P_kPa, double T_C) const {
        return state_ph(P_kPa, h_pt(P_kPa, T_C));
    }
    virtual BoundsHint bounds_hint() const { return {}; }

  protected:
    FluidBackend() = default;
    FluidBackend(const FluidBackend&) = default;
    FluidBackend& operator=(const FluidBackend&) = default;
};

// Project fluid name -> name handed to CoolProp; other names pass unchanged.
const std::vector<std::pair<std::string, std::string>>& FLUID_ALIASES();

// Fluid names to offer for a loop; never fails.
std::vector<std::string> available_fluids();

// A new backend for the fluid name: CoolProp when it knows the name, else a
// built-in model; ValueError with the user-facing text otherwise.
std::unique_ptr<FluidBackend> get_backend(std::string_view fluid);

}  // namespace orvane
