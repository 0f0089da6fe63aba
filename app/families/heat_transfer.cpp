// Boiler, Evaporator and Heater (heat added), Condenser and Cooler (heat
// rejected), and the single-stream Heat Exchanger: heat exchanged with one
// stream, the outlet fixed by a temperature, a quality or a duty.

#include <algorithm>
#include <cmath>

#include "families/builtin.h"
#include "families/model.h"

namespace orvane {
namespace {

using namespace model_util;

// The rows, balance and figures the one-stream heat-transfer kinds share; each
// kind says how its outlet enthalpy follows from its outlet mode.
class OneStreamHeatModel : public ComponentModel {
  public:
    // The count has to match the rows listed by describe_rows and the entries of r filled by
    // residuals. A kind that adds an equation must extend the three methods together, as
    // HeatInputModel does.
    int row_count(const Unit&) const override { return 3; }

    // Rows come in the order residuals writes them: mass, pressure, enthalpy. Reordering one side
    // alone would attach a row's text to another equation.
    std::vector<RowSpec> describe_rows(const Unit& u) const override {
        return {
            mass_row(u),
            outlet_row(u, Quantity::Pressure,
                       "pressure drop " + param_text(u, ParamKey::pressure_drop_kPa, "kPa")),
            outlet_row(u, Quantity::Enthalpy, target_text(u)),
        };
    }

    // Each entry is a difference divided by a scale, so flows, pressures and enthalpies can be
    // compared in one solve. The caller must give r room for row_count(u) entries.
    void residuals(const Unit& u, const FluidBackend& backend, States x, double* r) const override {
        const int i = u.in[0], o = u.out[0];
        const double Pi = x.P(i), hi = x.H(i), mi = x.M(i), Po = x.P(o), ho = x.H(o);
        // The inlet state is evaluated first, whatever the kind.
        InletState(backend, Pi, hi).get();
        // A drop typed as -5 acts as the floor of 0 set in the field specs below. Since std::max
        // returns its first argument when the comparison is false, a NaN drop would also end up as
        // the floor.
        const double dp =
            std::max(u.lower(ParamKey::pressure_drop_kPa), u.num(ParamKey::pressure_drop_kPa));
        // The target is taken at the trial outlet pressure Po, not at Pi - dp, so in the
        // temperature and quality modes the enthalpy row depends on the outlet pressure unknown as
        // well.
        const double ht = target(u, backend, hi, mi, Po);
        r[0] = (x.M(o) - mi) / m_scale(mi);
        // With Pi = 1000, dp = 20 and a trial Po of 985, the numerator is 985 - 980 = 5 kPa. The
        // row reaches zero when the outlet sits exactly dp below the inlet.
        r[1] = (Po - (Pi - dp)) / p_scale(Pi);
        r[2] = (ho - ht) / h_scale(ht);
    }

    // The guess reads the pressure drop unfloored.
    void propagate(const Unit& u, const FluidBackend& b, GuessWriter& g) const override {
        // The inlet's guess must already be in g, because the outlet is worked out from it.
        const int i = u.in[0], o = u.out[0];
        const double Pi = g.P(i), hi = g.H(i), mi = g.M(i);
        // With an inlet guess of 10 kPa and a drop of 20, the outlet becomes 0.05 kPa instead of
        // -10. The floor has to be applied here because guess_mode_target hands Po to the backend
        // as it is.
        const double Po = std::max(P_FLOOR_KPA, Pi - u.guess_num(ParamKey::pressure_drop_kPa));
        const double ho = guess_target(u, b, hi, mi, Po);
        // Arguments are evaluated before the call, so a guess_flow that also writes the inlet flow
        // has done so by the time the outlet is set.
        g.set(o, Po, ho, guess_flow(u, g, mi));
    }

    // Heat is taken from the solved states rather than from the duty input, so it is signed and
    // holds in every outlet mode: 2 kg/s rising from 500 to 3000 kJ/kg gives 5000 kW, and a cooled
    // stream gives a negative figure. For a heat input kind this is what the stream received,
    // after the efficiency.
    void report(const Unit& u, const FluidBackend&, States x, ComponentResult& res) const override {
        const int i = u.in[0], o = u.out[0];
        res.pressure_drop_kPa = x.P(i) - x.P(o);
        res.heat_kW = x.M(i) * (x.H(o) - x.H(i));
    }

