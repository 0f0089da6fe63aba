// Mixer and Splitter: two streams joined into one, or one divided in two.

#include <algorithm>
#include <cmath>

#include "solver/models/families.h"

namespace orvane {
namespace {

using namespace model_util;

// Holds no fields of its own: each method works from the unit it is handed, so one instance can
// serve all mixers and splitters. The order of the rows in describe_rows must stay that of r[] in
// residuals, because the layout pairs the j-th description with the j-th row.
class JunctionModel final : public ComponentModel {
  public:
    // Three rows for each outlet: flow, pressure and enthalpy. residuals writes exactly this many
    // entries, so a new equation there needs a new count here.
    int row_count(const Unit& u) const override { return u.kind == Kind::Splitter ? 6 : 3; }

    std::vector<RowSpec> describe_rows(const Unit& u) const override {
        const ComponentParams& p = u.params;
        const std::string dp = param_text(p, ParamKey::pressure_drop_kPa, 0.0, "kPa");
        if (u.kind == Kind::Mixer)
            return {
                outlet_row(u, Quantity::MassFlow, "mass balance"),
                outlet_row(u, Quantity::Pressure,
                           "outlet pressure (the lower inlet pressure less " + dp + ")"),
                outlet_row(u, Quantity::Enthalpy, "energy balance"),
            };
        const std::string f = param_text(p, ParamKey::split_fraction, 0.5);
        const std::string who = owner(u);
        return {
            {who + " split fraction " + f + " (outlet 1)", {true, 0}, Quantity::MassFlow},
            {who + " split fraction " + f + " (outlet 2)", {true, 1}, Quantity::MassFlow},
            {who + " pressure drop " + dp + " (outlet 1)", {true, 0}, Quantity::Pressure},
            {who + " pressure drop " + dp + " (outlet 2)", {true, 1}, Quantity::Pressure},
            {who + " equal enthalpy (outlet 1)", {true, 0}, Quantity::Enthalpy},
            {who + " equal enthalpy (outlet 2)", {true, 1}, Quantity::Enthalpy},
        };
    }

    void residuals(const Unit& u, const FluidBackend&, States x, double* r) const override {
        const ComponentParams& p = u.params;
        if (u.kind == Kind::Mixer) {
            const int a = u.in[0], b = u.in[1], o = u.out[0];
            const double dp = std::max(0.0, p.num(ParamKey::pressure_drop_kPa, 0.0));
            // The lower inlet sets the mixing pressure: inlets at 500 and 480 kPa with a 10 kPa
            // drop give 470 kPa.
            const double Pt = std::min(x.P(a), x.P(b)) - dp;
            r[0] = (x.M(o) - x.M(a) - x.M(b)) / m_scale(x.M(o));
            r[1] = (x.P(o) - Pt) / p_scale(Pt);
            // Energy-flow balance in kW.
            r[2] = (x.H(o) * x.M(o) - x.H(a) * x.M(a) - x.H(b) * x.M(b)) /
                   std::max(std::abs(x.H(o) * x.M(o)), 1000.0);
            return;
        }
        const int i = u.in[0], a = u.out[0], b = u.out[1];
        const double f = clamp(p.num(ParamKey::split_fraction, 0.5), 0.0, 1.0);
        const double dp = std::max(0.0, p.num(ParamKey::pressure_drop_kPa, 0.0));
        // The shares f and 1 - f add up to one, so these two rows together also keep the mass
        // balance and no third flow row is needed. With f = 0.3 and 10 kg/s in, the outlets carry
        // 3 and 7 kg/s.
        r[0] = (x.M(a) - f * x.M(i)) / m_scale(x.M(i));
        r[1] = (x.M(b) - (1.0 - f) * x.M(i)) / m_scale(x.M(i));
        r[2] = (x.P(a) - (x.P(i) - dp)) / p_scale(x.P(i));
        r[3] = (x.P(b) - (x.P(i) - dp)) / p_scale(x.P(i));
        r[4] = (x.H(a) - x.H(i)) / h_scale(x.H(i));
        r[5] = (x.H(b) - x.H(i)) / h_scale(x.H(i));
    }

    // The guess reads the fraction and the drop unclamped.
    void propagate(const Unit& u, const FluidBackend&, GuessWriter& g) const override {
        const ComponentParams& p = u.params;
        if (u.kind == Kind::Mixer) {
            const int a = u.in[0], c = u.in[1];
            const double m = g.M(a) + g.M(c);
            const double Pm = std::min(g.P(a), g.P(c)) - p.num(ParamKey::pressure_drop_kPa, 0.0);
            // Flow-weighted mean: 2 kg/s at 400 kJ/kg and 3 kg/s at 500 kJ/kg give 460 kJ/kg. The
            // floor avoids a division by zero when both flows are zero.
            const double hm = (g.H(a) * g.M(a) + g.H(c) * g.M(c)) / std::max(m, 1e-08);
            g.set(u.out[0], Pm, hm, m);
            return;
        }
        const int i = u.in[0];
        const double f = p.num(ParamKey::split_fraction, 0.5);
        const double dp = p.num(ParamKey::pressure_drop_kPa, 0.0);
        const double Pi = g.P(i), hi = g.H(i), mi = g.M(i);
        // set() floors pressure and flow, so a fraction of 1.2 with 10 kg/s in starts outlet 2 at
        // 1e-08 kg/s and not at -2 kg/s.
        g.set(u.out[0], Pi - dp, hi, f * mi);
        g.set(u.out[1], Pi - dp, hi, (1.0 - f) * mi);
    }

    void report(const Unit& u, const FluidBackend&, States x, ComponentResult& res) const override {
        // One outlet is enough, since both pressure rows subtract the same drop from the inlet.
        if (u.kind == Kind::Splitter)
            res.pressure_drop_kPa = x.P(u.in[0]) - x.P(u.out[0]);
    }

    void check_inputs(const Unit& u, WarningSink& w) const override {
        // Fallbacks and limits must match those in residuals, or the warning would name a value
        // the equations did not use.
        if (u.kind == Kind::Splitter)
            w.clamped(ParamKey::split_fraction, 0.5, 0.0, 1.0);
        w.floored(ParamKey::pressure_drop_kPa, 0.0, 0.0);
    }
};

}  // namespace

const ComponentModel& junction_model() {
    static const JunctionModel model;
    return model;
}

}  // namespace orvane
