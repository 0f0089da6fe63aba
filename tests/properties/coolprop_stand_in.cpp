// A stand-in for the CoolProp shared library in tests: it exports the same
// three C functions and answers for a few fluids from closed forms, in SI
// units, failing the way CoolProp fails (HUGE_VAL, a reason in the "errstring"
// slot that reading clears, a PhaseSI text beginning with "unknown: ").
//
// Fluids: "Water" (saturated mixture between a Clausius-Clapeyron liquid and
// vapour line), "Nitrogen" (ideal gas without a viscosity model, whose quality
// query fails and whose phase text carries the old "phase_" prefix), "CO2"
// and "Air" (ideal gases; CO2 has no phase above its critical pressure). The
// FluidsList answer can be replaced through ORVANE_STAND_IN_FLUIDS. Every
// fluid has a triple point; only water answers saturation at (T, Q), with
// the "Smass", "Dmass" and "Hmass" keys the diagrams use.

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#ifdef _WIN32
// C linkage keeps the exported names unmangled, so a loader can look them up as plain PropsSI,
// PhaseSI and get_global_param_string.
#define STAND_IN_EXPORT extern "C" __declspec(dllexport)
#else
// Keeps the symbol exported even when the library is built with hidden visibility as its default.
#define STAND_IN_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

// One slot shared by the three exported functions. A new failure overwrites the old reason, and a
// successful property or phase call leaves it alone, so a reason can outlive the call that caused
// it.
std::string error_slot;

double fail(std::string reason) {
    error_slot = std::move(reason);
    return HUGE_VAL;
}

// Returns 1 when the text and its terminating NUL fit in n bytes, otherwise 0 with out untouched:
// "gas" needs n of at least 4. The n <= 0 test must come first, because a negative n cast to
// size_t would turn huge and pass the size check.
long copy_out(const std::string& text, char* out, int n) {
    if (n <= 0 || text.size() >= static_cast<std::size_t>(n)) {
        error_slot = "Buffer size is too small";
        return 0;
    }
    std::memcpy(out, text.c_str(), text.size() + 1);
    return 1;
}

// ---- Water: constant latent heat, Clausius-Clapeyron saturation line --------

constexpr double CP_LIQUID = 4186.0;  // J/(kg·K)
constexpr double CP_VAPOUR = 2080.0;
constexpr double HFG = 2.257e6;  // J/kg
constexpr double RV = 461.5;     // J/(kg·K)

// Saturation temperature in K, liquid and vapour enthalpy in J/kg and entropy in J/(kg·K), and
// vapour volume in m³/kg. Liquid volume has no field because liquid density is a constant 1000
// kg/m³.
struct WaterSat {
    double Ts, hf, hg, sf, sg, vg;
};

// P is in Pa and must be positive for the logarithm. At 101325 Pa the logarithm is zero, so Ts =
// 373.15 K, hf = 4186 · 100 = 418600 J/kg and hg = 2675600 J/kg. Liquid enthalpy and entropy both
// count from zero at 273.15 K.
WaterSat water_sat(double P) {
    const double Ts = 1.0 / (1.0 / 373.15 - (RV / HFG) * std::log(P / 101325.0));
    const double hf = CP_LIQUID * (Ts - 273.15);
    const double sf = CP_LIQUID * std::log(Ts / 273.15);
    // Evaporation happens at constant Ts, so its entropy rise is HFG / Ts; the vapour volume
    // follows the ideal gas law.
    return {Ts, hf, hf + HFG, sf, sf + HFG / Ts, RV * Ts / P};
}

// The raw lever-rule quality, or -1 (CoolProp's single-phase answer) when the
// state lies clearly outside the dome.
double water_quality(const WaterSat& sat, double h) {
    const double q = (h - sat.hf) / HFG;
    // The margin absorbs rounding at the dome's edges without clamping: -5e-07 is returned as it
    // is, while -2e-06 becomes -1.
    return (q >= -1e-06 && q <= 1.0 + 1e-06) ? q : -1.0;
}

double water_ph(std::string_view out, double P, double h) {
    const WaterSat sat = water_sat(P);
    const double q = (h - sat.hf) / HFG;
    // Quality is answered ahead of the region split, which has no margin: just below zero, "Q" can
    // still return the raw value while the other outputs use the liquid formulas.
    if (out == "Q")
        return water_quality(sat, h);
    if (q < 0.0) {
        const double T = 273.15 + h / CP_LIQUID;
        if (out == "T")
            return T;
        if (out == "S")
            return CP_LIQUID * std::log(T / 273.15);
        if (out == "D")
            return 1000.0;
        if (out == "VISCOSITY")
            return 1e-03;
    } else if (q <= 1.0) {
        if (out == "T")
            return sat.Ts;
        if (out == "S")
            return sat.sf + q * (sat.sg - sat.sf);
        // Specific volumes mix by mass fraction, densities do not. At 101325 Pa and q = 0.5, vg is
        // about 1.70, giving 1 / (0.0005 + 0.85), about 1.18 kg/m³.
        if (out == "D")
            return 1.0 / ((1.0 - q) / 1000.0 + q * sat.vg);
        if (out == "VISCOSITY")
            return (1.0 - q) * 1e-03 + q * 1.3e-05;
    } else {
        // Superheat is counted from hg, so T, S and D join the two-phase values at q = 1 without a
        // jump.
        const double T = sat.Ts + (h - sat.hg) / CP_VAPOUR;
        if (out == "T")
            return T;
        if (out == "S")
            return sat.sg + CP_VAPOUR * std::log(T / sat.Ts);
        if (out == "D")
            return P / (RV * T);
        if (out == "VISCOSITY")
            return 1.3e-05;
    }
    return fail("Output '" + std::string(out) + "' is not available for Water");
}

