// Pipe and Bend: pressure lost to friction, fittings and elevation, with the
// hydraulics of hydraulics.h.

#include <algorithm>
#include <cmath>

#include "families/builtin.h"
#include "families/model.h"

namespace orvane {
namespace {

using namespace model_util;

// NaN marks a figure that has no value; as an empty optional it leaves the result field unset.
std::optional<double> present(double v) {
    return std::isnan(v) ? std::nullopt : std::optional<double>(v);
}

// The balance rows the pipe and the bend share; each says how much pressure
// it loses and what becomes of the enthalpy.
class HydraulicModel : public ComponentModel {
  public:
    int row_count(const Unit&) const override { return 3; }

    // The order here must match r[0] to r[2] in residuals, because a row is named by its position.
    std::vector<RowSpec> describe_rows(const Unit& u) const override {
        return {
            mass_row(u),
            outlet_row(u, Quantity::Pressure, drop_text(u)),
            outlet_row(u, Quantity::Enthalpy, enthalpy_text()),
        };
    }

    void residuals(const Unit& u, const FluidBackend& backend, States x, double* r) const override {
        const int i = u.in[0], o = u.out[0];
        const double Pi = x.P(i), hi = x.H(i), mi = x.M(i);
        const InletState inlet(backend, Pi, hi);
        // The result is unused; the call makes an inlet state that cannot be evaluated fail here,
        // whichever pressure model drop goes on to use.
        inlet.get();
        double ht;
        // drop also writes ht, which has no value before this call and is needed by the enthalpy
        // row.
        const double dp = drop(u, inlet, hi, mi, ht);
        r[0] = (x.M(o) - mi) / m_scale(mi);
        // With Pi = 500, dp = 10 and an outlet at 495 kPa, the row is (495 - 490) / 1000 = 0.005;
        // it reaches zero when the outlet sits at 490.
        r[1] = (x.P(o) - (Pi - dp)) / p_scale(Pi);
        r[2] = (x.H(o) - ht) / h_scale(ht);
    }

    // The guess keeps the enthalpy.
    void propagate(const Unit& u, const FluidBackend& b, GuessWriter& g) const override {
        const int i = u.in[0], o = u.out[0];
        const double Pi = g.P(i), hi = g.H(i), mi = g.M(i);
        const InletState inlet(b, Pi, hi);
        // A drop larger than the inlet pressure still gives a positive guess: 8 kPa less 10
        // becomes 0.05. With the floor as first argument, a NaN drop also yields the floor,
        // whereas set alone would skip the entry.
        g.set(o, std::max(P_FLOOR_KPA, Pi - guess_drop(u, inlet, mi)), hi, mi);
    }

  protected:
    virtual std::string drop_text(const Unit& u) const = 0;
    virtual std::string enthalpy_text() const = 0;
    // The pressure drop at the trial inlet state; sets the outlet enthalpy target.
    virtual double drop(const Unit& u, const InletState& inlet, double hi, double mi,
                        double& ht) const = 0;
    virtual double guess_drop(const Unit& u, const InletState& inlet, double mi) const = 0;
};

// Both pressure models go through pipe_drop in the equations; this class adds the heat loss and
// the elevation term to the enthalpy. The floors applied in drop, the warnings in check_inputs and
// the figures in report have to stay in step.
class PipeModel final : public HydraulicModel {
  public:
    void report(const Unit& u, const FluidBackend& backend, States x,
                ComponentResult& res) const override {
        const ComponentParams& p = u.params;
        const int i = u.in[0], o = u.out[0];
        // Taken from the solved states, so it is the net change, and it is negative where the
        // outlet pressure is the higher one.
        res.pressure_drop_kPa = x.P(i) - x.P(o);
        // Not caught: the residuals have already reported an inlet state that
        // cannot be evaluated, and the solve ends with the error.
        const PipeDrop d = pipe_drop(InletState(backend, x.P(i), x.H(i)), x.M(i), p);
        res.reynolds = present(d.reynolds);
        res.friction_factor = present(d.friction_factor);
        const double K =
            p.num_or_zero(ParamKey::minor_loss_K, u.type->fallback(ParamKey::minor_loss_K));
        if (K > 0.0)
            res.minor_loss_K = K;
        // Same floor as in drop, so the reported heat matches the energy row. Heat leaving the
        // fluid is negative: a stored 5 kW is reported as -5, and a stored -5 is raised to 0 and
        // not reported.
        const double qloss =
            std::max(u.lower(ParamKey::heat_loss_kW), u.num(ParamKey::heat_loss_kW));
        if (qloss > 0.0)
            res.heat_kW = -qloss;
    }

