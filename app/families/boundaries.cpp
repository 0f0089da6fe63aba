// Source and Sink: where an open network takes in and lets out its fluid.

#include <algorithm>

#include "families/builtin.h"
#include "families/model.h"

namespace orvane {
namespace {

using namespace model_util;

// A source fixes the pressure, temperature and flow of the state it starts.
class SourceModel final : public ComponentModel {
  public:
    // These three rows are written by residuals as r[0] to r[2] and named by describe_rows in the
    // same order, so a new row has to be added in all three methods.
    int row_count(const Unit&) const override { return 3; }

    // The temperature setting is listed as an enthalpy row because residuals turns it into h(P, T)
    // and compares enthalpies.
    std::vector<RowSpec> describe_rows(const Unit& u) const override {
        return {
            outlet_row(u, Quantity::Pressure,
                       "outlet pressure " + param_text(u, ParamKey::P_out_kPa, "kPa")),
            outlet_row(u, Quantity::Enthalpy,
                       "outlet temperature " + param_text(u, ParamKey::T_out_C, "°C")),
            outlet_row(u, Quantity::MassFlow,
                       "mass flow " + param_text(u, ParamKey::mass_flow_kg_s, "kg/s")),
        };
    }

    void residuals(const Unit& u, const FluidBackend& backend, States x, double* r) const override {
        const int o = u.out[0];
        const double Pset = u.num(ParamKey::P_out_kPa);
        const double Tset = u.num(ParamKey::T_out_C);
        // The flow is raised to its lower bound, declared as 1e-12 in boundary_family, so a
        // setting of 0 is solved as a tiny positive flow.
        const double mset =
            std::max(u.num(ParamKey::mass_flow_kg_s), u.lower(ParamKey::mass_flow_kg_s));
        const double hset = backend.h_pt(Pset, Tset);  // pressure as given, not floored
        r[0] = (x.P(o) - Pset) / p_scale(Pset);
        r[1] = (x.H(o) - hset) / h_scale(hset);
        r[2] = (x.M(o) - mset) / m_scale(mset);
    }

    // The guess takes the source's settings unfloored and falls back to the
    // default enthalpy where h(P, T) fails.
    void seed(const Unit& u, const FluidBackend& backend, GuessWriter& g) const override {
        const double Ps = u.guess_num(ParamKey::P_out_kPa);
        const double Ts = u.guess_num(ParamKey::T_out_C);
        const double ms = u.guess_num(ParamKey::mass_flow_kg_s);
        // This stays empty when h_pt throws, so a bad setting costs the guess only its enthalpy;
        // pressure and flow are still written.
        std::optional<double> hs;
        try {
            hs = backend.h_pt(Ps, Ts);
        } catch (const std::exception&) {
        }
        g.set(u.out[0], Ps, hs, ms);
    }

    // Flow is the only setting that residuals clamps, so it is the only one named here.
    void check_inputs(const Unit&, WarningSink& w) const override {
        w.bounded(ParamKey::mass_flow_kg_s);
    }
};

// A sink takes whatever state reaches it.
class SinkModel final : public ComponentModel {
  public:
    // With no rows, residuals leaves r untouched, and the arriving state is fixed entirely by the
    // equations of other units.
    int row_count(const Unit&) const override { return 0; }
    std::vector<RowSpec> describe_rows(const Unit&) const override { return {}; }
    void residuals(const Unit&, const FluidBackend&, States, double*) const override {}
};

}  // namespace

FamilyDescriptor boundary_family() {
    // The descriptors keep plain pointers to these models, so both must outlive every descriptor
    // copy. One object serves all units of its kind, which is why the methods take the Unit as an
    // argument.
    static const SourceModel source_model;
    static const SinkModel sink_model;
    KindDescriptor source;
    source.kind = Kind::Source;
    // Defaults match the fields by position: 100 kPa, 25 °C and 1 kg/s.
    source.spec = make_spec(
        "Source", "Boundary", 0, 1,
        {F("P_out_kPa", "Outlet pressure", "kPa"), F("T_out_C", "Outlet temperature", "°C"),
         F("mass_flow_kg_s", "Mass flow", "kg/s").floored_at(1e-12)},
        {100.0, 25.0, 1.0},
        "Imposes pressure, temperature, and mass flow at an open-system inlet.");
    source.model = &source_model;
    source.hints = {.sets_pressure = true, .open_boundary = true, .source = true};
    source.symbol = Symbol::Source;
    source.exergy = ExergyRole::Source;

    KindDescriptor sink;
    sink.kind = Kind::Sink;
    sink.spec = make_spec(
        "Sink", "Boundary", 1, 0, {}, {},
        "Open-system outlet boundary. It accepts the incoming state without adding a constraint.");
    sink.model = &sink_model;
    sink.hints = {.open_boundary = true};
    sink.symbol = Symbol::Sink;
    sink.exergy = ExergyRole::Sink;
    return {"Boundaries", {source, sink}};
}

}  // namespace orvane
