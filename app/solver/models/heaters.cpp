// Boiler, Heater, Evaporator and Heat Exchanger: heat added to one stream,
// with the outlet fixed by a temperature, a quality or a duty.

#include <algorithm>
#include <cmath>

#include "solver/models/families.h"

namespace orvane {
namespace {

using namespace model_util;

// The exchanger is the exception among these kinds: it has no efficiency, no quality mode and no
// fixed mass flow.
bool is_exchanger(const Unit& u) {
    return u.kind == Kind::HeatExchanger;
}

// Heater-type components carry an optional fixed mass flow, which adds a fourth
// equation; empty text counts as "not fixed".
double fixed_mass_flow(const ComponentParams& p) {
    // Callers compare this with > 0.0, so zero and negative entries mean no fixed flow as well.
    return p.num_or_zero(ParamKey::mass_flow_kg_s, 0.0);
}

// These defaults are written out again in residuals and propagate; keep the three in step.
double fallback_T(const Unit& u) {
    return is_exchanger(u) ? 200.0 : 300.0;
}

// The rows carry the mass flow through, apply the pressure drop and hold the outlet enthalpy at
// the target of the outlet mode; a fixed mass flow adds a fourth. The guess follows the same steps
// from inlet to outlet to give the solver a start.
class HeaterModel final : public ComponentModel {
  public:
    int row_count(const Unit& u) const override {
        if (is_exchanger(u))
            return 3;
        // The number of equations depends on an input here, not just on the kind. residuals must
        // write r[3] under exactly this condition, and describe_rows asks this method for the same
        // reason.
        return fixed_mass_flow(u.params) > 0.0 ? 4 : 3;
    }

    std::vector<RowSpec> describe_rows(const Unit& u) const override {
        const ComponentParams& p = u.params;
        std::string target;
        // An exchanger set to Quality falls through to the temperature text, just as residuals
        // solves it.
        if (p.outlet_mode == OutletMode::Duty)
            target = (is_exchanger(u) ? "heat transfer " : "heat input ") +
                     param_text(p, ParamKey::duty_kW, 0.0, "kW");
        else if (p.outlet_mode == OutletMode::Quality && !is_exchanger(u))
            target = "outlet quality " + param_text(p, ParamKey::outlet_quality, 1.0);
        else
            target = "outlet temperature " + param_text(p, ParamKey::T_out_C, fallback_T(u), "°C");
        std::vector<RowSpec> rows = {
            mass_row(u),
            outlet_row(u, Quantity::Pressure,
                       "pressure drop " + param_text(p, ParamKey::pressure_drop_kPa, 0.0, "kPa")),
            outlet_row(u, Quantity::Enthalpy, target),
        };
        // This row pins the inlet flow, as r[3] does; the mass row then passes it on to the
        // outlet.
        if (row_count(u) == 4)
            rows.push_back({owner(u) + " fixed mass flow " +
                                param_text(p, ParamKey::mass_flow_kg_s, 0.0, "kg/s"),
                            {false, 0},
                            Quantity::MassFlow});
        return rows;
    }

    // Index 3 is the fixed mass flow, the one row a unit can do without; an exchanger has no such
    // index.
    bool optional_row(const Unit&, int row) const override { return row == 3; }

    void residuals(const Unit& u, const FluidBackend& backend, States x, double* r) const override {
        const int i = u.in[0], o = u.out[0];
        const double Pi = x.P(i), hi = x.H(i), mi = x.M(i), Po = x.P(o), ho = x.H(o);
        // The inlet state is evaluated first, whatever the kind.
        InletState(backend, Pi, hi).get();
        const ComponentParams& p = u.params;
        const double dp = std::max(0.0, p.num(ParamKey::pressure_drop_kPa, 0.0));
        double ht;
        if (is_exchanger(u)) {
            const double Q = p.num(ParamKey::duty_kW, 0.0);
            const double T_out = p.num(ParamKey::T_out_C, 200.0);
            // The duty goes to the stream in full here, with no efficiency applied. Any mode other
            // than Duty uses the outlet temperature.
            ht = p.outlet_mode == OutletMode::Duty ? hi + Q / std::max(std::abs(mi), 1e-08)
                                                   : backend.h_pt(floored_p(Po), T_out);
        } else {
            // The floor keeps a zero or negative efficiency from cancelling or reversing the duty;
            // there is no upper limit. With eta = 0.9, Q = 1000 kW, 0.5 kg/s and hi = 400 kJ/kg
            // the target is 400 + 1800 = 2200.
            const double eta = std::max(p.num(ParamKey::efficiency, 1.0), 1e-06);
            const double Q = p.num(ParamKey::duty_kW, 0.0);
            const double quality = p.num(ParamKey::outlet_quality, 1.0);
            const double T_out = p.num(ParamKey::T_out_C, 300.0);
            if (p.outlet_mode == OutletMode::Duty)
                // The stream receives eta times the heat input.
                ht = hi + eta * Q / std::max(std::abs(mi), 1e-08);
            else if (p.outlet_mode == OutletMode::Quality)
                ht = backend.h_px(floored_p(Po), quality);
            else
                ht = backend.h_pt(floored_p(Po), T_out);
        }
        r[0] = (x.M(o) - mi) / m_scale(mi);
        r[1] = (Po - (Pi - dp)) / p_scale(Pi);
        r[2] = (ho - ht) / h_scale(ht);
        if (!is_exchanger(u)) {
            // The entry is written just when row_count gives 4; without a fixed flow there is no
            // fourth row to fill.
            const double mset = fixed_mass_flow(p);
            if (mset > 0.0)
                r[3] = (mi - mset) / m_scale(mset);
        }
    }