    void check_inputs(const Unit& u, WarningSink& w) const override {
        w.bounded(ParamKey::pressure_drop_kPa);
        check_mode_inputs(u, w);
    }

  protected:
    // "outlet temperature 300 °C", as the diagnosis names the enthalpy row.
    virtual std::string target_text(const Unit& u) const = 0;
    // The outlet enthalpy the residuals ask for at the trial outlet pressure.
    virtual double target(const Unit& u, const FluidBackend& backend, double hi, double mi,
                          double Po) const = 0;
    // The outlet enthalpy of the guess; an unrecognised mode text means Duty
    // here but Temperature in the residuals.
    virtual double guess_target(const Unit& u, const FluidBackend& b, double hi, double mi,
                                double Po) const = 0;
    // The flow the guess carries through; a fixed flow overrides the inlet's.
    virtual double guess_flow(const Unit&, GuessWriter&, double mi) const { return mi; }
    // This default serves kinds whose inputs belong to one of the three outlet modes.
    // HeatInputModel adds its efficiency to it, and SingleStreamExchangerModel replaces it.
    virtual void check_mode_inputs(const Unit& u, WarningSink& w) const {
        warn_unread_outlet_inputs(u.params, w);
    }

    // The row text of the three outlet modes; the kind names its duty.
    static std::string mode_text(const Unit& u, const char* duty_words) {
        // Temperature is the default branch, in step with mode_target, so the row text names the
        // same constraint that the residual applies.
        switch (u.params.outlet_mode) {
            case OutletMode::Duty:
                return std::string(duty_words) + " " + param_text(u, ParamKey::duty_kW, "kW");
            case OutletMode::Quality:
                return "outlet quality " + param_text(u, ParamKey::outlet_quality);
            default:
                return "outlet temperature " + param_text(u, ParamKey::T_out_C, "°C");
        }
    }
    // The residuals' target: the quality or temperature at the floored trial
    // outlet pressure, or the kind's duty target.
    static double mode_target(const Unit& u, const FluidBackend& backend, double Po,
                              double duty_target, double quality, double T_out) {
        // The caller has already computed duty_target by value, even when another mode is chosen,
        // so that arithmetic must be harmless in every mode. The backend is called only for
        // quality and temperature, with the pressure floored because a trial Po can be out of
        // range.
        if (u.params.outlet_mode == OutletMode::Duty)
            return duty_target;
        if (u.params.outlet_mode == OutletMode::Quality)
            return backend.h_px(floored_p(Po), quality);
        return backend.h_pt(floored_p(Po), T_out);
    }
    // The guess's target reads only what its mode uses.
    template <class DutyTarget>
    static double guess_mode_target(const Unit& u, const FluidBackend& b, double Po,
                                    DutyTarget duty_target) {
        // The duty target comes as a callable so that the duty, and for heat input the efficiency,
        // are read only in Duty mode. Po must arrive already floored, which propagate does.
        if (u.params.outlet_mode == OutletMode::Temperature)
            return b.h_pt(Po, u.guess_num(ParamKey::T_out_C));
        if (u.params.outlet_mode == OutletMode::Quality)
            return b.h_px(Po, u.guess_num(ParamKey::outlet_quality));
        return duty_target();
    }
};

// Heat added: the stream receives the efficiency times the heat input, and a
// fixed mass flow may add a fourth equation.
class HeatInputModel final : public OneStreamHeatModel {
  public:
    // A positive fixed flow adds an equation to the system, while zero or a negative value leaves
    // the flow to the rest of the network. The size of the system can therefore change with this
    // one input.
    int row_count(const Unit& u) const override { return fixed_mass_flow(u) > 0.0 ? 4 : 3; }

    std::vector<RowSpec> describe_rows(const Unit& u) const override {
        std::vector<RowSpec> rows = OneStreamHeatModel::describe_rows(u);
        // The extra row goes last so that rows 0 to 2 keep the positions the base class gives
        // them. The port {false, 0} is the first inlet, the stream whose flow r[3] compares.
        if (row_count(u) == 4)
            rows.push_back(
                {owner(u) + " fixed mass flow " + param_text(u, ParamKey::mass_flow_kg_s, "kg/s"),
                 {false, 0},
                 Quantity::MassFlow});
        return rows;
    }

    // Row 3 exists only when a flow is fixed, so its index alone identifies it and the unit need
    // not be consulted.
    bool optional_row(const Unit&, int row) const override { return row == 3; }

