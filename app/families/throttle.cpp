// Throttle: an isenthalpic drop to a set outlet pressure.

#include <algorithm>

#include "families/builtin.h"
#include "families/model.h"

namespace orvane {
namespace {

using namespace model_util;

// Models a valve whose outlet keeps the inlet's flow and enthalpy while its pressure is set by a
// parameter. Seed writes that pressure into the guesses, propagate carries flow and enthalpy
// across to it, and residuals holds the outlet to the three conditions. Propagate relies on the
// outlet pressure guess already being there.
class ThrottleModel final : public ComponentModel {
  public:
    int row_count(const Unit&) const override { return 3; }

    std::vector<RowSpec> describe_rows(const Unit& u) const override {
        return {
            mass_row(u),
            outlet_row(u, Quantity::Pressure,
                       "outlet pressure " + param_text(u, ParamKey::P_out_kPa, "kPa")),
            outlet_row(u, Quantity::Enthalpy, "constant enthalpy"),
        };
    }

    void residuals(const Unit& u, const FluidBackend& backend, States x, double* r) const override {
        const int i = u.in[0], o = u.out[0];
        const double hi = x.H(i), mi = x.M(i);
        // The result is discarded and enters no row; an exception thrown here leaves before r is
        // written.
        InletState(backend, x.P(i), hi).get();
        // With the floor of 0.05 kPa set in throttle_family, a setting of 0.01 is solved as 0.05.
        const double Pset = std::max(u.num(ParamKey::P_out_kPa), u.lower(ParamKey::P_out_kPa));
        r[0] = (x.M(o) - mi) / m_scale(mi);
        r[1] = (x.P(o) - Pset) / p_scale(Pset);
        r[2] = (x.H(o) - hi) / h_scale(hi);
    }

    void seed(const Unit& u, const FluidBackend&, GuessWriter& g) const override {
        g.set(u.out[0], u.guess_num(ParamKey::P_out_kPa), {}, {});
    }

    void propagate(const Unit& u, const FluidBackend&, GuessWriter& g) const override {
        const int i = u.in[0], o = u.out[0];
        // Writes the outlet's own pressure guess back, since the inlet pressure would overwrite
        // the set value.
        g.set(o, g.P(o), g.H(i), g.M(i));
    }

    void report(const Unit& u, const FluidBackend&, States x, ComponentResult& res) const override {
        // An inlet at 500 kPa and an outlet at 100 give 400; an outlet above the inlet gives a
        // negative value.
        res.pressure_drop_kPa = x.P(u.in[0]) - x.P(u.out[0]);
    }

    void check_inputs(const Unit&, WarningSink& w) const override {
        w.bounded(ParamKey::P_out_kPa);
    }
};

}  // namespace

FamilyDescriptor throttle_family() {
    static const ThrottleModel model;
    KindDescriptor k =
        describe_kind(Kind::Throttle,
                      make_spec("Throttle", "Flow Control", 1, 1,
                                {F("P_out_kPa", "Outlet pressure", "kPa").floored_at(0.05)},
                                {100.0}, "Isenthalpic expansion valve or throttle."),
                      &model, ProcessPath::Isenthalpic, Symbol::Throttle);
    k.hints.sets_pressure = true;
    return {"Throttle", {k}};
}

}  // namespace orvane
