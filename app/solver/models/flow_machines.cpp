// Turbine, Nozzle, Pump, Compressor and Diffuser: a set outlet pressure reached
// with an isentropic efficiency, expanding or compressing.

#include <algorithm>
#include <cmath>

#include "solver/models/families.h"

namespace orvane {
namespace {

using namespace model_util;

// Decides whether the efficiency multiplies or divides the ideal enthalpy change; Pump, Compressor
// and Diffuser take the compressing side.
bool expands(Kind k) {
    return k == Kind::Turbine || k == Kind::Nozzle;
}

// Fallbacks of the residuals: outlet pressure and efficiency by kind.
double fallback_P(Kind k) {
    switch (k) {
        case Kind::Turbine:
            return 10.0;
        case Kind::Nozzle:
            return 100.0;
        case Kind::Diffuser:
            return 300.0;
        default:
            return 1000.0;
    }
}
// Nozzle and Diffuser share the default of 0.9.
double fallback_eta(Kind k) {
    switch (k) {
        case Kind::Turbine:
            return 0.88;
        case Kind::Pump:
        case Kind::Compressor:
            return 0.82;
        default:
            return 0.9;
    }
}

// All five kinds use the same three rows: mass carried through, a set outlet pressure, and an
// outlet enthalpy from the isentropic change at the inlet's entropy. The kind selects fallbacks,
// the direction of the efficiency and whether work or velocity is reported.
class FlowMachineModel final : public ComponentModel {
  public:
    int row_count(const Unit&) const override { return 3; }

    std::vector<RowSpec> describe_rows(const Unit& u) const override {
        const ComponentParams& p = u.params;
        return {
            mass_row(u),
            outlet_row(
                u, Quantity::Pressure,
                "outlet pressure " + param_text(p, ParamKey::P_out_kPa, fallback_P(u.kind), "kPa")),
            outlet_row(u, Quantity::Enthalpy,
                       "isentropic efficiency " +
                           param_text(p, ParamKey::eta_isentropic, fallback_eta(u.kind))),
        };
    }

    void residuals(const Unit& u, const FluidBackend& backend, States x, double* r) const override {
        const int i = u.in[0], o = u.out[0];
        const double hi = x.H(i), mi = x.M(i);
        // The inlet state stays in a named local because st_in is a reference obtained from it and
        // is read further down.
        const InletState inlet(backend, x.P(i), hi);
        const ThermoState& st_in = inlet.get();
        const ComponentParams& p = u.params;
        const double Pset = std::max(p.num(ParamKey::P_out_kPa, fallback_P(u.kind)), P_FLOOR_KPA);
        // The lower bound matters for compression, which divides by eta; the upper one stops a
        // machine from doing better than the isentropic ideal.
        const double eta =
            clamp(p.num(ParamKey::eta_isentropic, fallback_eta(u.kind)), 0.0001, 1.0);
        const double hs = backend.h_ps(Pset, st_in.s_kJ_kgK);
        // Losses leave the outlet enthalpy above the ideal in both directions. A turbine with hi =
        // 3200, hs = 2200 and eta = 0.88 ends at 3200 - 880 = 2320; a compressor with hi = 400, hs
        // = 482 and eta = 0.82 ends at 400 + 100 = 500.
        const double ht = expands(u.kind) ? hi - eta * (hi - hs) : hi + (hs - hi) / eta;
        r[0] = (x.M(o) - mi) / m_scale(mi);
        r[1] = (x.P(o) - Pset) / p_scale(Pset);
        r[2] = (x.H(o) - ht) / h_scale(ht);
    }

    // The guess seeds the outlet pressure with a fallback of 100 kPa for every
    // kind, reads an expander's efficiency unclamped and a compressor's with a
    // floor only, and takes the inlet entropy at the unfloored pressure.
    void seed(const Unit& u, const FluidBackend&, GuessWriter& g) const override {
        // Gives a pressure but no enthalpy or mass flow; propagate reads this pressure back as Po
        // and supplies the other two from the inlet.
        g.set(u.out[0], u.params.num(ParamKey::P_out_kPa, 100.0), {}, {});
    }

    void propagate(const Unit& u, const FluidBackend& b, GuessWriter& g) const override {
        const ComponentParams& p = u.params;
        const int i = u.in[0], o = u.out[0];
        const double Pi = g.P(i), hi = g.H(i), mi = g.M(i), Po = g.P(o);
        double ho;
        if (expands(u.kind)) {
            const double eta =
                p.num(ParamKey::eta_isentropic, u.kind == Kind::Turbine ? 0.88 : 0.9);
            const double hs = b.h_ps(Po, b.state_ph(Pi, hi).s_kJ_kgK);
            ho = hi - eta * (hi - hs);
        } else {
            const double eta = std::max(0.0001, p.num(ParamKey::eta_isentropic, 0.82));
            const double hs = b.h_ps(Po, b.state_ph(Pi, hi).s_kJ_kgK);
            ho = hi + (hs - hi) / eta;
        }
        g.set(o, Po, ho, mi);
    }

    void report(const Unit& u, const FluidBackend&, States x, ComponentResult& res) const override {
        const int i = u.in[0], o = u.out[0];
        res.pressure_drop_kPa = x.P(i) - x.P(o);
        switch (u.kind) {
            case Kind::Turbine:
                // Work delivered is positive and work consumed negative, as the cycle summary
                // expects: 10 kg/s from 3200 to 2320 kJ/kg gives 8800 kW, and a pump raising 2
                // kg/s by 100 kJ/kg gives -200 kW.
                res.work_kW = x.M(i) * (x.H(i) - x.H(o));
                break;
            case Kind::Pump:
            case Kind::Compressor:
                res.work_kW = -x.M(i) * (x.H(o) - x.H(i));
                break;
            default: {
                // Nozzles and diffusers report a velocity and no work. A nozzle drop of 45 kJ/kg
                // from rest gives sqrt(90000) = 300 m/s. A diffuser entered at 300 m/s with a rise
                // of 40 kJ/kg leaves at sqrt(90000 - 80000) = 100 m/s. The floor at zero avoids
                // NaN when the rise exceeds the inlet's kinetic energy.
                const double vin = u.params.num(ParamKey::inlet_velocity_m_s, 0.0);
                // Enthalpy drop to kinetic energy: kJ/kg to J/kg, times 2.
                res.velocity_out_m_s =
                    std::sqrt(std::max(0.0, vin * vin + 2000.0 * (x.H(i) - x.H(o))));
                break;
            }
        }
    }

    void check_inputs(const Unit& u, WarningSink& w) const override {
        // Both checks use the fallbacks and limits of residuals, so a warning fits the value the
        // solver works with.
        w.floored(ParamKey::P_out_kPa, fallback_P(u.kind), P_FLOOR_KPA);
        w.clamped(ParamKey::eta_isentropic, fallback_eta(u.kind), 0.0001, 1.0);
    }
};

}  // namespace

const ComponentModel& flow_machine_model() {
    static const FlowMachineModel model;
    return model;
}

}  // namespace orvane
