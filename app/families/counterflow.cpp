// Counterflow Heat Exchanger: heat from a hot stream to a cold one, each side
// in its own loop, the duty fixed by one of several settings; the pinch
// and the UA come from the temperature profile along the exchanger.

#include "families/counterflow.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "families/builtin.h"
#include "families/model.h"

namespace orvane {

// NaN is caught first because clamp would pass it through and lround has no defined result for it.
// Other values are clamped before rounding, so 0.4 gives 1, 20.5 gives 21 and 5000 gives 1000.
int profile_sections(double value) {
    if (std::isnan(value))
        return 1;
    return static_cast<int>(std::lround(std::clamp(value, 1.0, 1000.0)));
}

// Logarithmic mean of two temperature differences, which must both be positive for the logarithm
// to make sense. Nearly equal values return a, since the formula would tend to 0/0 there. For 20
// and 10 the result is 10 / ln 2, about 14.4.
double lmtd(double a, double b) {
    if (std::abs(a - b) <= 1e-09 * std::max(std::abs(a), std::abs(b)))
        return a;
    return (a - b) / std::log(a / b);
}

// Splits the duty into equal shares and evaluates both streams at the N + 1 section boundaries,
// from the cold end at k = 0 to the hot end at k = N. Enthalpy and pressure are taken as linear in
// the duty share; temperature comes from the fluid, so phase changes bend the profile and a pinch
// can appear inside. Errors from the fluid calls pass to the caller.
ExchangerProfile exchanger_profile(const FluidBackend& hot_fluid, const ExchangerSide& hot,
                                   const FluidBackend& cold_fluid, const ExchangerSide& cold,
                                   double duty_kW, int sections) {
    const int N = std::max(1, sections);
    ExchangerProfile p;
    p.duty_kW = duty_kW;
    p.points.reserve(static_cast<std::size_t>(N) + 1);
    bool all_positive = true;
    for (int k = 0; k <= N; ++k) {
        const double f = static_cast<double>(k) / N;
        // The hot stream runs from its outlet (cold end) to its inlet.
        const double hh = hot.h_out + f * (hot.h_in - hot.h_out);
        const double Ph = hot.P_out + f * (hot.P_in - hot.P_out);
        // The cold stream enters at the cold end, so it is interpolated from inlet to outlet while
        // the hot one runs backwards. This pairing is what makes the exchanger counterflow.
        const double hc = cold.h_in + f * (cold.h_out - cold.h_in);
        const double Pc = cold.P_in + f * (cold.P_out - cold.P_in);
        ProfilePoint pt;
        pt.share = f;
        pt.duty_kW = f * duty_kW;
        // Trial states may interpolate to a pressure at or below zero, so the pressure is floored
        // before the property call. The enthalpy is used as it is.
        pt.T_hot_C = hot_fluid.state_ph_without_viscosity(std::max(Ph, P_FLOOR_KPA), hh).T_C;
        pt.T_cold_C = cold_fluid.state_ph_without_viscosity(std::max(Pc, P_FLOOR_KPA), hc).T_C;
        const double dT = pt.T_hot_C - pt.T_cold_C;
        // Written as a negation so that a NaN difference also counts as not positive.
        if (!(dT > 0.0))
            all_positive = false;
        // The first point always sets the minimum. A later one must be lower by more than
        // PROFILE_TIE_K, so rounding noise on parallel profiles does not move the pinch away from
        // the point nearest the cold end.
        if (k == 0 || dT < p.min_dT_K - PROFILE_TIE_K) {
            p.min_dT_K = dT;
            p.min_dT_share = f;
            p.min_dT_point = k;
        }
        p.points.push_back(pt);
    }
    // UA stays empty if the streams touch or cross anywhere, because a section's logarithmic mean
    // would then be undefined.
    if (all_positive) {
        double ua = 0.0;
        for (int k = 1; k <= N; ++k) {
            const auto& a = p.points[static_cast<std::size_t>(k) - 1];
            const auto& b = p.points[static_cast<std::size_t>(k)];
            // Each section adds its share of duty over its own mean difference. With 1000 kW in 20
            // sections and 10 K throughout, each adds 50 / 10 = 5 kW/K, for a total of 100.
            ua += (duty_kW / N) / lmtd(a.T_hot_C - a.T_cold_C, b.T_hot_C - b.T_cold_C);
        }
        p.UA_kW_K = ua;
    }
    return p;
}

namespace {

using namespace model_util;

// The enum value is the index into the name table, so both must keep the same order. Other has no
// entry and must not reach the lookup.
const char* spec_name(ExchangerSpec s) {
    return s == ExchangerSpec::Other ? "" : EXCHANGER_SPEC_NAMES[static_cast<int>(s)];
}

// The states at the four ports as the equations read them.
struct Ports {
    // The ports function fills these by position, and all are doubles, so reordering them here
    // alone would swap values without a compile error.
    double Phi, hhi, mhi, Pho, hho, Pci, hci, mci, Pco, hco;
    ExchangerSide hot() const { return {Phi, hhi, Pho, hho}; }
    ExchangerSide cold() const { return {Pci, hci, Pco, hco}; }
};

// Port 0 is the hot side and port 1 the cold side, for inlets and outlets alike. Cold properties
// come from the unit's cold_backend when it has one, otherwise from the shared backend; mixing the
// two up would evaluate a stream with the wrong fluid.
class CounterflowModel final : public ComponentModel {
  public:
    // Five rows hold in every mode: two flows, two pressures and the energy balance. Any setting
    // other than balance only adds a sixth, including Other, whose residual throws.
    int row_count(const Unit& u) const override {
        return u.params.exchanger_spec == ExchangerSpec::BalanceOnly ? 5 : 6;
    }