    // The base class fills r[0] to r[2] first. The test for r[3] must stay the same as the one in
    // row_count, or the method would write past the rows announced or leave one unset.
    void residuals(const Unit& u, const FluidBackend& backend, States x, double* r) const override {
        OneStreamHeatModel::residuals(u, backend, x, r);
        const double mset = fixed_mass_flow(u);
        if (mset > 0.0)
            r[3] = (x.M(u.in[0]) - mset) / m_scale(mset);
    }

  protected:
    std::string target_text(const Unit& u) const override { return mode_text(u, "heat input"); }

    double target(const Unit& u, const FluidBackend& backend, double hi, double mi,
                  double Po) const override {
        // The floor of 1e-06 comes from the field spec. There is no upper cap here, so an
        // efficiency of 1.2 is used as typed.
        const double eta = std::max(u.num(ParamKey::efficiency), u.lower(ParamKey::efficiency));
        const double Q = u.num(ParamKey::duty_kW);
        const double quality = u.num(ParamKey::outlet_quality);
        const double T_out = u.num(ParamKey::T_out_C);
        // With hi = 500, an efficiency of 0.8, a duty of 1000 kW and 2 kg/s, the target is 500 +
        // 800 / 2 = 900 kJ/kg. The absolute value keeps a positive duty heating the stream when a
        // trial flow turns negative, and the 1e-08 prevents a division by zero.
        return mode_target(u, backend, Po, hi + eta * Q / std::max(std::abs(mi), 1e-08), quality,
                           T_out);
    }

    // The efficiency is read unclamped.
    double guess_target(const Unit& u, const FluidBackend& b, double hi, double mi,
                        double Po) const override {
        // Capturing by reference is fine because guess_mode_target runs the lambda before it
        // returns and does not keep it.
        return guess_mode_target(u, b, Po, [&] {
            return hi + u.guess_num(ParamKey::efficiency) * u.guess_num(ParamKey::duty_kW) /
                            std::max(mi, 1e-08);
        });
    }

    // Besides returning the flow for the outlet, this writes the fixed flow to the inlet, so both
    // ends of the unit start from the same figure and r[3] starts near zero.
    double guess_flow(const Unit& u, GuessWriter& g, double mi) const override {
        const double mset = fixed_mass_flow(u);
        // Written as a negated comparison, the test treats NaN as not fixed, which agrees with the
        // > 0.0 tests in row_count and residuals.
        if (!(mset > 0.0))
            return mi;
        // The empty braces pass no pressure or enthalpy, so this call supplies just the flow.
        g.set(u.in[0], {}, {}, mset);
        return mset;
    }

    // The efficiency only scales a duty; samples carry a plant figure there
    // whatever the mode, so it is not reported as unread.
    void check_mode_inputs(const Unit& u, WarningSink& w) const override {
        if (u.params.outlet_mode == OutletMode::Duty)
            w.bounded(ParamKey::efficiency);
        else
            w.unread(ParamKey::efficiency,
                     u.params.outlet_mode == OutletMode::Quality ? "Quality" : "Temperature");
        warn_unread_outlet_inputs(u.params, w);
    }

  private:
    // Empty text counts as "not fixed".
    static double fixed_mass_flow(const Unit& u) {
        // Row count, residuals and guess all decide through this value, which keeps them agreed on
        // whether the fourth equation exists.
        return u.params.num_or_zero(ParamKey::mass_flow_kg_s,
                                    u.type->fallback(ParamKey::mass_flow_kg_s));
    }
};

// Heat rejected: a positive duty removes heat.
class HeatRejectionModel final : public OneStreamHeatModel {
  protected:
    std::string target_text(const Unit& u) const override { return mode_text(u, "heat rejected"); }

    // The duty is subtracted and no efficiency applies: with hi = 2600, a duty of 4000 kW and 2
    // kg/s, the target is 2600 - 2000 = 600 kJ/kg. A negative duty would therefore add heat.
    double target(const Unit& u, const FluidBackend& backend, double hi, double mi,
                  double Po) const override {
        const double Q = u.num(ParamKey::duty_kW);
        const double quality = u.num(ParamKey::outlet_quality);
        const double T_out = u.num(ParamKey::T_out_C);
        return mode_target(u, backend, Po, hi - Q / std::max(std::abs(mi), 1e-08), quality, T_out);
    }

