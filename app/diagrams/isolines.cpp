/*
 * Traces the background lines of a property chart by sampling a fluid backend and mapping each
 * state to diagram coordinates with state_xy. build_isolines collects the solved states of one
 * loop, gets that loop's backend and passes both to constant_property_lines and quality_lines.
 * These derive the values and sampling limits from the states' range and trace one line per value.
 * Sampling goes through small wrappers that turn an exception or a non-finite result into nullopt,
 * so a failed point costs a point or the rest of a line, not the whole chart. Lines left with
 * fewer than two points are dropped.
 */
#include "diagrams/isolines.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <memory>
#include <optional>

#include "common/number_format.h"
#include "diagrams/plot_geometry.h"

namespace orvane {
namespace {

// Intervals, not points: the loops run from 0 to SAMPLES inclusive, so both ends are sampled and a
// full line has 73 samples.
constexpr int SAMPLES = 72;

std::optional<ThermoState> state_at(const FluidBackend& b, double P, double h) {
    try {
        const ThermoState s = b.state_ph_without_viscosity(P, h);
        if (std::isfinite(s.T_C) && std::isfinite(s.s_kJ_kgK) && std::isfinite(s.h_kJ_kg))
            return s;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

// An enthalpy the backend can give as a finite number; nothing otherwise.
template <typename Call>
std::optional<double> enthalpy(Call call) {
    try {
        const double h = call();
        if (std::isfinite(h))
            return h;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

std::optional<double> h_pt(const FluidBackend& b, double P, double T) {
    return enthalpy([&] { return b.h_pt(P, T); });
}

std::optional<double> h_px(const FluidBackend& b, double P, double x) {
    return enthalpy([&] { return b.h_px(P, x); });
}

// The ends start inverted, so the first finite value sets both and valid() stays false until one
// has been taken.
struct Span {
    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();
    void take(double v) {
        if (std::isfinite(v)) {
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    }
    bool valid() const { return hi >= lo; }
};

// Round pressures around the states': decades, or 1-2-5 steps within fewer.
std::vector<double> round_pressures(const std::vector<StateResult>& states) {
    Span p;
    for (const StateResult& s : states)
        if (s.P_kPa > 0.0)
            p.take(s.P_kPa);
    if (!p.valid())
        return {};
    const double lo = std::log10(p.lo) - 0.15, hi = std::log10(p.hi) + 0.15;
    return log_ticks(lo, std::max(hi, lo + 0.3)).major;
}

std::vector<double> round_temperatures(const std::vector<StateResult>& states) {
    Span t;
    for (const StateResult& s : states)
        t.take(s.T_C);
    if (!t.valid())
        return {};
    // Equal temperatures are spread to one degree, because linear_ticks returns nothing for an
    // empty range.
    return linear_ticks(t.lo, std::max(t.hi, t.lo + 1.0), 6).major;
}

std::string pressure_label(double P) {
    return format_general(P, 6) + " kPa";
}

// A line of constant pressure: temperatures across the states' range, with
// the horizontal run across the dome where the pressure has one.
Isoline isobar(const FluidBackend& b, PlotType plot_type, double P, double T_lo, double T_hi) {
    Isoline line{IsolineKind::Pressure, P, pressure_label(P), {}};
    const std::optional<double> hf = h_px(b, P, 0.0), hg = h_px(b, P, 1.0);
    std::optional<ThermoState> f, g;
    if (hf && hg) {
        f = state_at(b, P, *hf);
        g = state_at(b, P, *hg);
    }
    // Without both saturated states there is no run to insert, so it counts as already crossed and
    // f and g are not dereferenced below.
    bool crossed = !(f && g);
    for (int i = 0; i <= SAMPLES; ++i) {
        const double T = T_lo + (T_hi - T_lo) * i / SAMPLES;
        // The run goes in before the first sample at or above saturation, which keeps the points
        // in order of temperature. If T_lo is already above it, the run opens the line; if T_hi
        // stays below it, the run is left out.
        if (!crossed && T >= f->T_C) {
            line.points.push_back(state_xy(*f, plot_type));
            line.points.push_back(state_xy(*g, plot_type));
            crossed = true;
        }
        // On the saturation line, pressure and temperature do not fix the state, and the two
        // saturated points already stand for it.
        if (f && std::abs(T - f->T_C) < 1e-6)
            continue;
        if (const std::optional<double> h = h_pt(b, P, T))
            if (const std::optional<ThermoState> s = state_at(b, P, *h))
                line.points.push_back(state_xy(*s, plot_type));
    }
    return line;
}

// A line of constant temperature on P-h: pressures from high to low, with the
// horizontal run across the dome found where the enthalpy jumps.
Isoline isotherm(const FluidBackend& b, PlotType plot_type, double T, double logP_lo,
                 double logP_hi) {
    Isoline line{IsolineKind::Temperature, T, format_general(T, 6) + " \u00b0C", {}};
    std::optional<double> last_h;
    double last_P = 0.0;
    for (int i = 0; i <= SAMPLES; ++i) {
        const double P = std::pow(10.0, logP_hi - (logP_hi - logP_lo) * i / SAMPLES);
        const std::optional<double> h = h_pt(b, P, T);
        if (!h)
            continue;
        // Pressure falls from sample to sample, so passing from liquid to vapour shows as a rise
        // in enthalpy. From 400 kJ/kg the next sample must be more than 20 higher; the floor of
        // 1.0 keeps the threshold at 0.05 or more near zero enthalpy.
        if (last_h && *h - *last_h > 0.05 * std::max(1.0, std::abs(*last_h))) {
            // Liquid above, vapour below: the saturation pressure lies between.
            double hi = last_P, lo = P;
            // Bisection on the logarithm of pressure: the midpoint replaces the end whose enthalpy
            // it is nearer to. A failed call stops it with the bracket reached so far.
            for (int k = 0; k < 40; ++k) {
                const double mid = std::sqrt(hi * lo);
                const std::optional<double> hm = h_pt(b, mid, T);
                if (!hm)
                    break;
                (std::abs(*hm - *last_h) < std::abs(*hm - *h) ? hi : lo) = mid;
            }
            const double Psat = std::sqrt(hi * lo);
            // These points are written directly as enthalpy and pressure, so this function only
            // suits the P-h diagram.
            if (const auto hf = h_px(b, Psat, 0.0), hg = h_px(b, Psat, 1.0); hf && hg) {
                line.points.push_back({*hf, Psat});
                line.points.push_back({*hg, Psat});
            }
        }
        if (const std::optional<ThermoState> s = state_at(b, P, *h))
            line.points.push_back(state_xy(*s, plot_type));
        // Updated only by samples that gave an enthalpy, so a jump is still noticed across a gap
        // of failed ones.
        last_h = h;
        last_P = P;
    }
    return line;
}

}  // namespace

// constant_property_lines makes the same choice by its own test on Ph; the two must stay in step.
IsolineKind constant_property_kind(PlotType plot_type) {
    return plot_type == PlotType::Ph ? IsolineKind::Temperature : IsolineKind::Pressure;
}

std::vector<Isoline> constant_property_lines(const FluidBackend& backend, PlotType plot_type,
                                             const std::vector<StateResult>& states) {
    std::vector<Isoline> lines;
    Span T, P;
    for (const StateResult& s : states) {
        T.take(s.T_C);
        if (s.P_kPa > 0.0)
            P.take(std::log10(s.P_kPa));
    }
    if (!T.valid() || !P.valid())
        return lines;
    // The limits are in decades: 0.3 on either side runs each isotherm from about half the lowest
    // state pressure to twice the highest.
    if (plot_type == PlotType::Ph) {
        for (const double t : round_temperatures(states))
            if (Isoline line = isotherm(backend, plot_type, t, P.lo - 0.3, P.hi + 0.3);
                line.points.size() >= 2)
                lines.push_back(std::move(line));
        return lines;
    }
    // A tenth of the temperature range, but at least 20 degrees: states from 20 to 320 °C are
    // widened by 30 at each end, states from 20 to 60 °C by 20.
    const double margin = std::max(20.0, 0.1 * (T.hi - T.lo));
    for (const double p : round_pressures(states))
        if (Isoline line = isobar(backend, plot_type, p, T.lo - margin, T.hi + margin);
            line.points.size() >= 2)
            lines.push_back(std::move(line));
    return lines;
}

std::vector<Isoline> quality_lines(const FluidBackend& backend, PlotType plot_type,
                                   const std::vector<StateResult>& states) {
    std::vector<Isoline> lines;
    Span P;
    for (const StateResult& s : states)
        if (s.P_kPa > 0.0)
            P.take(s.P_kPa);
    if (!P.valid())
        return lines;
    // Upwards from half the lowest pressure until the dome closes.
    const double logP_lo = std::log10(P.lo) - 0.3;
    // One decade above the highest state pressure is only a ceiling; a line ends earlier where the
    // dome does.
    const double logP_hi = std::log10(P.hi) + 1.0;
    for (int tenth = 1; tenth <= 9; ++tenth) {
        const double x = tenth / 10.0;
        Isoline line{IsolineKind::Quality, x, "x = " + format_general(x, 2), {}};
        for (int i = 0; i <= SAMPLES; ++i) {
            const double P_i = std::pow(10.0, logP_lo + (logP_hi - logP_lo) * i / SAMPLES);
            const std::optional<double> h = h_px(backend, P_i, x);
            // Pressure rises along the line, so the first failure ends it instead of being
            // skipped, and no chord is drawn across a gap.
            if (!h)
                break;
            const std::optional<ThermoState> s = state_at(backend, P_i, *h);
            if (!s || !s->x)
                break;  // past the critical point
            line.points.push_back(state_xy(*s, plot_type));
        }
        if (line.points.size() >= 2)
            lines.push_back(std::move(line));
    }
    return lines;
}

std::vector<Isoline> build_isolines(const Project& project, const SolveResult& result,
                                    PlotType plot_type, bool constant_property, bool quality) {
    for (const Loop& loop : project.loops) {
        std::vector<StateResult> states;
        for (const auto& [id, state] : result.states)
            if (state.loop_name == loop.name)
                states.push_back(state);
        if (states.empty())
            continue;
        std::unique_ptr<FluidBackend> backend;
        try {
            // The first loop with states decides the result: if its backend cannot be made, later
            // loops are not tried.
            backend = get_backend(loop.fluid);
        } catch (const std::exception&) {
            return {};
        }
        std::vector<Isoline> lines;
        if (constant_property)
            lines = constant_property_lines(*backend, plot_type, states);
        if (quality)
            for (Isoline& line : quality_lines(*backend, plot_type, states))
                lines.push_back(std::move(line));
        return lines;
    }
    return {};
}

}  // namespace orvane
