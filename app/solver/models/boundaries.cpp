// Source and Sink: where an open network takes in and lets out its fluid.

#include <algorithm>

#include "solver/models/families.h"

namespace orvane {
namespace {

using namespace model_util;

// A Source closes its outlet with three equations; a Sink adds none and accepts whatever state
// reaches it. The test on the kind in each method has to agree with row_count, so that rows
// described and residuals written match in number and order: pressure, enthalpy, mass flow.
class BoundaryModel final : public ComponentModel {
  public:
    int row_count(const Unit& u) const override { return u.kind == Kind::Source ? 3 : 0; }

    std::vector<RowSpec> describe_rows(const Unit& u) const override {
        if (u.kind != Kind::Source)
            return {};
        const ComponentParams& p = u.params;
        return {
            outlet_row(u, Quantity::Pressure,
                       "outlet pressure " + param_text(p, ParamKey::P_out_kPa, 100.0, "kPa")),
            outlet_row(u, Quantity::Enthalpy,
                       "outlet temperature " + param_text(p, ParamKey::T_out_C, 25.0, "°C")),
            outlet_row(u, Quantity::MassFlow,
                       "mass flow " + param_text(p, ParamKey::mass_flow_kg_s, 1.0, "kg/s")),
        };
    }

    void residuals(const Unit& u, const FluidBackend& backend, States x, double* r) const override {
        if (u.kind != Kind::Source)
            return;
        const ComponentParams& p = u.params;
        const int o = u.out[0];
        const double Pset = p.num(ParamKey::P_out_kPa, 100.0);
        const double Tset = p.num(ParamKey::T_out_C, 25.0);
        const double mset = std::max(p.num(ParamKey::mass_flow_kg_s, 1.0), 1e-12);
        // The unknown is enthalpy, so the set temperature is converted first. Using the set
        // pressure instead of x.P(o) keeps the target constant while the solver moves the outlet
        // pressure.
        const double hset = backend.h_pt(Pset, Tset);  // pressure as given, not floored
        r[0] = (x.P(o) - Pset) / p_scale(Pset);
        r[1] = (x.H(o) - hset) / h_scale(hset);
        r[2] = (x.M(o) - mset) / m_scale(mset);
    }

    // The guess takes the source's settings unfloored and falls back to the
    // default enthalpy where h(P, T) fails.
    void seed(const Unit& u, const FluidBackend& backend, GuessWriter& g) const override {
        if (u.kind != Kind::Source)
            return;
        const ComponentParams& p = u.params;
        const double Ps = p.num(ParamKey::P_out_kPa, 100.0);
        const double Ts = p.num(ParamKey::T_out_C, 25.0);
        const double ms = p.num(ParamKey::mass_flow_kg_s, 1.0);
        std::optional<double> hs;
        // A failed property call leaves hs empty, and pressure and mass flow are still written.
        try {
            hs = backend.h_pt(Ps, Ts);
        } catch (const std::exception&) {
        }
        g.set(u.out[0], Ps, hs, ms);
    }

    void check_inputs(const Unit& u, WarningSink& w) const override {
        // The fallback and floor repeat those of residuals; change both together, or the warning
        // will describe another value than the one solved.
        if (u.kind == Kind::Source)
            w.floored(ParamKey::mass_flow_kg_s, 1.0, 1e-12);
    }
};

}  // namespace

const ComponentModel& boundary_model() {
    // One shared instance serves all units: the model has no fields and receives the unit with
    // each call.
    static const BoundaryModel model;
    return model;
}

}  // namespace orvane