    double guess_target(const Unit& u, const FluidBackend& b, double hi, double mi,
                        double Po) const override {
        // The sign must match the one in target, or the solve would start from a heated outlet for
        // a unit that cools.
        return guess_mode_target(
            u, b, Po, [&] { return hi - u.guess_num(ParamKey::duty_kW) / std::max(mi, 1e-08); });
    }
};

// The single-stream exchanger: a signed duty (positive adds heat) or an outlet
// temperature; it has no quality mode.
class SingleStreamExchangerModel final : public OneStreamHeatModel {
  protected:
    // The wording is chosen here rather than through mode_text, because that would also offer a
    // quality text this kind has no input for.
    std::string target_text(const Unit& u) const override {
        if (u.params.outlet_mode == OutletMode::Duty)
            return "heat transfer " + param_text(u, ParamKey::duty_kW, "kW");
        return "outlet temperature " + param_text(u, ParamKey::T_out_C, "°C");
    }

    double target(const Unit& u, const FluidBackend& backend, double hi, double mi,
                  double Po) const override {
        const double Q = u.num(ParamKey::duty_kW);
        const double T_out = u.num(ParamKey::T_out_C);
        // Only the chosen branch is evaluated, so Duty mode makes no property call. A duty of -500
        // kW at 2.5 kg/s takes an inlet of 800 kJ/kg down to 600.
        return u.params.outlet_mode == OutletMode::Duty ? hi + Q / std::max(std::abs(mi), 1e-08)
                                                        : backend.h_pt(floored_p(Po), T_out);
    }

    double guess_target(const Unit& u, const FluidBackend& b, double hi, double mi,
                        double Po) const override {
        return u.params.outlet_mode == OutletMode::Duty
                   ? hi + u.guess_num(ParamKey::duty_kW) / std::max(mi, 1e-08)
                   : b.h_pt(Po, u.guess_num(ParamKey::T_out_C));
    }

