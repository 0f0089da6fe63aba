#pragma once

// The built-in property models: they serve water, four ideal gases and liquid
// sodium when CoolProp is not installed. None of their operations allocates
// or keeps state between calls, so the solver can call them freely.

#include <array>
#include <cstdint>
#include <string>

#include "properties/properties.h"

namespace orvane {

// Constant-cp ideal gas. Enthalpy is cp·T (zero at 0 K, independent of
// pressure); entropy is zero at 298.15 K and 100 kPa.
class IdealGasBackend final : public FluidBackend {
  public:
    IdealGasBackend(std::string fluid, double cp, double R, double mu = 1.8e-05);

    std::string fluid;
    double cp;  // kJ/(kg·K)
    double R;   // kJ/(kg·K)
    double mu;  // Pa·s

    ThermoState state_ph(double P_kPa, double h_kJ_kg) const override;
    double h_pt(double P_kPa, double T_C) const override;
    double h_ps(double P_kPa, double s_kJ_kgK) const override;
    // Always throws: an ideal gas has no saturation.
    double h_px(double P_kPa, double x) const override;
    BoundsHint bounds_hint() const override;
};

// Constant-property incompressible liquid. Enthalpy is cp·T_C plus the
// pressure term 0.001·P/rho, zero at 0 °C and zero pressure; entropy is zero
// at 0 °C.
class IncompressibleLiquidBackend final : public FluidBackend {
  public:
    IncompressibleLiquidBackend(std::string fluid, double cp, double rho, double mu);

    std::string fluid;
    double cp;   // kJ/(kg·K)
    double rho;  // kg/m³
    double mu;   // Pa·s

    ThermoState state_ph(double P_kPa, double h_kJ_kg) const override;
    double h_pt(double P_kPa, double T_C) const override;
    double h_ps(double P_kPa, double s_kJ_kgK) const override;
    // Always throws: the model has no vapour.
    double h_px(double P_kPa, double x) const override;
    BoundsHint bounds_hint() const override;
};

// Compact water/steam model: IAPWS saturation pressure (Wagner and Pruss),
// constant liquid and vapour specific heats, a Watson-type latent heat
// anchored at 100 °C, ideal-gas vapour volume and a linear liquid density.
// Saturated liquid at 0 °C has zero enthalpy and entropy. Never fails on
// finite input.
class ApproxWaterBackend final : public FluidBackend {
  public:
    ApproxWaterBackend();

    static constexpr double TC = 647.096;  // critical temperature, K
    static constexpr double PC = 22064.0;  // critical pressure, kPa
    static constexpr double cpL = 4.186;   // liquid specific heat, kJ/(kg·K)
    static constexpr double cpV = 2.08;    // vapour specific heat, kJ/(kg·K)
    static constexpr double Rv = 0.4615;   // vapour gas constant, kJ/(kg·K)

    // The saturation set at one pressure.
    struct SatProps {
        double Ts = 0.0;     // saturation temperature, K
        double hf = 0.0;     // saturated-liquid enthalpy, kJ/kg
        double hg = 0.0;     // saturated-vapour enthalpy, kJ/kg
        double sf = 0.0;     // saturated-liquid entropy, kJ/(kg·K)
        double sg = 0.0;     // saturated-vapour entropy, kJ/(kg·K)
        double rho_l = 0.0;  // saturated-liquid density, kg/m³
        double vg = 0.0;     // saturated-vapour specific volume, m³/kg
    };

    // Saturation pressure in kPa at T in K (T clamped to the triple point and
    // just below the critical point).
    static double _psat_kpa_from_TK(double T_K);
    // Saturation temperature in K at P in kPa, by exactly 70 halvings.
    static double _tsat_K(double P_kPa);
    static SatProps _sat_props(double P_kPa);

    ThermoState state_ph(double P_kPa, double h_kJ_kg) const override;
    double h_pt(double P_kPa, double T_C) const override;
    double h_ps(double P_kPa, double s_kJ_kgK) const override;
    double h_px(double P_kPa, double x) const override;
    BoundsHint bounds_hint() const override;

  private:
    // The saturation set of a pressure, remembered for the last few pressures
    // this instance met: a solve asks for the same pressures again and again
    // (finite differences move one unknown at a time). Keyed on the exact bits
    // of the pressure, so the numbers are those of _sat_props, bit for bit.
    // An instance serves one thread at a time, as every backend of a solve does.
    const SatProps& saturation(double P_kPa) const;

    struct MemoEntry {
        std::uint64_t key = 0;
        SatProps sat;
    };
    static constexpr int MEMO_SIZE = 16;
    mutable std::array<MemoEntry, MEMO_SIZE> memo_{};
    mutable int memo_filled_ = 0;
    mutable int memo_next_ = 0;
};

}  // namespace orvane