// Saturation at a temperature for the diagrams' dome, (T, Q) inputs.
double water_tq(std::string_view out, double T, double Q) {
    // Written as a negation so that NaN is rejected too. The bounds equal the Ttriple and Tcrit
    // that PropsSI reports for water.
    if (!(T >= 273.16 && T <= 647.096))
        return fail("Temperature to saturation routine is out of range");
    if (Q != 0.0 && Q != 1.0)
        return fail("The stand-in only has saturated liquid and vapour");
    // The relation in water_sat solved for pressure, so the Ts computed from this P is T again,
    // apart from rounding. T = 373.15 gives 101325 Pa.
    const double P = 101325.0 * std::exp((HFG / RV) * (1.0 / 373.15 - 1.0 / T));
    const WaterSat sat = water_sat(P);
    if (out == "P")
        return P;
    if (out == "Hmass" || out == "H")
        return Q == 0.0 ? sat.hf : sat.hg;
    if (out == "Smass" || out == "S")
        return Q == 0.0 ? sat.sf : sat.sg;
    if (out == "Dmass" || out == "D")
        return Q == 0.0 ? 1000.0 : 1.0 / sat.vg;
    return fail("Output '" + std::string(out) + "' is not available for Water at (T, Q)");
}

// Enthalpy from pressure and a second property, inverting the formulas of water_ph region by
// region, so that a state can make the round trip.
double water_h(std::string_view name2, double P, double value) {
    const WaterSat sat = water_sat(P);
    if (name2 == "T") {
        // Pressure and temperature do not fix the quality on the saturation line, so T equal to Ts
        // falls to the vapour side and yields hg.
        if (value < sat.Ts)
            return CP_LIQUID * (value - 273.15);
        return sat.hg + CP_VAPOUR * (value - sat.Ts);
    }
    if (name2 == "Q") {
        if (value < 0.0 || value > 1.0)
            return fail("Input vapor quality [Q] must be between 0 and 1");
        return sat.hf + value * HFG;
    }
    if (name2 == "S") {
        // Entropy picks the region: below sf the liquid logarithm is inverted, up to sg the
        // quality is interpolated, and above it the superheat logarithm is inverted.
        if (value < sat.sf)
            return CP_LIQUID * (273.15 * std::exp(value / CP_LIQUID) - 273.15);
        if (value <= sat.sg)
            return sat.hf + (value - sat.sf) / (sat.sg - sat.sf) * HFG;
        return sat.hg + CP_VAPOUR * (sat.Ts * std::exp((value - sat.sg) / CP_VAPOUR) - sat.Ts);
    }
    return fail("Input pair P," + std::string(name2) + " is not supported for Water");
}

// ---- Ideal gases: h = cp·T, s = cp·ln(T/298.15) − R·ln(P/100 kPa) ------------

struct Gas {
    const char* name;
    // SI units throughout; mu is a constant viscosity, and a value of 0 means that "VISCOSITY"
    // fails.
    double cp, R, mu, Pcrit, Tcrit, Ttriple;
};

constexpr Gas GASES[] = {
    {"Nitrogen", 1040.0, 296.8, 0.0, 3.3958e6, 126.192, 63.151},
    {"CO2", 846.0, 188.9, 1.48e-05, 7.3773e6, 304.1282, 216.592},
    {"Air", 1005.0, 287.05, 1.82e-05, 3.7860e6, 132.5306, 59.75},
};

const Gas* find_gas(std::string_view fluid) {
    for (const Gas& g : GASES)
        if (fluid == g.name)
            return &g;
    return nullptr;
}

double gas_ph(const Gas& g, std::string_view out, double P, double h) {
    const double T = h / g.cp;
    // Enthalpy is zero at 0 K in this model, so h <= 0 has no valid temperature and must stop
    // here, before the logarithm and the division by T.
    if (T <= 0.0)
        return fail("Temperature to QuadEOS is not valid");
    if (out == "T")
        return T;
    if (out == "S")
        return g.cp * std::log(T / 298.15) - g.R * std::log(P / 1e5);
    if (out == "D")
        return P / (g.R * T);
    if (out == "VISCOSITY") {
        if (g.mu <= 0.0)
            return fail("Viscosity model is not available for " + std::string(g.name));
        return g.mu;
    }
    if (out == "Q") {
        if (std::string_view(g.name) == "Nitrogen")
            return fail("Quality is not defined here");
        return -1.0;
    }
    return fail("Output '" + std::string(out) + "' is not available");
}

