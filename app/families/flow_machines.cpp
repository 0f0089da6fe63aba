// Turbine, Pump and Compressor (shaft work) and Nozzle and Diffuser (kinetic
// energy): a set outlet pressure reached with an isentropic efficiency,
// expanding or compressing.

#include <algorithm>
#include <cmath>

#include "families/builtin.h"
#include "families/model.h"

namespace orvane {
namespace {

using namespace model_util;

// Fixes a machine's outlet by three equations: flow is conserved, pressure meets its set value and
// enthalpy follows from the efficiency. The solver side uses residuals, the starting point comes
// from seed and then propagate, and report derives work or velocity from the solved states. An
// instance holds just its two settings, so kinds with the same settings can share it.
class FlowMachineModel final : public ComponentModel {
  public:
    // What the machine reports besides its pressure change.
    enum class Output { Work, Velocity };

    FlowMachineModel(bool expands, Output output) : expands_(expands), output_(output) {}

    // Has to match both the rows described below and the entries of r that residuals writes.
    int row_count(const Unit&) const override { return 3; }

    // Same order as r[0] to r[2] in residuals: mass, pressure, enthalpy. Changing one order means
    // changing the other.
    std::vector<RowSpec> describe_rows(const Unit& u) const override {
        return {
            mass_row(u),
            outlet_row(u, Quantity::Pressure,
                       "outlet pressure " + param_text(u, ParamKey::P_out_kPa, "kPa")),
            outlet_row(u, Quantity::Enthalpy,
                       "isentropic efficiency " + param_text(u, ParamKey::eta_isentropic)),
        };
    }

    void residuals(const Unit& u, const FluidBackend& backend, States x, double* r) const override {
        const int i = u.in[0], o = u.out[0];
        const double hi = x.H(i), mi = x.M(i);
        const InletState inlet(backend, x.P(i), hi);
        const ThermoState& st_in = inlet.get();
        // Raised to the field's floor: a given 0.02 kPa is solved as 0.05.
        const double Pset = std::max(u.num(ParamKey::P_out_kPa), u.lower(ParamKey::P_out_kPa));
        // The lower limit also keeps the division by eta below away from zero.
        const double eta = clamp(u.num(ParamKey::eta_isentropic), u.lower(ParamKey::eta_isentropic),
                                 u.upper(ParamKey::eta_isentropic));
        // Uses the set pressure, not the current x.P(o), so the enthalpy target does not move with
        // the outlet pressure while the solver iterates.
        const double hs = backend.h_ps(Pset, st_in.s_kJ_kgK);
        // Losses leave an expander's outlet hotter and make a compressor need more enthalpy.
        // Expanding from 3000 with hs = 2000 and eta = 0.88 gives 3000 - 880 = 2120 kJ/kg;
        // compressing from 100 with hs = 182 and eta = 0.82 gives 100 + 82 / 0.82 = 200.
        const double ht = expands_ ? hi - eta * (hi - hs) : hi + (hs - hi) / eta;
        // Dividing by a scale taken from the target brings kg/s, kPa and kJ/kg rows to comparable
        // size.
        r[0] = (x.M(o) - mi) / m_scale(mi);
        r[1] = (x.P(o) - Pset) / p_scale(Pset);
        r[2] = (x.H(o) - ht) / h_scale(ht);
    }

    // The guess seeds the outlet pressure (with its own fallback), reads an
    // expander's efficiency unclamped and a compressor's with a floor only,
    // and takes the inlet entropy at the unfloored pressure.
    void seed(const Unit& u, const FluidBackend&, GuessWriter& g) const override {
        // Enthalpy and flow are left empty here; propagate works them out from the inlet.
        g.set(u.out[0], u.guess_num(ParamKey::P_out_kPa), {}, {});
    }

    void propagate(const Unit& u, const FluidBackend& b, GuessWriter& g) const override {
        const int i = u.in[0], o = u.out[0];
        // Po is the outlet's current guess, as seeded, and is not read from the parameter again.
        const double Pi = g.P(i), hi = g.H(i), mi = g.M(i), Po = g.P(o);
        double ho;
        if (expands_) {
            const double eta = u.guess_num(ParamKey::eta_isentropic);
            const double hs = b.h_ps(Po, b.state_ph_without_viscosity(Pi, hi).s_kJ_kgK);
            ho = hi - eta * (hi - hs);
        } else {
            // The floor protects the division. There is no upper limit, so 1.2 passes into the
            // guess although residuals would hold it to 1.
            const double eta =
                std::max(u.lower(ParamKey::eta_isentropic), u.guess_num(ParamKey::eta_isentropic));
            const double hs = b.h_ps(Po, b.state_ph_without_viscosity(Pi, hi).s_kJ_kgK);
            ho = hi + (hs - hi) / eta;
        }
        g.set(o, Po, ho, mi);
    }