    void check_inputs(const Unit& u, WarningSink& w) const override {
        // Heat loss enters the energy row under both pressure models, so it is checked outside the
        // branch.
        w.bounded(ParamKey::heat_loss_kW);
        if (u.params.darcy_weisbach) {
            w.bounded(ParamKey::diameter_m);
            w.bounded(ParamKey::length_m);
            w.bounded(ParamKey::roughness_m);
            w.bounded(ParamKey::minor_loss_K);
            w.ignored(ParamKey::pressure_drop_kPa, "Darcy-Weisbach");
        } else {
            w.bounded(ParamKey::pressure_drop_kPa);
            for (ParamKey key : {ParamKey::length_m, ParamKey::diameter_m, ParamKey::roughness_m,
                                 ParamKey::minor_loss_K})
                w.ignored(key, "Specified");
        }
    }

  protected:
    std::string drop_text(const Unit& u) const override {
        if (u.params.darcy_weisbach)
            return "Darcy-Weisbach pressure drop";
        return "pressure drop " + param_text(u, ParamKey::pressure_drop_kPa, "kPa");
    }
    std::string enthalpy_text() const override { return "energy balance"; }

    // The enthalpy target subtracts heat loss per unit of flow and the potential energy gained.
    // With hi = 500, qloss = 20 kW, mi = 2 kg/s and dz = 50 m, that is about 500 - 10 - 0.49 =
    // 489.51 kJ/kg. Taking |mi| makes a loss lower the enthalpy for a reversed trial flow too, and
    // the 1e-08 floor avoids dividing by zero.
    double drop(const Unit& u, const InletState& inlet, double hi, double mi,
                double& ht) const override {
        const double dp = pipe_drop(inlet, mi, u.params).dp_kPa;
        const double qloss =
            std::max(u.lower(ParamKey::heat_loss_kW), u.num(ParamKey::heat_loss_kW));
        const double dz = u.params.num_or_zero(ParamKey::elevation_change_m,
                                               u.type->fallback(ParamKey::elevation_change_m));
        // Potential energy in kJ/kg: a riser lowers the outlet enthalpy.
        ht = hi - qloss / std::max(std::abs(mi), 1e-08) - G_M_S2 * dz / 1000.0;
        return dp;
    }

    // A "Specified" pipe's drop is read unfloored and without its elevation head.
    double guess_drop(const Unit& u, const InletState& inlet, double mi) const override {
        // The Specified branch does not touch the inlet state; a stored text that is no number
        // throws ParameterError from guess_num.
        return u.params.darcy_weisbach ? pipe_drop(inlet, mi, u.params).dp_kPa
                                       : u.guess_num(ParamKey::pressure_drop_kPa);
    }
};

class BendModel final : public HydraulicModel {
  public:
    void report(const Unit& u, const FluidBackend& backend, States x,
                ComponentResult& res) const override {
        const int i = u.in[0], o = u.out[0];
        res.pressure_drop_kPa = x.P(i) - x.P(o);
        // A failure here leaves these three figures unset while the pressure drop above is kept;
        // the pipe's report lets the same kind of error through.
        try {
            const BendCoefficient k = bend_K(InletState(backend, x.P(i), x.H(i)), x.M(i), u.params);
            res.minor_loss_K = present(k.K);
            res.reynolds = present(k.reynolds);
            res.friction_factor = present(k.friction_factor);
        } catch (const std::exception&) {
        }
    }

    void check_inputs(const Unit& u, WarningSink& w) const override {
        // The bore matters in both loss models, since K acts on a velocity head that depends on
        // the flow area.
        w.bounded(ParamKey::diameter_m);
        if (u.params.computed_bend) {
            w.bounded(ParamKey::roughness_m);
            w.bounded(ParamKey::angle_deg);
            w.ignored(ParamKey::minor_loss_K, "Computed from geometry");
        } else {
            w.bounded(ParamKey::minor_loss_K);
            w.ignored(ParamKey::roughness_m, "Specified K");
            w.ignored(ParamKey::angle_deg, "Specified K");
        }
    }

  protected:
    std::string drop_text(const Unit&) const override { return "minor-loss pressure drop"; }
    std::string enthalpy_text() const override { return "constant enthalpy"; }

