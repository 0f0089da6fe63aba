// Mixer and Splitter: two streams joined into one, or one divided in two.

#include <algorithm>
#include <cmath>

#include "families/builtin.h"
#include "families/model.h"

namespace orvane {
namespace {

using namespace model_util;

// Joins two inlets into one outlet with three equations, for the outlet's flow, pressure and
// enthalpy. The inlets are treated alike, so swapping them changes nothing.
class MixerModel final : public ComponentModel {
  public:
    int row_count(const Unit&) const override { return 3; }

    std::vector<RowSpec> describe_rows(const Unit& u) const override {
        const std::string dp = param_text(u, ParamKey::pressure_drop_kPa, "kPa");
        return {
            outlet_row(u, Quantity::MassFlow, "mass balance"),
            outlet_row(u, Quantity::Pressure,
                       "outlet pressure (the lower inlet pressure less " + dp + ")"),
            outlet_row(u, Quantity::Enthalpy, "energy balance"),
        };
    }

    void residuals(const Unit& u, const FluidBackend&, States x, double* r) const override {
        const int a = u.in[0], b = u.in[1], o = u.out[0];
        const double dp =
            std::max(u.lower(ParamKey::pressure_drop_kPa), u.num(ParamKey::pressure_drop_kPa));
        // Inlets at 500 and 300 kPa with a loss of 10 give an outlet target of 290 kPa. The
        // higher-pressure inlet is not constrained by this unit.
        const double Pt = std::min(x.P(a), x.P(b)) - dp;
        r[0] = (x.M(o) - x.M(a) - x.M(b)) / m_scale(x.M(o));
        // The scale uses the target, which can approach zero or go below it when the loss is as
        // large as the lower inlet pressure.
        r[1] = (x.P(o) - Pt) / p_scale(Pt);
        // Energy-flow balance in kW.
        r[2] = (x.H(o) * x.M(o) - x.H(a) * x.M(a) - x.H(b) * x.M(b)) /
               std::max(std::abs(x.H(o) * x.M(o)), 1000.0);
    }

    // The guess reads the drop unfloored.
    void propagate(const Unit& u, const FluidBackend&, GuessWriter& g) const override {
        const int a = u.in[0], c = u.in[1];
        const double m = g.M(a) + g.M(c);
        const double Pm = std::min(g.P(a), g.P(c)) - u.guess_num(ParamKey::pressure_drop_kPa);
        // The outlet enthalpy is the flow-weighted mean: 1 kg/s at 400 and 3 kg/s at 800 kJ/kg
        // give 2800 / 4 = 700. Both inlets need their guesses before this runs.
        const double hm = (g.H(a) * g.M(a) + g.H(c) * g.M(c)) / std::max(m, 1e-08);
        g.set(u.out[0], Pm, hm, m);
    }

    void check_inputs(const Unit&, WarningSink& w) const override {
        w.bounded(ParamKey::pressure_drop_kPa);
    }
};

// Divides one stream into two outlets that share the inlet enthalpy and the same pressure drop.
// The six rows come in pairs, outlet 1 before outlet 2, and r must follow the order of
// describe_rows.
class SplitterModel final : public ComponentModel {
  public:
    int row_count(const Unit&) const override { return 6; }

    std::vector<RowSpec> describe_rows(const Unit& u) const override {
        const std::string dp = param_text(u, ParamKey::pressure_drop_kPa, "kPa");
        const std::string f = param_text(u, ParamKey::split_fraction);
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
        const int i = u.in[0], a = u.out[0], b = u.out[1];
        // The fraction is held to the field's range of 0 to 1, so neither outlet is asked for a
        // flow opposite to the inlet's.
        const double f = clamp(u.num(ParamKey::split_fraction), u.lower(ParamKey::split_fraction),
                               u.upper(ParamKey::split_fraction));
        const double dp =
            std::max(u.lower(ParamKey::pressure_drop_kPa), u.num(ParamKey::pressure_drop_kPa));
        // A fraction of 0.3 on 10 kg/s asks for 3 and 7 kg/s. The shares add up to the inlet flow,
        // so mass is conserved without a balance row of its own, which would be redundant.
        r[0] = (x.M(a) - f * x.M(i)) / m_scale(x.M(i));
        r[1] = (x.M(b) - (1.0 - f) * x.M(i)) / m_scale(x.M(i));
        r[2] = (x.P(a) - (x.P(i) - dp)) / p_scale(x.P(i));
        r[3] = (x.P(b) - (x.P(i) - dp)) / p_scale(x.P(i));
        r[4] = (x.H(a) - x.H(i)) / h_scale(x.H(i));
        r[5] = (x.H(b) - x.H(i)) / h_scale(x.H(i));
    }

    // The guess reads the fraction and the drop unclamped.
    void propagate(const Unit& u, const FluidBackend&, GuessWriter& g) const override {
        // The pressures, enthalpy and flow are read from the inlet once, then written to both
        // outlets, so the guess meets the split equations when the inputs lie within their bounds.
        const int i = u.in[0];
        const double f = u.guess_num(ParamKey::split_fraction);
        const double dp = u.guess_num(ParamKey::pressure_drop_kPa);
        const double Pi = g.P(i), hi = g.H(i), mi = g.M(i);
        g.set(u.out[0], Pi - dp, hi, f * mi);
        g.set(u.out[1], Pi - dp, hi, (1.0 - f) * mi);
    }

    void report(const Unit& u, const FluidBackend&, States x, ComponentResult& res) const override {
        // Reading outlet 1 is enough, as rows 2 and 3 impose the same drop on both outlets.
        res.pressure_drop_kPa = x.P(u.in[0]) - x.P(u.out[0]);
    }

    void check_inputs(const Unit&, WarningSink& w) const override {
        w.bounded(ParamKey::split_fraction);
        w.bounded(ParamKey::pressure_drop_kPa);
    }
};

KindDescriptor junction_kind(Kind kind, ComponentSpec spec, const ComponentModel& model,
                             Symbol symbol) {
    // Junctions pass ProcessPath::None, where the heat-transfer kinds pass an isobaric path.
    return describe_kind(kind, std::move(spec), &model, ProcessPath::None, symbol);
}

}  // namespace

FamilyDescriptor junction_family() {
    static const MixerModel mixer;
    static const SplitterModel splitter;
    return {
        "Junctions",
        {junction_kind(
             Kind::Mixer,
             make_spec("Mixer", "Junction", 2, 1,
                       {F("pressure_drop_kPa", "Outlet pressure loss", "kPa").floored_at(0.0)},
                       {0.0},
                       "Adiabatic two-inlet mixer with mass and energy "
                       "conservation."),
             mixer, Symbol::Mixer),
         junction_kind(
             Kind::Splitter,
             make_spec(
                 "Splitter", "Junction", 1, 2,
                 {F("split_fraction", "Flow fraction to outlet 1", "0–1").clamped_to(0.0, 1.0),
                  F("pressure_drop_kPa", "Outlet pressure loss", "kPa").floored_at(0.0)},
                 {0.5, 0.0}, "One-inlet, two-outlet splitter with specified mass-flow fraction."),
             splitter, Symbol::Splitter)}};
}

}  // namespace orvane