    // Rows must come in the order residuals fills r: the shared two-stream rows as r[0] to r[3],
    // the energy balance as r[4], then the row of the chosen setting as r[5].
    std::vector<RowSpec> describe_rows(const Unit& u) const override {
        const std::string who = owner(u);
        std::vector<RowSpec> rows = two_stream_rows(u);
        rows.push_back({who + " energy balance", {true, 1}, Quantity::Enthalpy});
        switch (u.params.exchanger_spec) {
            case ExchangerSpec::BalanceOnly:
                break;
            case ExchangerSpec::MinimumTemperatureDifference:
                rows.push_back({who + " minimum temperature difference " +
                                    param_text(u, ParamKey::min_dT_K, "K"),
                                {true, 0},
                                Quantity::Enthalpy});
                break;
            case ExchangerSpec::Effectiveness:
                rows.push_back(
                    {who + " duty at effectiveness " + param_text(u, ParamKey::effectiveness),
                     {true, 0},
                     Quantity::Enthalpy});
                break;
            case ExchangerSpec::Duty:
                rows.push_back({who + " duty " + param_text(u, ParamKey::duty_kW, "kW"),
                                {true, 0},
                                Quantity::Enthalpy});
                break;
            case ExchangerSpec::HotOutletTemperature:
                rows.push_back(
                    {who + " hot outlet temperature " + param_text(u, ParamKey::T_hot_out_C, "°C"),
                     {true, 0},
                     Quantity::Enthalpy});
                break;
            case ExchangerSpec::ColdOutletTemperature:
                rows.push_back({who + " cold outlet temperature " +
                                    param_text(u, ParamKey::T_cold_out_C, "°C"),
                                {true, 1},
                                Quantity::Enthalpy});
                break;
            case ExchangerSpec::UA:
                rows.push_back({who + " UA " + param_text(u, ParamKey::UA_kW_K, "kW/K"),
                                {true, 0},
                                Quantity::Enthalpy});
                break;
            case ExchangerSpec::Other:
                rows.push_back({who + " duty setting", {true, 0}, Quantity::Enthalpy});
                break;
        }
        return rows;
    }