    double drop(const Unit& u, const InletState& inlet, double hi, double mi,
                double& ht) const override {
        // No heat or elevation term exists for a bend, so the enthalpy row asks for the inlet
        // value.
        ht = hi;
        return bend_drop(inlet, mi, u.params);
    }

    double guess_drop(const Unit& u, const InletState& inlet, double mi) const override {
        // Same call as in drop, so in both loss models the guess starts from the drop the
        // equations use at that state.
        return bend_drop(inlet, mi, u.params);
    }
};

}  // namespace

// The fallbacks of the hydraulic fields are those hydraulics.h reads.
FamilyDescriptor pipe_family() {
    // Static because the descriptor stores a pointer to it and is returned by value.
    static const PipeModel model;
    KindDescriptor k;
    k.kind = Kind::Pipe;
    // The heat-loss floor set here is what u.lower returns in drop and report, so changing it
    // changes the equations and not just the warnings.
    k.spec = make_spec(
        "Pipe", "Transport", 1, 1,
        {C("pressure_model", "Pressure-loss model", {"Specified", "Darcy-Weisbach"}),
         F("pressure_drop_kPa", "Specified pressure drop", "kPa")
             .falls_back_to(0.0)
             .floored_at(0.0),
         F("length_m", "Physical length", "m").falls_back_to(0.0).floored_at(0.0),
         F("diameter_m", "Inside diameter", "m").floored_at(1e-05),
         F("roughness_m", "Absolute roughness", "m").falls_back_to(0.0).floored_at(0.0),
         F("minor_loss_K", "Minor-loss coefficient ΣK").floored_at(0.0),
         F("heat_loss_kW", "Heat loss", "kW").floored_at(0.0),
         F("elevation_change_m", "Elevation change Δz (outlet − inlet)", "m",
           "Positive when the outlet is higher than the inlet. Adds the static head ρ·g·Δz to the "
           "pressure balance (a riser loses pressure, a downcomer recovers it) and the "
           "potential-energy term g·Δz to the energy balance. Applied in both pressure-loss "
           "models."),
         boundary_temperature()},
        {std::string("Specified"), 10.0, 10.0, 0.05, 4.5e-05, 0.0, 0.0, 0.0},
        "Pipe with independent physical length, diameter, roughness, bends/minor losses, heat "
        "loss, and elevation change. Canvas length is only schematic.");
    k.model = &model;
    k.path = ProcessPath::Isobaric;
    k.symbol = Symbol::Pipe;
    return {"Pipe", {k}};
}

FamilyDescriptor bend_family() {
    static const BendModel model;
    KindDescriptor k;
    k.kind = Kind::Bend;
    // The loss_model texts must equal the literal that ComponentParams compares with; renaming
    // "Computed from geometry" here alone would leave computed_bend false.
    k.spec = make_spec(
        "Bend", "Transport", 1, 1,
        {C("loss_model", "Loss model", {"Specified K", "Computed from geometry"},
           "Specified K imposes the coefficient directly. Computed from geometry derives K from "
           "the bend angle, diameter, roughness, and the flow's own Reynolds number using the "
           "Crane equivalent-length method (K = f * Le/D)."),
         F("minor_loss_K", "Minor-loss coefficient K", "", "Used in Specified K mode.")
             .falls_back_to(0.0)
             .floored_at(0.0),
         F("angle_deg", "Bend angle", "deg",
           "Used in Computed mode. 45/90/180 map to Le/D = 16/30/50 (Crane TP-410 standard "
           "elbows); other angles interpolate.")
             .clamped_to(0.0, 180.0),
         F("diameter_m", "Inside diameter", "m").floored_at(1e-05),
         F("roughness_m", "Absolute roughness", "m",
           "Used in Computed mode for the friction factor.")
             .falls_back_to(0.0)
             .floored_at(0.0)},
        {std::string("Specified K"), 0.3, 90.0, 0.05, 4.5e-05},
        "Adiabatic fitting representing a physical elbow or turn. Applies a minor-loss pressure "
        "drop K*rho*V^2/2 at the connection's mass flow; an ordinary schematic corner alone adds "
        "no loss. K can be imposed directly or computed from the bend's geometry and "
        "roughness.");
    k.model = &model;
    k.path = ProcessPath::Isobaric;
    k.symbol = Symbol::Bend;
    return {"Bend", {k}};
}

}  // namespace orvane