    void report(const Unit& u, const FluidBackend&, States x, ComponentResult& res) const override {
        const int i = u.in[0], o = u.out[0];
        res.pressure_drop_kPa = x.P(i) - x.P(o);
        if (output_ == Output::Velocity) {
            // Starting from rest, a drop of 45 kJ/kg gives sqrt(90000) = 300 m/s. In a diffuser
            // the enthalpy rises and the sum shrinks; if the rise exceeds the inlet's kinetic
            // energy, max holds the root at 0.
            const double vin = u.num(ParamKey::inlet_velocity_m_s);
            // Enthalpy drop to kinetic energy: kJ/kg to J/kg, times 2.
            res.velocity_out_m_s = std::sqrt(std::max(0.0, vin * vin + 2000.0 * (x.H(i) - x.H(o))));
        } else if (expands_) {
            // Work delivered counts as positive: 2 kg/s dropping from 3000 to 2120 kJ/kg gives
            // 1760 kW.
            res.work_kW = x.M(i) * (x.H(i) - x.H(o));
        } else {
            // Work taken in comes out negative: 2 kg/s raised from 100 to 200 kJ/kg gives -200 kW.
            res.work_kW = -x.M(i) * (x.H(o) - x.H(i));
        }
    }

    // Covers the two parameters that residuals limits. The inlet velocity has no range, so there
    // is nothing to compare it with.
    void check_inputs(const Unit&, WarningSink& w) const override {
        w.bounded(ParamKey::P_out_kPa);
        w.bounded(ParamKey::eta_isentropic);
    }

  private:
    bool expands_;
    Output output_;
};

// The guess seeds every machine's outlet pressure at 100 kPa when the key is
// missing, and reads a compressing kind's efficiency at 0.82.
FieldSpec outlet_pressure() {
    return F("P_out_kPa", "Outlet pressure", "kPa").guess_falls_back_to(100.0).floored_at(0.05);
}
FieldSpec efficiency() {
    return F("eta_isentropic", "Isentropic efficiency", "0–1").clamped_to(0.0001, 1.0);
}

// The descriptor keeps the model's address, so the model passed in must outlive it.
KindDescriptor machine_kind(Kind kind, ComponentSpec spec, const FlowMachineModel& model,
                            Symbol symbol) {
    KindDescriptor k = describe_kind(kind, std::move(spec), &model, ProcessPath::Machine, symbol);
    k.hints.sets_pressure = true;
    return k;
}

// eta serves as both the stored default and the guess fallback, so the two agree when the key is
// missing.
KindDescriptor work_kind(Kind kind, std::string name, double p_out_kpa, double eta,
                         const FlowMachineModel& model, Symbol symbol, std::string description) {
    KindDescriptor k =
        machine_kind(kind,
                     make_spec(std::move(name), "Work", 1, 1,
                               {outlet_pressure(), efficiency().guess_falls_back_to(eta)},
                               {p_out_kpa, eta}, std::move(description)),
                     model, symbol);
    // Any symbol other than Turbine is read as a compressor, which is how the pump gets its role.
    k.exergy = symbol == Symbol::Turbine ? ExergyRole::Expander : ExergyRole::Compressor;
    return k;
}

// The stored efficiency is 0.9 whatever guess_eta says: for a diffuser lacking the key the
// equations read 0.9 and the guess 0.82. The three defaults follow the field order.
KindDescriptor flow_device_kind(Kind kind, std::string name, double p_out_kpa,
                                const FlowMachineModel& model, Symbol symbol, double guess_eta,
                                std::string description) {
    KindDescriptor k =
        machine_kind(kind,
                     make_spec(std::move(name), "Flow Control", 1, 1,
                               {outlet_pressure(), efficiency().guess_falls_back_to(guess_eta),
                                F("inlet_velocity_m_s", "Inlet velocity", "m/s")},
                               {p_out_kpa, 0.9, 0.0}, std::move(description)),
                     model, symbol);
    k.exergy = symbol == Symbol::Nozzle ? ExergyRole::Nozzle : ExergyRole::Diffuser;
    return k;
}

}  // namespace

FamilyDescriptor turbomachine_family() {
    // Static because the descriptors point to these models after the function has returned. Pump
    // and compressor share one.
    static const FlowMachineModel expander(true, FlowMachineModel::Output::Work);
    static const FlowMachineModel compressor(false, FlowMachineModel::Output::Work);
    return {"Turbomachines",
            {work_kind(Kind::Turbine, "Turbine", 10.0, 0.88, expander, Symbol::Turbine,
                       "Expands a stream to a specified outlet pressure and produces shaft work."),
             work_kind(Kind::Pump, "Pump", 1000.0, 0.82, compressor, Symbol::Pump,
                       "Raises liquid pressure using an isentropic-efficiency model."),
             work_kind(Kind::Compressor, "Compressor", 1000.0, 0.82, compressor, Symbol::Compressor,
                       "Raises gas pressure using an isentropic-efficiency model.")}};
}

FamilyDescriptor flow_device_family() {
    static const FlowMachineModel nozzle(true, FlowMachineModel::Output::Velocity);
    static const FlowMachineModel diffuser(false, FlowMachineModel::Output::Velocity);
    return {
        "Nozzles and diffusers",
        {flow_device_kind(
             Kind::Nozzle, "Nozzle", 100.0, nozzle, Symbol::Nozzle, 0.9,
             "Converts enthalpy into velocity while expanding to a specified pressure."),
         flow_device_kind(
             Kind::Diffuser, "Diffuser", 300.0, diffuser, Symbol::Diffuser, 0.82,
             "Converts velocity into pressure using an isentropic-efficiency representation.")}};
}

}  // namespace orvane