    void residuals(const Unit& u, const FluidBackend& backend, States x, double* r) const override {
        const FluidBackend& cold_fluid = u.cold_backend ? *u.cold_backend : backend;
        const Ports s = ports(u, x);
        const double dph = pressure_drop(u, ParamKey::hot_pressure_drop_kPa);
        const double dpc = pressure_drop(u, ParamKey::cold_pressure_drop_kPa);
        // Duty is measured on the hot side and is positive when the hot stream cools: 2 kg/s
        // losing 500 kJ/kg gives 1000 kW. The rows below compare this one value with the cold side
        // and with the setting.
        const double Q = s.mhi * (s.hhi - s.hho);
        r[0] = (x.M(u.out[0]) - s.mhi) / m_scale(s.mhi);
        r[1] = (x.M(u.out[1]) - s.mci) / m_scale(s.mci);
        r[2] = (s.Pho - (s.Phi - dph)) / p_scale(s.Phi);
        r[3] = (s.Pco - (s.Pci - dpc)) / p_scale(s.Pci);
        // The divisor never drops below 1000, so the row stays finite at zero duty. A mismatch of
        // 5 kW reads 0.005 at a duty of 200 kW and 0.001 at 5000 kW.
        r[4] = (Q - s.mci * (s.hco - s.hci)) / std::max(std::abs(Q), 1000.0);
        const ComponentParams& p = u.params;
        switch (p.exchanger_spec) {
            // Returns without touching r[5], which row_count does not provide in this mode.
            case ExchangerSpec::BalanceOnly:
                return;
            case ExchangerSpec::Effectiveness: {
                const InletState hot(backend, s.Phi, s.hhi);
                const InletState cold(cold_fluid, s.Pci, s.hci);
                // The target duty is recomputed from the current inlet states and flows, so this
                // row moves with the inlets, unlike a fixed duty setting.
                const double q =
                    recuperator_duty(hot, s.Phi, s.hhi, s.mhi, cold, s.Pci, s.hci, s.mci, p);
                r[5] = (Q - q) / std::max(std::abs(q), 1000.0);
                return;
            }
            case ExchangerSpec::Duty: {
                const double Qset = u.num(ParamKey::duty_kW);
                r[5] = (Q - Qset) / std::max(std::abs(Qset), 1000.0);
                return;
            }
            case ExchangerSpec::HotOutletTemperature: {
                // The set temperature becomes an enthalpy at the current outlet pressure, which is
                // itself an unknown. The floor keeps the property call usable while the solver
                // tries low pressures.
                const double ht = backend.h_pt(floored_p(s.Pho), u.num(ParamKey::T_hot_out_C));
                r[5] = (s.hho - ht) / h_scale(ht);
                return;
            }
            case ExchangerSpec::ColdOutletTemperature: {
                const double ht = cold_fluid.h_pt(floored_p(s.Pco), u.num(ParamKey::T_cold_out_C));
                r[5] = (s.hco - ht) / h_scale(ht);
                return;
            }
            case ExchangerSpec::MinimumTemperatureDifference: {
                const double target = u.num(ParamKey::min_dT_K);
                const ExchangerProfile pr = profile(u, backend, cold_fluid, s, Q);
                // The scale is a fixed 100 K, so a miss of 1 K reads 0.01. Crossing streams give a
                // negative minimum, which still yields a usable residual, whereas UA has no value
                // there.
                r[5] = (pr.min_dT_K - target) / 100.0;
                return;
            }
            case ExchangerSpec::UA: {
                const double target = u.num(ParamKey::UA_kW_K);
                const ExchangerProfile pr = profile(u, backend, cold_fluid, s, Q);
                // No number could stand in for a missing UA without misleading the solver, so the
                // evaluation fails with a message instead.
                if (!pr.UA_kW_K)
                    throw ValueError(
                        "UA is undefined: the streams' temperature difference is "
                        "not positive everywhere along the exchanger.");
                r[5] = (*pr.UA_kW_K - target) / std::max(target, 1.0);
                return;
            }
            case ExchangerSpec::Other:
                throw ValueError("The duty setting \"" + p.spec_text +
                                 "\" is not one of the exchanger's choices.");
        }
    }