double gas_h(const Gas& g, std::string_view name2, double P, double value) {
    if (name2 == "T")
        return g.cp * value;
    // Solves the entropy formula of gas_ph for T and multiplies by cp. At 100 kPa and zero entropy
    // this is cp · 298.15.
    if (name2 == "S")
        return g.cp * 298.15 * std::exp((value + g.R * std::log(P / 1e5)) / g.cp);
    return fail("Input pair P," + std::string(name2) + " is not supported for " + g.name);
}

}  // namespace

STAND_IN_EXPORT double PropsSI(const char* output, const char* name1, double prop1,
                               const char* name2, double prop2, const char* fluid) {
    const std::string_view out(output), n1(name1), n2(name2), f(fluid);
    const Gas* gas = find_gas(f);
    // Past this check a null gas can only mean water, which the conditionals below rely on.
    if (f != "Water" && !gas)
        return fail("key [" + std::string(f) + "] was not found in string_to_index_map");
    // Two empty input names ask for a constant of the fluid; prop1 and prop2 are ignored.
    if (n1.empty() && n2.empty()) {
        if (out == "Pcrit")
            return gas ? gas->Pcrit : 22.064e6;
        if (out == "Tcrit")
            return gas ? gas->Tcrit : 647.096;
        if (out == "Ttriple")
            return gas ? gas->Ttriple : 273.16;
        return fail("Trivial output '" + std::string(out) + "' is not available");
    }
    // Handled ahead of the pressure checks because this is the one pair whose first input is not
    // P.
    if (n1 == "T" && n2 == "Q") {
        if (gas)
            return fail("The stand-in has no saturation line for " + std::string(f));
        return water_tq(out, prop1, prop2);
    }
    if (n1 != "P")
        return fail("The stand-in only takes pressure as the first input");
    if (!(prop1 > 0.0))
        return fail("Pressure must be positive");
    // Enthalpy as input goes to the *_ph functions and enthalpy as output to the *_h functions.
    // Asking for H from H skips this branch and fails there as an unsupported pair.
    if (n2 == "H" && out != "H")
        return gas ? gas_ph(*gas, out, prop1, prop2) : water_ph(out, prop1, prop2);
    if (out == "H")
        return gas ? gas_h(*gas, n2, prop1, prop2) : water_h(n2, prop1, prop2);
    return fail("Input pair P," + std::string(n2) + " is not supported");
}

STAND_IN_EXPORT long PhaseSI(const char* name1, double prop1, const char* name2, double prop2,
                             const char* fluid, char* phase, int n) {
    const std::string_view f(fluid);
    std::string text;
    const Gas* gas = find_gas(f);
    if (std::string_view(name1) != "P" || std::string_view(name2) != "H" || !(prop1 > 0.0))
        text = "unknown: the stand-in needs a positive P and H";
    else if (f == "Water") {
        // The plain lever rule without the margin of water_quality; both q = 0 and q = 1 count as
        // two-phase.
        const double q = (prop2 - water_sat(prop1).hf) / HFG;
        text = q < 0.0 ? "liquid" : q <= 1.0 ? "twophase" : "gas";
    } else if (!gas)
        text = "unknown: key [" + std::string(f) + "] was not found";
    else if (f == "Nitrogen")
        text = "phase_gas";
    else if (prop1 > gas->Pcrit)
        text = "unknown: no phase above the critical pressure";
    else
        text = "gas";
    // The slot gets the reason without the nine characters of "unknown: ". The full text is still
    // copied out with a return of 1 if it fits, so success shows in the text, not in the return
    // value.
    if (text.starts_with("unknown"))
        error_slot = text.substr(9);
    return copy_out(text, phase, n);
}

STAND_IN_EXPORT long get_global_param_string(const char* param, char* out, int n) {
    const std::string_view p(param);
    if (p == "errstring") {
        // Copied before the clear, which would otherwise empty the answer. The clear precedes
        // copy_out so that a "Buffer size is too small" recorded there survives; the earlier
        // reason is then gone.
        const std::string text = error_slot;
        error_slot.clear();
        return copy_out(text, out, n);
    }
    if (p == "FluidsList") {
        // Read on each query, so a change applies to the next one. It alters only this list:
        // PropsSI still knows just water and the GASES table, and fails for listed names such as
        // n-Propane.
        const char* list = std::getenv("ORVANE_STAND_IN_FLUIDS");
        return copy_out(list ? list : "Water,Nitrogen,CO2,n-Propane,xenon,Air,Xenon", out, n);
    }
    error_slot = "Unknown parameter '" + std::string(p) + "'";
    return 0;
}
