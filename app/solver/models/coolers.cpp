// Cooler and Condenser: heat taken from one stream, with the outlet fixed by a
// temperature, a quality or the heat rejected.

#include <algorithm>
#include <cmath>

#include "solver/models/families.h"

namespace orvane {
namespace {

using namespace model_util;

// The three rows carry the mass flow through, apply the pressure drop and hold the outlet enthalpy
// at a target. The outlet mode changes just how that target is found, so the row count is the same
// in every mode.
class CoolerModel final : public ComponentModel {
  public:
    int row_count(const Unit&) const override { return 3; }

    std::vector<RowSpec> describe_rows(const Unit& u) const override {
        const ComponentParams& p = u.params;
        // Temperature is the last branch here as in residuals, so the text names the target that
        // is actually solved for.
        std::string target;
        if (p.outlet_mode == OutletMode::Duty)
            target = "heat rejected " + param_text(p, ParamKey::duty_kW, 0.0, "kW");
        else if (p.outlet_mode == OutletMode::Quality)
            target = "outlet quality " + param_text(p, ParamKey::outlet_quality, 0.0);
        else
            target = "outlet temperature " + param_text(p, ParamKey::T_out_C, 30.0, "°C");
        return {
            mass_row(u),
            outlet_row(u, Quantity::Pressure,
                       "pressure drop " + param_text(p, ParamKey::pressure_drop_kPa, 0.0, "kPa")),
            outlet_row(u, Quantity::Enthalpy, target),
        };
    }

    void residuals(const Unit& u, const FluidBackend& backend, States x, double* r) const override {
        const int i = u.in[0], o = u.out[0];
        const double Pi = x.P(i), hi = x.H(i), mi = x.M(i), Po = x.P(o), ho = x.H(o);
        InletState(backend, Pi, hi).get();
        const ComponentParams& p = u.params;
        const double dp = std::max(0.0, p.num(ParamKey::pressure_drop_kPa, 0.0));
        const double Q = p.num(ParamKey::duty_kW, 0.0);
        const double quality = p.num(ParamKey::outlet_quality, 0.0);
        const double T_out = p.num(ParamKey::T_out_C, 30.0);
        // In Duty mode, hi = 2600 kJ/kg, Q = 1000 kW and 0.5 kg/s give 2600 - 2000 = 600. The
        // magnitude and floor on the flow keep the division finite when a trial flow is zero or
        // reversed. The other two modes evaluate at the current outlet pressure, so that row also
        // depends on Po.
        double ht;
        if (p.outlet_mode == OutletMode::Duty)
            ht = hi - Q / std::max(std::abs(mi), 1e-08);  // a positive duty removes heat
        else if (p.outlet_mode == OutletMode::Quality)
            ht = backend.h_px(floored_p(Po), quality);
        else
            ht = backend.h_pt(floored_p(Po), T_out);
        r[0] = (x.M(o) - mi) / m_scale(mi);
        r[1] = (Po - (Pi - dp)) / p_scale(Pi);
        r[2] = (ho - ht) / h_scale(ht);
    }

    // As in the residuals, except that the drop is read unfloored and an
    // unrecognised mode text means Duty here.
    void propagate(const Unit& u, const FluidBackend& b, GuessWriter& g) const override {
        const ComponentParams& p = u.params;
        const int i = u.in[0], o = u.out[0];
        const double Pi = g.P(i), hi = g.H(i), mi = g.M(i);
        // The guessed pressure is held at P_FLOOR_KPA or above before it goes into a property
        // call, even when the drop exceeds the inlet pressure.
        const double Po = std::max(P_FLOOR_KPA, Pi - p.num(ParamKey::pressure_drop_kPa, 0.0));
        double ho;
        if (p.outlet_mode == OutletMode::Temperature)
            ho = b.h_pt(Po, p.num(ParamKey::T_out_C, 30.0));
        else if (p.outlet_mode == OutletMode::Quality)
            ho = b.h_px(Po, p.num(ParamKey::outlet_quality, 0.0));
        else
            ho = hi - p.num(ParamKey::duty_kW, 0.0) / std::max(mi, 1e-08);
        g.set(o, Po, ho, mi);
    }

    void report(const Unit& u, const FluidBackend&, States x, ComponentResult& res) const override {
        const int i = u.in[0], o = u.out[0];
        res.pressure_drop_kPa = x.P(i) - x.P(o);
        // Negative when the stream cools, which the cycle summary counts as heat rejected: 0.5
        // kg/s falling from 2600 to 600 kJ/kg gives -1000 kW.
        res.heat_kW = x.M(i) * (x.H(o) - x.H(i));
    }

    void check_inputs(const Unit& u, WarningSink& w) const override {
        // The drop is checked against the same fallback and floor of zero that residuals applies.
        w.floored(ParamKey::pressure_drop_kPa, 0.0, 0.0);
        warn_unread_outlet_inputs(u.params, w);
    }
};

}  // namespace

const ComponentModel& cooler_model() {
    static const CoolerModel model;
    return model;
}

}  // namespace orvane