    // The duty from its setting at the guessed inlets, then the outlets
    // from it; a side whose loop flow the network sets keeps the outlet it was
    // given (a stream constraint) and takes the flow that carries the duty.
    void propagate(const Unit& u, const FluidBackend& b, GuessWriter& g) const override {
        const FluidBackend& cold_fluid = u.cold_backend ? *u.cold_backend : b;
        const int hi = u.in[0], ci = u.in[1], ho = u.out[0], co = u.out[1];
        const double Phi = g.P(hi), hhi = g.H(hi), Pci = g.P(ci), hci = g.H(ci);
        // The guessed drop may exceed the inlet pressure, so the outlet guess is held at the floor
        // before it is used in property calls.
        const double Pho =
            std::max(P_FLOOR_KPA, Phi - u.guess_num(ParamKey::hot_pressure_drop_kPa));
        const double Pco =
            std::max(P_FLOOR_KPA, Pci - u.guess_num(ParamKey::cold_pressure_drop_kPa));
        double mh = g.M(hi), mc = g.M(ci);
        // A free side's outlet is its target; its flow follows the duty.
        const double hho_target = g.H(ho), hco_target = g.H(co);
        // A side counts as free only if its given outlet lies in the right direction: the hot
        // stream must cool and the cold one must warm. The margin of 1e-06 also protects the later
        // division that turns duty into flow.
        const bool hot_free = u.hot_flow_free && u.hot_out_given && hhi - hho_target > 1e-06;
        const bool cold_free = u.cold_flow_free && u.cold_out_given && hco_target - hci > 1e-06;

        // A free side returns its target whatever the duty; a fixed side moves its inlet enthalpy
        // by duty over flow, with the flow kept off zero. The flows are captured by reference, but
        // updating a free side's flow later does not change its outlet.
        auto outlets = [&](double Q, double& hho, double& hco) {
            hho = hot_free ? hho_target : hhi - Q / std::max(std::abs(mh), 1e-08);
            hco = cold_free ? hco_target : hci + Q / std::max(std::abs(mc), 1e-08);
        };
        // Each call evaluates a whole profile, so 20 sections cost 42 property calls per trial
        // duty of the bisection.
        auto min_dT = [&](double Q) {
            double hho, hco;
            outlets(Q, hho, hco);
            return exchanger_profile(b, {Phi, hhi, Pho, hho}, cold_fluid, {Pci, hci, Pco, hco}, Q,
                                     profile_sections(u.guess_num(ParamKey::sections)));
        };

        // The largest duty either stream could give: its outlet at the other's
        // inlet temperature (a free side is not a limit).
        const InletState hot(b, Phi, hhi);
        const InletState cold(cold_fluid, Pci, hci);
        // If the hot stream could give 1200 kW and the cold one take 900, two fixed sides give
        // 900. With only the cold side free the limit is 1200, and with only the hot side free it
        // is 900.
        double Qmax = std::numeric_limits<double>::infinity();
        if (!hot_free)
            Qmax = std::min(Qmax, std::abs(mh) * (hhi - b.h_pt(Pho, cold.get().T_C)));
        else
            Qmax = std::min(Qmax, std::abs(mc) * (cold_fluid.h_pt(Pco, hot.get().T_C) - hci));
        if (!cold_free && !hot_free)
            Qmax = std::min(Qmax, std::abs(mc) * (cold_fluid.h_pt(Pco, hot.get().T_C) - hci));
        // When neither side limits the duty, the guessed hot flow and its given outlet set it,
        // replacing the cold-side figure taken above.
        if (hot_free && cold_free)
            Qmax = std::abs(mh) * (hhi - hho_target);
        // A cold inlet hotter than the hot one makes the limit negative; it becomes zero, and the
        // bisections then return zero duty.
        Qmax = std::max(Qmax, 0.0);

        const ComponentParams& p = u.params;
        double Q = 0.0;
        switch (p.exchanger_spec) {
            case ExchangerSpec::Effectiveness:
                Q = recuperator_duty(hot, Phi, hhi, mh, cold, Pci, hci, mc, p);
                break;
            case ExchangerSpec::Duty:
                Q = u.guess_num(ParamKey::duty_kW);
                break;
            case ExchangerSpec::HotOutletTemperature:
                Q = std::abs(mh) * (hhi - b.h_pt(Pho, u.guess_num(ParamKey::T_hot_out_C)));
                break;
            case ExchangerSpec::ColdOutletTemperature:
                Q = std::abs(mc) *
                    (cold_fluid.h_pt(Pco, u.guess_num(ParamKey::T_cold_out_C)) - hci);
                break;
            case ExchangerSpec::MinimumTemperatureDifference: {
                const double target = u.guess_num(ParamKey::min_dT_K);
                // The smallest difference shrinks as duty rises, so the search finds the largest
                // duty that still keeps more than the target.
                Q = bisect(Qmax, [&](double q) { return min_dT(q).min_dT_K > target; });
                break;
            }
            case ExchangerSpec::UA: {
                const double target = u.guess_num(ParamKey::UA_kW_K);
                // UA grows with duty and loses its value once the streams meet. An empty UA
                // therefore counts as too much duty, which keeps the search below the crossing.
                Q = bisect(Qmax, [&](double q) {
                    const auto ua = min_dT(q).UA_kW_K;
                    return ua && *ua < target;
                });
                break;
            }
            // Other is seeded like balance only, without an error; the error comes from residuals.
            case ExchangerSpec::BalanceOnly:
            case ExchangerSpec::Other:
                // A side whose outlet is given carries the duty; else 0.8 of the limit.
                if (u.hot_out_given && !hot_free)
                    Q = std::abs(mh) * (hhi - hho_target);
                else if (u.cold_out_given && !cold_free)
                    Q = std::abs(mc) * (hco_target - hci);
                else
                    Q = 0.8 * (std::isfinite(Qmax) ? Qmax : 0.0);
                break;
        }
        // Leaves before any write, so an unusable duty does not overwrite the existing guesses.
        if (!std::isfinite(Q))
            return;
        // The flow that carries the duty over the given enthalpy change: 1000 kW over 400 kJ/kg
        // needs 2.5 kg/s.
        if (hot_free)
            mh = Q / (hhi - hho_target);
        if (cold_free)
            mc = Q / (hco_target - hci);
        double hho, hco;
        outlets(Q, hho, hco);
        g.set(ho, Pho, hho, mh);
        g.set(co, Pco, hco, mc);
        // The inlet gets the new flow too, or the guess would break the flow balance across the
        // exchanger.
        if (hot_free)
            g.set(hi, std::nullopt, std::nullopt, mh);
        if (cold_free)
            g.set(ci, std::nullopt, std::nullopt, mc);
    }