    // The guess reads the pressure drop and the efficiency unclamped, and an
    // unrecognised mode text means Duty here but Temperature in the residuals.
    void propagate(const Unit& u, const FluidBackend& b, GuessWriter& g) const override {
        const ComponentParams& p = u.params;
        const int i = u.in[0], o = u.out[0];
        const double Pi = g.P(i), hi = g.H(i);
        double mi = g.M(i);
        // Limited from below because Po goes into the property calls of the temperature and
        // quality modes.
        const double Po = std::max(P_FLOOR_KPA, Pi - p.num(ParamKey::pressure_drop_kPa, 0.0));
        double ho;
        if (is_exchanger(u)) {
            ho = p.outlet_mode == OutletMode::Duty
                     ? hi + p.num(ParamKey::duty_kW, 0.0) / std::max(mi, 1e-08)
                     : b.h_pt(Po, p.num(ParamKey::T_out_C, 200.0));
        } else {
            if (p.outlet_mode == OutletMode::Temperature)
                ho = b.h_pt(Po, p.num(ParamKey::T_out_C, 300.0));
            else if (p.outlet_mode == OutletMode::Quality)
                ho = b.h_px(Po, p.num(ParamKey::outlet_quality, 1.0));
            else
                ho = hi + p.num(ParamKey::efficiency, 1.0) * p.num(ParamKey::duty_kW, 0.0) /
                              std::max(mi, 1e-08);
            const double mset = fixed_mass_flow(p);
            // A fixed flow replaces the guess on both sides: the inlet gets it here, with no new
            // pressure or enthalpy, and the outlet through mi. The start then already satisfies
            // the mass row and the fixed-flow row.
            if (mset > 0.0) {
                mi = mset;
                g.set(i, {}, {}, mset);
            }
        }
        g.set(o, Po, ho, mi);
    }

    void report(const Unit& u, const FluidBackend&, States x, ComponentResult& res) const override {
        const int i = u.in[0], o = u.out[0];
        res.pressure_drop_kPa = x.P(i) - x.P(o);
        // This is the heat the stream receives, positive when it warms. In Duty mode it is the
        // input after efficiency: 1000 kW at 0.9 reports 900 kW, and the summary counts that
        // figure as heat input.
        res.heat_kW = x.M(i) * (x.H(o) - x.H(i));
    }

    void check_inputs(const Unit& u, WarningSink& w) const override {
        const ComponentParams& p = u.params;
        w.floored(ParamKey::pressure_drop_kPa, 0.0, 0.0);
        if (is_exchanger(u)) {
            // No mode reads the effectiveness, so it is reported in both cases. Modes other than
            // Duty are labelled Temperature because that is how an exchanger solves them.
            w.ignored(ParamKey::effectiveness,
                      p.outlet_mode == OutletMode::Duty ? "Duty" : "Temperature");
            if (p.outlet_mode == OutletMode::Duty)
                w.ignored(ParamKey::T_out_C, "Duty");
            else
                w.ignored(ParamKey::duty_kW, "Temperature");
            // Leaves before the checks below, which concern the efficiency and quality inputs that
            // an exchanger does not use.
            return;
        }
        // The efficiency only scales a duty; samples carry a plant figure
        // there whatever the mode, so it is not reported as unread.
        if (p.outlet_mode == OutletMode::Duty)
            w.floored(ParamKey::efficiency, 1.0, 1e-06);
        warn_unread_outlet_inputs(p, w);
    }
};

}  // namespace

const ComponentModel& heater_model() {
    static const HeaterModel model;
    return model;
}

}  // namespace orvane