    // No equation of this model reads the effectiveness, so it is reported as ignored in both
    // modes, along with the input that belongs to the mode not chosen.
    void check_mode_inputs(const Unit& u, WarningSink& w) const override {
        const bool duty = u.params.outlet_mode == OutletMode::Duty;
        w.ignored(ParamKey::effectiveness, duty ? "Duty" : "Temperature");
        if (duty)
            w.ignored(ParamKey::T_out_C, "Duty");
        else
            w.ignored(ParamKey::duty_kW, "Temperature");
    }
};

// This list is built during static initialisation, in no fixed order relative to other source
// files, so the kind builders that copy it need to run after that stage.
const std::vector<std::string> OUTLET_MODES_3 = {"Temperature", "Duty", "Quality"};

}  // namespace

// The function sits outside the unnamed namespace to have external linkage, which is why that
// namespace closes above and opens again below.
FieldSpec boundary_temperature() {
    return F("boundary_T_C", "Boundary temperature", "°C",
             "Where the heat crosses the boundary, for the exergy analysis. Empty: heat added "
             "comes from fuel, heat removed goes to the surroundings.")
        .when_set();
}

namespace {

// Every heat-transfer kind draws an isobaric path and carries an outlet mode.
KindDescriptor heat_kind(Kind kind, ComponentSpec spec, const ComponentModel& model,
                         Symbol symbol) {
    // The descriptor is built from the model's address, so the model must outlive it. Callers pass
    // function-local statics for that reason.
    KindDescriptor k = describe_kind(kind, std::move(spec), &model, ProcessPath::Isobaric, symbol);
    k.hints.has_outlet_mode = true;
    // The role follows from the symbol: the condenser and the cooler both pass Symbol::Cooler and
    // become Dissipative, while the exchanger counts as Heating even when its duty is negative.
    // Changing a symbol here changes the exergy role too.
    k.exergy = symbol == Symbol::Cooler ? ExergyRole::Dissipative : ExergyRole::Heating;
    return k;
}

// Default values pair with the fields by position, so a field inserted in one list needs its value
// at the same place in the other. The trailing boundary temperature has no default value.
KindDescriptor heat_input_kind(Kind kind, std::string name, double t_out_c,
                               std::string description) {
    // One instance can serve the three kinds because the model has no data members and takes
    // everything from the Unit.
    static const HeatInputModel model;
    KindDescriptor k =
        heat_kind(kind,
                  make_spec(std::move(name), "Heat Transfer", 1, 1,
                            {F("pressure_drop_kPa", "Pressure drop", "kPa").floored_at(0.0),
                             C("outlet_mode", "Outlet constraint", OUTLET_MODES_3),
                             F("T_out_C", "Outlet temperature", "°C").falls_back_to(300.0),
                             F("duty_kW", "Heat input", "kW").falls_back_to(0.0),
                             F("outlet_quality", "Outlet quality", "0–1"),
                             F("efficiency", "Thermal efficiency", "0–1").floored_at(1e-06),
                             F("mass_flow_kg_s", "Optional fixed mass flow", "kg/s",
                               "Set to 0 to leave mass flow unconstrained."),
                             boundary_temperature()},
                            {0.0, std::string("Temperature"), t_out_c, 1000.0, 1.0, 1.0, 0.0},
                            std::move(description)),
                  model, Symbol::Heater);
    k.hints.adds_heat = true;
    return k;
}

// The mode argument sets the starting outlet constraint. With the default quality of 0.0, a
// condenser starting in Quality mode asks for h_px(Po, 0), the saturated liquid.
KindDescriptor heat_rejection_kind(Kind kind, std::string name, std::string mode,
                                   std::string description) {
    static const HeatRejectionModel model;
    return heat_kind(
        kind,
        make_spec(std::move(name), "Heat Transfer", 1, 1,
                  {F("pressure_drop_kPa", "Pressure drop", "kPa").floored_at(0.0),
                   C("outlet_mode", "Outlet constraint", OUTLET_MODES_3),
                   F("T_out_C", "Outlet temperature", "°C"),
                   F("duty_kW", "Heat rejected", "kW").falls_back_to(0.0),
                   F("outlet_quality", "Outlet quality", "0–1"), boundary_temperature(),
                   C("heat_use", "Rejected heat", {"Loss", "Product"},
                     "Product: the heat is delivered at the boundary temperature "
                     "(a heat pump's condenser).")
                       .when_set()},
                  {0.0, std::move(mode), 30.0, 1000.0, 0.0}, std::move(description)),
        model, Symbol::Cooler);
}

}  // namespace

FamilyDescriptor heat_input_family() {
    KindDescriptor boiler = heat_input_kind(
        Kind::Boiler, "Boiler", 500.0,
        "Adds heat to a stream. Can impose outlet temperature, heat duty, or vapor quality.");
    KindDescriptor evaporator = heat_input_kind(
        Kind::Evaporator, "Evaporator", 120.0,
        "Evaporates or superheats a stream using temperature, duty, or quality as the outlet "
        "constraint.");
    // This must come before the return, since the braced list copies the descriptors and a later
    // change would not reach the family.
    evaporator.summary.refrigeration_effect = true;
    KindDescriptor heater =
        heat_input_kind(Kind::Heater, "Heater", 300.0, "Generic single-stream heater.");
    return {"Heat input", {boiler, evaporator, heater}};
}

FamilyDescriptor heat_rejection_family() {
    return {"Heat rejection",
            {heat_rejection_kind(Kind::Condenser, "Condenser", "Quality",
                                 "Rejects heat and can impose a saturated-liquid outlet."),
             heat_rejection_kind(Kind::Cooler, "Cooler", "Temperature",
                                 "Generic single-stream cooler.")}};
}

// The mode list is written out with two choices instead of using OUTLET_MODES_3, because the model
// would treat Quality as a temperature. A new exchanger starts with a 10 kPa drop, unlike the
// other kinds here, which start at 0.
FamilyDescriptor single_stream_exchanger_family() {
    static const SingleStreamExchangerModel model;
    return {
        "Single-stream heat exchanger",
        {heat_kind(
            Kind::HeatExchanger,
            make_spec(
                "Heat Exchanger", "Heat Transfer", 1, 1,
                {F("pressure_drop_kPa", "Pressure drop", "kPa").falls_back_to(0.0).floored_at(0.0),
                 C("outlet_mode", "Outlet constraint", {"Temperature", "Duty"}),
                 F("T_out_C", "Outlet temperature", "°C"),
                 F("duty_kW", "Heat transfer (+ adds heat)", "kW").falls_back_to(0.0),
                 F("effectiveness", "Effectiveness", "0–1",
                   "Stored for design documentation; a second-stream model is not required "
                   "for the single-stream equation mode."),
                 boundary_temperature()},
                {10.0, std::string("Temperature"), 200.0, 1000.0, 0.85},
                "Single-stream heat-exchanger representation for architecture studies. Use "
                "duty or outlet temperature."),
            model, Symbol::Exchanger)}};
}

}  // namespace orvane
