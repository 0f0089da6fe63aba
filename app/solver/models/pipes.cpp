// Pipe and Bend: pressure lost to friction, fittings and elevation, with the
// hydraulics of hydraulics.h.

#include <algorithm>
#include <cmath>
#include <limits>

#include "solver/models/families.h"

namespace orvane {
namespace {

using namespace model_util;

// NaN in the bend and pipe results marks a number that is not available; the report shows it as an
// empty optional.
std::optional<double> present(double v) {
    return std::isnan(v) ? std::nullopt : std::optional<double>(v);
}

// Rows run mass, pressure, enthalpy in both describe_rows and residuals, and the two must stay in
// step. A bend differs from a pipe in its source of pressure loss and in keeping the enthalpy
// constant.
class PipeModel final : public ComponentModel {
  public:
    int row_count(const Unit&) const override { return 3; }

    std::vector<RowSpec> describe_rows(const Unit& u) const override {
        const ComponentParams& p = u.params;
        std::string drop;
        if (u.kind == Kind::Bend)
            drop = "minor-loss pressure drop";
        else if (p.darcy_weisbach)
            drop = "Darcy-Weisbach pressure drop";
        else
            drop = "pressure drop " + param_text(p, ParamKey::pressure_drop_kPa, 0.0, "kPa");
        return {
            mass_row(u),
            outlet_row(u, Quantity::Pressure, drop),
            outlet_row(u, Quantity::Enthalpy,
                       u.kind == Kind::Bend ? "constant enthalpy" : "energy balance"),
        };
    }

    void residuals(const Unit& u, const FluidBackend& backend, States x, double* r) const override {
        const int i = u.in[0], o = u.out[0];
        const double Pi = x.P(i), hi = x.H(i), mi = x.M(i);
        const InletState inlet(backend, Pi, hi);
        // The result is dropped on purpose: the call makes an inlet state that cannot be evaluated
        // fail here, even for a pipe whose drop is simply entered. report() counts on this having
        // happened first.
        inlet.get();
        const ComponentParams& p = u.params;
        double dp, ht;
        if (u.kind == Kind::Bend) {
            dp = bend_drop(inlet, mi, p);
            ht = hi;
        } else {
            dp = pipe_drop(inlet, mi, p).dp_kPa;
            // With 50 kW lost at 2 kg/s and a rise of 100 m, an inlet at 3000 kJ/kg leaves at 3000
            // - 25 - 0.98, about 2974 kJ/kg. The absolute flow makes a loss lower the enthalpy
            // even while the solver tries a negative flow, and its floor avoids a division by
            // zero.
            const double qloss = std::max(0.0, p.num(ParamKey::heat_loss_kW, 0.0));
            const double dz = p.num_or_zero(ParamKey::elevation_change_m, 0.0);
            // Potential energy in kJ/kg: a riser lowers the outlet enthalpy.
            ht = hi - qloss / std::max(std::abs(mi), 1e-08) - G_M_S2 * dz / 1000.0;
        }
        r[0] = (x.M(o) - mi) / m_scale(mi);
        r[1] = (x.P(o) - (Pi - dp)) / p_scale(Pi);
        r[2] = (x.H(o) - ht) / h_scale(ht);
    }

    // The guess keeps the enthalpy and takes a "Specified" pipe's drop
    // unfloored and without its elevation head.
    void propagate(const Unit& u, const FluidBackend& b, GuessWriter& g) const override {
        const ComponentParams& p = u.params;
        const int i = u.in[0], o = u.out[0];
        const double Pi = g.P(i), hi = g.H(i), mi = g.M(i);
        const InletState inlet(b, Pi, hi);
        // The floor matters when the drop exceeds the inlet guess: 300 kPa taken from 200 kPa
        // would otherwise start the outlet at -100 kPa.
        double Po;
        if (u.kind == Kind::Bend)
            Po = std::max(P_FLOOR_KPA, Pi - bend_drop(inlet, mi, p));
        else
            Po = std::max(P_FLOOR_KPA,
                          Pi - (p.darcy_weisbach ? pipe_drop(inlet, mi, p).dp_kPa
                                                 : p.num(ParamKey::pressure_drop_kPa, 0.0)));
        g.set(o, Po, hi, mi);
    }

