// Recuperator: heat moved from a hot stream to a cold one by effectiveness.

#include <algorithm>
#include <cmath>

#include "families/builtin.h"
#include "families/model.h"

namespace orvane {
namespace {

using namespace model_util;

// Models heat passing from a hot stream (inlet and outlet 0) to a cold one (inlet and outlet 1).
// Residuals computes one duty from the two inlet states and compares each outlet with the flow,
// pressure and enthalpy that follow from it. Propagate applies the same balance to the guesses,
// and report reads the solved hot side. The model holds no data of its own; recuperator_family
// binds it to its parameters and hands it out by pointer.
class RecuperatorModel final : public ComponentModel {
  public:
    int row_count(const Unit&) const override { return 6; }

    std::vector<RowSpec> describe_rows(const Unit& u) const override {
        const std::string who = owner(u);
        const std::string eps = param_text(u, ParamKey::effectiveness);
        std::vector<RowSpec> rows = two_stream_rows(u);
        // These two labels are appended last because they belong to r[4] and r[5], so a change of
        // row order must be made in residuals too.
        rows.push_back(
            {who + " hot-side duty at effectiveness " + eps, {true, 0}, Quantity::Enthalpy});
        rows.push_back(
            {who + " cold-side duty at effectiveness " + eps, {true, 1}, Quantity::Enthalpy});
        return rows;
    }

    void residuals(const Unit& u, const FluidBackend& backend, States x, double* r) const override {
        const ComponentParams& p = u.params;
        const int hi = u.in[0], ci = u.in[1], ho = u.out[0], co = u.out[1];
        // A drop below the lower limit is raised to it: with the floor of 0 set in
        // recuperator_family, -5 kPa counts as 0.
        const double dph = std::max(u.lower(ParamKey::hot_pressure_drop_kPa),
                                    u.num(ParamKey::hot_pressure_drop_kPa));
        const double dpc = std::max(u.lower(ParamKey::cold_pressure_drop_kPa),
                                    u.num(ParamKey::cold_pressure_drop_kPa));
        const InletState hot(backend, x.P(hi), x.H(hi));
        const InletState cold(backend, x.P(ci), x.H(ci));
        const double q =
            recuperator_duty(hot, x.P(hi), x.H(hi), x.M(hi), cold, x.P(ci), x.H(ci), x.M(ci), p);
        // Dividing the duty by the flow gives the enthalpy change: 320 kW at 2 kg/s takes 160
        // kJ/kg from the hot stream. The absolute value keeps the direction of the change when a
        // trial flow is negative, and 1e-08 prevents division by zero.
        const double hht = x.H(hi) - q / std::max(std::abs(x.M(hi)), 1e-08);
        const double hct = x.H(ci) + q / std::max(std::abs(x.M(ci)), 1e-08);
        r[0] = (x.M(ho) - x.M(hi)) / m_scale(x.M(hi));
        r[1] = (x.M(co) - x.M(ci)) / m_scale(x.M(ci));
        r[2] = (x.P(ho) - (x.P(hi) - dph)) / p_scale(x.P(hi));
        r[3] = (x.P(co) - (x.P(ci) - dpc)) / p_scale(x.P(ci));
        r[4] = (x.H(ho) - hht) / h_scale(hht);
        r[5] = (x.H(co) - hct) / h_scale(hct);
    }

    // Where the effectiveness duty cannot be evaluated the guess falls back to
    // the plain enthalpy difference; the pressure drops are read unfloored.
    void propagate(const Unit& u, const FluidBackend& b, GuessWriter& g) const override {
        const ComponentParams& p = u.params;
        const int hi = u.in[0], ci = u.in[1];
        double q;
        try {
            const InletState hot(b, g.P(hi), g.H(hi));
            const InletState cold(b, g.P(ci), g.H(ci));
            q = recuperator_duty(hot, g.P(hi), g.H(hi), g.M(hi), cold, g.P(ci), g.H(ci), g.M(ci),
                                 p);
        } catch (const ParameterError&) {
            throw;
        } catch (const std::exception&) {
            const double eps =
                clamp(u.guess_num(ParamKey::effectiveness), u.lower(ParamKey::effectiveness),
                      u.upper(ParamKey::effectiveness));
            // With effectiveness 0.8, flows of 2 and 3 kg/s and enthalpies of 500 and 300 kJ/kg,
            // this gives 0.8 * 2 * 200 = 320 kW. A hot inlet below the cold one gives 0.
            q = eps *
                std::max(0.0, std::min(std::abs(g.M(hi)), std::abs(g.M(ci))) * (g.H(hi) - g.H(ci)));
        }
        const double Phi = g.P(hi), hhi = g.H(hi), mhi = g.M(hi);
        const double Pci = g.P(ci), hci = g.H(ci), mci = g.M(ci);
        const double dph = u.guess_num(ParamKey::hot_pressure_drop_kPa);
        const double dpc = u.guess_num(ParamKey::cold_pressure_drop_kPa);
        g.set(u.out[0], Phi - dph, hhi - q / std::max(std::abs(mhi), 1e-08), mhi);
        g.set(u.out[1], Pci - dpc, hci + q / std::max(std::abs(mci), 1e-08), mci);
    }

    // Hot side only; the cold side carries the same duty.
    void report(const Unit& u, const FluidBackend&, States x, ComponentResult& res) const override {
        const int i = u.in[0], o = u.out[0];
        // Negative when the hot stream gives off heat: 2 kg/s going from 500 to 340 kJ/kg reports
        // -320 kW.
        res.heat_kW = x.M(i) * (x.H(o) - x.H(i));
        res.pressure_drop_kPa = x.P(i) - x.P(o);
    }

    void check_inputs(const Unit&, WarningSink& w) const override {
        w.bounded(ParamKey::effectiveness);
        w.bounded(ParamKey::hot_pressure_drop_kPa);
        w.bounded(ParamKey::cold_pressure_drop_kPa);
    }
};

}  // namespace

FamilyDescriptor recuperator_family() {
    // Static because the descriptor keeps only its address, which must stay valid after this
    // function returns.
    static const RecuperatorModel model;
    KindDescriptor k;
    k.kind = Kind::Recuperator;
    k.spec =
        make_spec("Recuperator", "Heat Transfer", 2, 2,
                  {F("hot_pressure_drop_kPa", "Hot-side pressure drop", "kPa")
                       .falls_back_to(0.0)
                       .floored_at(0.0),
                   F("cold_pressure_drop_kPa", "Cold-side pressure drop", "kPa")
                       .falls_back_to(0.0)
                       .floored_at(0.0),
                   F("effectiveness", "Effectiveness", "0–1").clamped_to(0.0, 1.0)},
                  {10.0, 10.0, 0.8},
                  "Same-fluid two-stream recuperator with separate hot/cold pressure losses, mass "
                  "conservation, and an effectiveness-based energy balance.");
    k.model = &model;
    k.summary.internal_heat = true;
    k.exergy = ExergyRole::TwoStream;
    k.path = ProcessPath::Isobaric;
    k.symbol = Symbol::Exchanger;
    return {"Recuperator", {k}};
}

}  // namespace orvane