    void report(const Unit& u, const FluidBackend& backend, States x,
                ComponentResult& res) const override {
        const FluidBackend& cold_fluid = u.cold_backend ? *u.cold_backend : backend;
        const Ports s = ports(u, x);
        const double Q = s.mhi * (s.hhi - s.hho);
        // This has the opposite sign to the duty: heat leaving the hot stream is negative here, so
        // a duty of 1000 kW is reported as -1000. The pressure drop beside it is also the hot
        // side's; the cold one goes into the exchanger figures.
        res.heat_kW = s.mhi * (s.hho - s.hhi);
        res.pressure_drop_kPa = s.Phi - s.Pho;
        ExchangerFigures f;
        f.duty_kW = Q;
        f.cold_pressure_drop_kPa = s.Pci - s.Pco;
        // The profile and the effectiveness are tried separately, so a failure in one leaves the
        // other and the plain duty in the report. A failed profile gives NaN for the pinch and
        // leaves UA and LMTD unset.
        try {
            const ExchangerProfile pr = profile(u, backend, cold_fluid, s, Q);
            f.min_dT_K = pr.min_dT_K;
            f.min_dT_share = pr.min_dT_share;
            f.UA_kW_K = pr.UA_kW_K;
            // The points run from the cold end to the hot end. This mean uses only the two ends,
            // so for curved profiles UA times LMTD need not equal the duty.
            const ProfilePoint& cold_end = pr.points.front();
            const ProfilePoint& hot_end = pr.points.back();
            const double a = hot_end.T_hot_C - hot_end.T_cold_C;
            const double b = cold_end.T_hot_C - cold_end.T_cold_C;
            if (a > 0.0 && b > 0.0)
                f.LMTD_K = lmtd(a, b);
        } catch (const std::exception&) {
            f.min_dT_K = std::numeric_limits<double>::quiet_NaN();
            f.min_dT_share = std::numeric_limits<double>::quiet_NaN();
        }
        try {
            const InletState hot(backend, s.Phi, s.hhi);
            const InletState cold(cold_fluid, s.Pci, s.hci);
            const double limit =
                recuperator_limit(hot, s.Phi, s.hhi, s.mhi, cold, s.Pci, s.hci, s.mci, u.params);
            // The ratio is left unset when the limit is not positive. A duty of 800 kW against a
            // limit of 1000 gives 0.8.
            if (limit > 0.0)
                f.effectiveness = Q / limit;
        } catch (const std::exception&) {
        }
        res.exchanger = f;
    }