    void report(const Unit& u, const FluidBackend& backend, States x,
                ComponentResult& res) const override {
        const ComponentParams& p = u.params;
        const int i = u.in[0], o = u.out[0];
        // Taken from the solved pressures and not recomputed, so it covers all that the pressure
        // row subtracted.
        res.pressure_drop_kPa = x.P(i) - x.P(o);
        if (u.kind == Kind::Bend) {
            // The coefficients are extra detail. bend_K runs before the first assignment, so if it
            // throws, the three fields stay as they were and the pressure drop above is still
            // reported.
            try {
                const BendCoefficient k = bend_K(InletState(backend, x.P(i), x.H(i)), x.M(i), p);
                res.minor_loss_K = present(k.K);
                res.reynolds = present(k.reynolds);
                res.friction_factor = present(k.friction_factor);
            } catch (const std::exception&) {
            }
            return;
        }
        // Not caught: the residuals have already reported an inlet state that
        // cannot be evaluated, and the solve ends with the error.
        const PipeDrop drop = pipe_drop(InletState(backend, x.P(i), x.H(i)), x.M(i), p);
        res.reynolds = present(drop.reynolds);
        res.friction_factor = present(drop.friction_factor);
        const double K = p.num_or_zero(ParamKey::minor_loss_K, 0.0);
        if (K > 0.0)
            res.minor_loss_K = K;
        // Uses the same fallback and floor as residuals, so the report shows the heat the energy
        // row used. The sign is negative because the heat leaves the stream: a loss of 50 kW is
        // reported as -50.
        const double qloss = std::max(0.0, p.num(ParamKey::heat_loss_kW, 0.0));
        if (qloss > 0.0)
            res.heat_kW = -qloss;
    }

    void check_inputs(const Unit& u, WarningSink& w) const override {
        const ComponentParams& p = u.params;
        if (u.kind == Kind::Bend) {
            // Stands before the mode test because the diameter is checked in both bend modes.
            w.floored(ParamKey::diameter_m, 0.05, 1e-05);
            // Each mode checks the inputs it reads and passes the others to ignored(), so an input
            // that moves between modes has to move here too.
            if (p.computed_bend) {
                w.floored(ParamKey::roughness_m, 0.0, 0.0);
                w.clamped(ParamKey::angle_deg, 90.0, 0.0, 180.0);
                w.ignored(ParamKey::minor_loss_K, "Computed from geometry");
            } else {
                w.floored(ParamKey::minor_loss_K, 0.0, 0.0);
                w.ignored(ParamKey::roughness_m, "Specified K");
                w.ignored(ParamKey::angle_deg, "Specified K");
            }
            return;
        }
        // Heat loss enters the energy row whichever way the drop is found, so it is checked before
        // the split by mode.
        w.floored(ParamKey::heat_loss_kW, 0.0, 0.0);
        if (p.darcy_weisbach) {
            w.floored(ParamKey::diameter_m, 0.05, 1e-05);
            w.floored(ParamKey::length_m, 0.0, 0.0);
            w.floored(ParamKey::roughness_m, 0.0, 0.0);
            w.floored(ParamKey::minor_loss_K, 0.0, 0.0);
            w.ignored(ParamKey::pressure_drop_kPa, "Darcy-Weisbach");
        } else {
            w.floored(ParamKey::pressure_drop_kPa, 0.0, 0.0);
            // These inputs are used only by the Darcy-Weisbach branch above, so here a changed
            // value earns a notice and not a range check.
            for (ParamKey key : {ParamKey::length_m, ParamKey::diameter_m, ParamKey::roughness_m,
                                 ParamKey::minor_loss_K})
                w.ignored(key, "Specified");
        }
    }
};

}  // namespace

const ComponentModel& pipe_model() {
    static const PipeModel model;
    return model;
}

}  // namespace orvane