    void check_inputs(const Unit& u, WarningSink& w) const override {
        w.bounded(ParamKey::effectiveness);
        w.bounded(ParamKey::hot_pressure_drop_kPa);
        w.bounded(ParamKey::cold_pressure_drop_kPa);
        w.bounded(ParamKey::sections);
        const ExchangerSpec spec = u.params.exchanger_spec;
        // With an unrecognised setting there is no telling which inputs are in use, so none is
        // reported as ignored.
        if (spec == ExchangerSpec::Other)
            return;
        // Pairs each mode with the one input it reads. Balance only has no entry, so all six
        // inputs count as ignored under it; a new mode with its own input needs a line here.
        const std::pair<ExchangerSpec, ParamKey> reads[] = {
            {ExchangerSpec::MinimumTemperatureDifference, ParamKey::min_dT_K},
            {ExchangerSpec::Effectiveness, ParamKey::effectiveness},
            {ExchangerSpec::Duty, ParamKey::duty_kW},
            {ExchangerSpec::HotOutletTemperature, ParamKey::T_hot_out_C},
            {ExchangerSpec::ColdOutletTemperature, ParamKey::T_cold_out_C},
            {ExchangerSpec::UA, ParamKey::UA_kW_K},
        };
        for (const auto& [mode, key] : reads)
            if (mode != spec)
                w.ignored(key, std::string("\"") + spec_name(spec) + "\"");
    }

  private:
    static Ports ports(const Unit& u, States x) {
        const int hi = u.in[0], ci = u.in[1], ho = u.out[0], co = u.out[1];
        return {x.P(hi), x.H(hi), x.M(hi), x.P(ho), x.H(ho),
                x.P(ci), x.H(ci), x.M(ci), x.P(co), x.H(co)};
    }

    // The field's lower bound, 0 for both sides, replaces a negative drop, so a setting of -5 acts
    // as no loss.
    static double pressure_drop(const Unit& u, ParamKey key) {
        return std::max(u.lower(key), u.num(key));
    }

    static ExchangerProfile profile(const Unit& u, const FluidBackend& hot_fluid,
                                    const FluidBackend& cold_fluid, const Ports& s, double Q) {
        return exchanger_profile(hot_fluid, s.hot(), cold_fluid, s.cold(), Q,
                                 profile_sections(u.num(ParamKey::sections)));
    }

    // The largest duty in [0, Qmax] for which below(duty) holds, by bisection;
    // a duty whose profile cannot be evaluated counts as too large.
    template <class Below>
    static double bisect(double Qmax, Below below) {
        // A limit that is zero, negative, infinite or NaN leaves no interval to search.
        if (!(Qmax > 0.0) || !std::isfinite(Qmax))
            return 0.0;
        auto holds = [&](double q) {
            try {
                return below(q);
            } catch (const std::exception&) {
                return false;
            }
        };
        // The limit itself is tried first; if it passes, no smaller duty needs testing.
        if (holds(Qmax))
            return Qmax;
        double lo = 0.0, hi = Qmax;
        // Assumes below holds up to some duty and fails beyond it. Halving reaches the relative
        // width of 1e-09 after about 30 steps, well within the cap of 60.
        for (int i = 0; i < 60 && hi - lo > 1e-09 * Qmax; ++i) {
            const double mid = 0.5 * (lo + hi);
            (holds(mid) ? lo : hi) = mid;
        }
        // The lower bound is returned because it is the last duty that passed, or zero if none
        // did; the upper one is known to fail.
        return lo;
    }
};

}  // namespace

FamilyDescriptor counterflow_family() {
    static const CounterflowModel model;
    // The choices offered come from the same table that spec_name indexes, so a renamed setting
    // changes in both places.
    std::vector<std::string> specs(std::begin(EXCHANGER_SPEC_NAMES),
                                   std::end(EXCHANGER_SPEC_NAMES));
    // The ten defaults match the ten fields by position, from the first duty setting to 20 profile
    // sections, so a field inserted in the middle needs its default at the same place.
    KindDescriptor k = describe_kind(
        Kind::CounterflowHeatExchanger,
        make_spec(
            "Counterflow Heat Exchanger", "Heat Transfer", 2, 2,
            {C("spec", "Duty fixed by", specs,
               "What fixes the duty; \"Balance only\" leaves the outlets to stream constraints."),
             F("min_dT_K", "Minimum temperature difference", "K"),
             F("effectiveness", "Effectiveness", "0–1").clamped_to(0.0, 1.0),
             F("duty_kW", "Duty", "kW"), F("T_hot_out_C", "Hot outlet temperature", "°C"),
             F("T_cold_out_C", "Cold outlet temperature", "°C"), F("UA_kW_K", "UA", "kW/K"),
             F("hot_pressure_drop_kPa", "Hot-side pressure drop", "kPa")
                 .falls_back_to(0.0)
                 .floored_at(0.0),
             F("cold_pressure_drop_kPa", "Cold-side pressure drop", "kPa")
                 .falls_back_to(0.0)
                 .floored_at(0.0),
             F("sections", "Profile sections", "", "Sections of the temperature profile (1–1000).")
                 .clamped_to(1.0, 1000.0)},
            {std::string(EXCHANGER_SPEC_NAMES[0]), 10.0, 0.8, 1000.0, 40.0, 80.0, 50.0, 0.0, 0.0,
             20.0},
            "Two-stream counterflow exchanger whose cold side may belong to another fluid loop: "
            "mass and energy balances, pressure losses, and the duty fixed by a pinch, an "
            "effectiveness, a duty, an outlet temperature or a UA."),
        &model, ProcessPath::Isobaric, Symbol::Exchanger);
    k.summary.internal_heat = true;
    k.exergy = ExergyRole::TwoStream;
    // Declares that the cold ports may belong to another loop, the case in which the model reads
    // cold_backend.
    k.cold_side_loop = true;
    return {"Counterflow Heat Exchanger", {k}};
}

}  // namespace orvane
