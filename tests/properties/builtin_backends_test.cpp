// The built-in property models: reference figures, region boundaries, floors
// and clamps, and the promise that no call allocates.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <new>

#include "properties/builtin_backends.h"

// Counts every allocation of the test process, to show that the property
// calls the solver makes in its residual loop never allocate.
namespace {
// Constant-initialised, so it is ready before dynamic initialisers such as those of the backends
// below, which may already allocate. Atomic because operator new can be called from several
// threads.
std::atomic<long> allocations{0};
}  // namespace

// Replaces the global operator for the whole program; the standard array form calls it too, so
// new[] is counted. A zero-byte request becomes one byte because malloc(0) may return null, which
// operator new must not do.
void* operator new(std::size_t size) {
    ++allocations;
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
// Has to pair with the malloc above: replacing operator new alone would leave the release to a
// deallocator that need not match.
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace orvane {
namespace {

using W = ApproxWaterBackend;

// The arguments after the name are cp and R in kJ/(kg·K) and the viscosity in Pa·s, as the
// expectations below use them. Sodium takes cp, density in kg/m³ and viscosity.
const IdealGasBackend AIR("Air", 1.005, 0.28705, 1.82e-05);
const IncompressibleLiquidBackend SODIUM("Sodium", 1.27, 850.0, 0.0003);
const ApproxWaterBackend WATER;

// Compares all nine fields without a tolerance, so it suits only states that come from the same
// arithmetic. A NaN in a numeric field fails even when both sides have it.
void expect_same_state(const ThermoState& a, const ThermoState& b) {
    EXPECT_EQ(a.P_kPa, b.P_kPa);
    EXPECT_EQ(a.T_C, b.T_C);
    EXPECT_EQ(a.h_kJ_kg, b.h_kJ_kg);
    EXPECT_EQ(a.s_kJ_kgK, b.s_kJ_kgK);
    EXPECT_EQ(a.rho_kg_m3, b.rho_kg_m3);
    EXPECT_EQ(a.v_m3_kg, b.v_m3_kg);
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.phase, b.phase);
    EXPECT_EQ(a.mu_Pa_s, b.mu_Pa_s);
}

// ---- Ideal gas --------------------------------------------------------------

TEST(IdealGasBackend, AirAtTheReferenceState) {
    // 25 °C and 100 kPa is the entropy reference: h = cp·T, s = 0, rho = P/(R·T).
    const double h = AIR.h_pt(100.0, 25.0);
    // Enthalpy counts from absolute zero, not from the entropy reference, hence 299.64 kJ/kg here
    // and not 0.
    EXPECT_DOUBLE_EQ(h, 1.005 * 298.15);
    const ThermoState s = AIR.state_ph(100.0, h);
    EXPECT_NEAR(s.T_C, 25.0, 1e-12);
    // An absolute tolerance, because T comes back through h / cp and a last-bit error there leaves
    // the logarithm slightly off zero.
    EXPECT_NEAR(s.s_kJ_kgK, 0.0, 1e-14);
    EXPECT_DOUBLE_EQ(s.rho_kg_m3, 100.0 / (0.28705 * 298.15));
    EXPECT_DOUBLE_EQ(s.v_m3_kg, 1.0 / s.rho_kg_m3);
    EXPECT_EQ(s.x, std::nullopt);
    EXPECT_EQ(s.phase, "gas");
    EXPECT_EQ(s.mu_Pa_s, 1.82e-05);
    EXPECT_EQ(AIR.name, "Ideal-gas / Air");
    EXPECT_EQ(AIR.accuracy_note, "Constant-cp ideal-gas model.");
}

TEST(IdealGasBackend, IsentropicCompressionHeatsTheGas) {
    EXPECT_DOUBLE_EQ(AIR.h_ps(100.0, 0.0), 1.005 * 298.15);
    // T2 = T1·(P2/P1)^(R/cp) at constant entropy.
    const double expected = 1.005 * 298.15 * std::pow(10.0, 0.28705 / 1.005);
    // The exponent is 0.28705 / 1.005 = 0.2856, so a tenfold pressure multiplies T by about 1.930:
    // 298.15 K becomes 575.5 K and h about 578.4 kJ/kg.
    EXPECT_NEAR(AIR.h_ps(1000.0, 0.0), expected, 1e-9);
    // state_ph inverts h_ps.
    EXPECT_NEAR(AIR.state_ph(1000.0, AIR.h_ps(1000.0, 0.3)).s_kJ_kgK, 0.3, 1e-12);
}

TEST(IdealGasBackend, FloorsTemperatureAndPressure) {
    // Below cp × 1 K the temperature stops at 1 K; the enthalpy is kept as passed.
    const ThermoState cold = AIR.state_ph(100.0, 0.5);
    // 0.5 / 1.005 would be about 0.498 K; the floor makes it 1 K, which is −272.15 °C. The
    // returned h and T therefore no longer satisfy h = cp·T.
    EXPECT_DOUBLE_EQ(cold.T_C, -272.15);
    EXPECT_EQ(cold.h_kJ_kg, 0.5);
    // Zero and negative pressures are evaluated and reported at 1e-09 kPa.
    for (double P : {0.0, -50.0}) {
        const ThermoState s = AIR.state_ph(P, 300.0);
        EXPECT_EQ(s.P_kPa, 1e-09);
        // Entropy contains the logarithm of pressure, which is infinite at zero and undefined
        // below it; the floor is what keeps it finite.
        EXPECT_TRUE(std::isfinite(s.s_kJ_kgK));
        EXPECT_GT(s.rho_kg_m3, 0.0);
    }
    EXPECT_TRUE(std::isfinite(AIR.h_ps(0.0, 0.0)));
}

TEST(IdealGasBackend, FailsWhereTheModelCannotAnswer) {
    // Both ends of the range are tried as well, so 0 and 1 get no special treatment as saturated
    // states.
    for (double x : {0.0, 0.5, 1.0}) {
        try {
            AIR.h_px(100.0, x);
            FAIL() << "quality accepted";
        } catch (const ValueError& e) {
            EXPECT_STREQ(e.what(), "Quality is undefined for an ideal gas.");
        }
    }
    // An absurd entropy overflows the exponential.
    EXPECT_THROW(AIR.h_ps(100.0, 1e6), ValueError);
}

// ---- Incompressible liquid -------------------------------------------------------

TEST(IncompressibleLiquidBackend, StatePhInvertsHptAtAnyPressure) {
    for (double P : {0.0, 100.0, 5000.0, 150000.0}) {
        for (double T_C : {-50.0, 98.0, 550.0}) {
            // h_pt adds a pressure term that state_ph must take off again at the same P. An error
            // in either shows up as a temperature drift that grows with pressure.
            const ThermoState s = SODIUM.state_ph(P, SODIUM.h_pt(P, T_C));
            EXPECT_NEAR(s.T_C, T_C, 1e-12 * std::max(1.0, std::abs(T_C))) << P << " " << T_C;
            // Holds for P = 0 too: unlike the gas, this model reports the pressure as passed, with
            // no floor.
            EXPECT_EQ(s.P_kPa, P);
            EXPECT_EQ(s.phase, "liquid");
            EXPECT_EQ(s.rho_kg_m3, 850.0);
            EXPECT_EQ(s.mu_Pa_s, 0.0003);
            EXPECT_EQ(s.x, std::nullopt);
        }
    }
    EXPECT_EQ(SODIUM.name, "Incompressible / Sodium");
}

TEST(IncompressibleLiquidBackend, IsentropicPumpingRaisesOnlyThePressureTerm) {
    const double T_C = 400.0, P1 = 100.0, P2 = 900.0;
    // Entropy depends on temperature alone here, so h_ps at P2 must come back to the same 400 °C,
    // and the cp·T parts cancel in the difference below.
    const double s = SODIUM.state_ph(P1, SODIUM.h_pt(P1, T_C)).s_kJ_kgK;
    EXPECT_NEAR(SODIUM.h_ps(P2, s) - SODIUM.h_pt(P1, T_C), 0.001 * (P2 - P1) / 850.0, 1e-10);
}

TEST(IncompressibleLiquidBackend, FailsWhereTheModelCannotAnswer) {
    try {
        SODIUM.h_px(100.0, 0.5);
        FAIL() << "quality accepted";
    } catch (const ValueError& e) {
        EXPECT_STREQ(e.what(), "Quality is undefined for an incompressible liquid.");
    }
    // The exponent, about 1e6 / 1.27, is far beyond the roughly 709 at which exp overflows a
    // double; the model has to report that as an error and not return infinity.
    EXPECT_THROW(SODIUM.h_ps(100.0, 1e6), ValueError);
    // Far below absolute zero the entropy guard keeps the logarithm finite.
    EXPECT_TRUE(std::isfinite(SODIUM.state_ph(100.0, -1000.0).s_kJ_kgK));
}

// ---- Approximate water -------------------------------------------------------------

TEST(ApproxWaterBackend, SaturationFigures) {
    // IAPWS saturation line (Wagner and Pruss): 101.418 kPa at 100 °C and
    // 99.974 °C at one atmosphere, to the digits quoted.
    EXPECT_NEAR(W::_psat_kpa_from_TK(373.15), 101.418, 5e-4);
    EXPECT_NEAR(W::_tsat_K(101.325) - 273.15, 99.974, 5e-4);
    const W::SatProps sat = W::_sat_props(101.325);
    // The liquid line is cpL·T_C: 4.186 × 99.974 = 418.49 kJ/kg.
    EXPECT_NEAR(sat.hf, 418.49, 5e-3);
    EXPECT_NEAR(sat.hg, 2675.57, 5e-3);
    // Latent heat scales with the distance to the critical temperature, to the power 0.38.
    // Saturation here lies 0.026 K below the 373.15 K anchor, so the result is slightly above it,
    // about 2257.08 kJ/kg.
    EXPECT_NEAR(sat.hg - sat.hf,
                2257.0 * std::pow((1 - sat.Ts / 647.096) / (1 - 373.15 / 647.096), 0.38), 1e-9);
    // Latent heat is the anchor 2257 kJ/kg exactly at 373.15 K: the saturation
    // pressure there reproduces it.
    const W::SatProps at100 = W::_sat_props(W::_psat_kpa_from_TK(373.15));
    EXPECT_NEAR(at100.hg - at100.hf, 2257.0, 1e-6);
}

TEST(ApproxWaterBackend, SaturationTemperatureClamps) {
    for (double P : {0.0, 0.1, 0.611657})
        EXPECT_NEAR(W::_tsat_K(P), 273.16, 1e-12) << P;
    for (double P : {22064.0, 30000.0, 1e9}) {
        // The upper clamp must stay strictly below 647.096 K: at that temperature the latent heat
        // is zero, and beyond it the power 0.38 would have a negative base and give NaN.
        const double Ts = W::_tsat_K(P);
        EXPECT_LT(Ts, 647.096) << P;
        EXPECT_GT(Ts, 647.09) << P;
    }
    // Above the critical pressure the latent heat nearly vanishes: liquid and
    // vapour branches meet.
    const W::SatProps sat = W::_sat_props(30000.0);
    // Not zero, because the 0.38 power falls slowly: even 0.001 K below the critical temperature
    // it leaves about 19 kJ/kg.
    EXPECT_LT(sat.hg - sat.hf, 30.0);
}

TEST(ApproxWaterBackend, RegionsAroundSaturatedLiquidAtOneAtmosphere) {
    const double P = 101.325;
    const W::SatProps sat = W::_sat_props(P);
    struct Case {
        // With a latent heat near 2257 kJ/kg, an offset of 0.01 gives x = 4.4e-06, under the 1e-05
        // limit, while 0.05 gives 2.2e-05 and counts as two-phase. An offset of −0.05 would give a
        // negative quality, which is clamped to 0.
        double offset;  // from hf, kJ/kg
        const char* phase;
        std::optional<double> x;
        double x_tol;
    };
    // The 0.1 kJ/kg margin puts slightly subcooled enthalpies into the mixture
    // at quality 0; "saturated liquid" holds up to quality 1e-05.
    const Case cases[] = {
        {-0.2, "compressed liquid", std::nullopt, 0.0},
        {-0.05, "saturated liquid", 0.0, 0.0},
        {0.01, "saturated liquid", 4.4e-06, 1e-07},
        {0.05, "two-phase", 2.2e-05, 1e-06},
    };
    for (const Case& c : cases) {
        const ThermoState s = WATER.state_ph(P, sat.hf + c.offset);
        EXPECT_EQ(s.phase, c.phase) << c.offset;
        // An ASSERT, because the dereference below needs both optionals to agree.
        ASSERT_EQ(s.x.has_value(), c.x.has_value()) << c.offset;
        if (c.x) {
            EXPECT_NEAR(*s.x, *c.x, c.x_tol) << c.offset;
        }
    }
    const ThermoState sub = WATER.state_ph(P, sat.hf - 0.2);
    // 0.2 kJ/kg below hf divided by cpL = 4.186 is 0.048 K of subcooling.
    EXPECT_NEAR(sat.Ts - (sub.T_C + 273.15), 0.048, 5e-4);
    // Exact, since a state counted as mixture takes the saturation temperature itself and does not
    // derive one from enthalpy.
    EXPECT_EQ(WATER.state_ph(P, sat.hf + 0.05).T_C, sat.Ts - 273.15);
}

TEST(ApproxWaterBackend, RegionsAroundSaturatedVapour) {
    const double P = 1000.0;
    const W::SatProps sat = W::_sat_props(P);
    // The 0.1 kJ/kg margin applies on the vapour side too: 0.05 above hg is still mixture, with
    // its quality clamped to 1. The 0.2 used further down is the first offset here that leaves it.
    const ThermoState inside = WATER.state_ph(P, sat.hg + 0.05);
    EXPECT_EQ(inside.phase, "saturated vapor");
    EXPECT_EQ(inside.x, 1.0);
    const ThermoState wet = WATER.state_ph(P, sat.hg - 1.0);
    EXPECT_EQ(wet.phase, "two-phase");
    const ThermoState super = WATER.state_ph(P, sat.hg + 0.2);
    EXPECT_EQ(super.phase, "superheated vapor");
    EXPECT_EQ(super.x, std::nullopt);
    // Superheat is the excess enthalpy over the vapour cp: 0.2 / 2.08 = 0.096 K.
    EXPECT_NEAR(super.T_C + 273.15 - sat.Ts, 0.2 / 2.08, 1e-9);
    EXPECT_EQ(super.mu_Pa_s, 1.3e-05);
    // Ideal-gas vapour volume.
    EXPECT_NEAR(super.v_m3_kg, 0.4615 * (super.T_C + 273.15) / P, 1e-12);
}

TEST(ApproxWaterBackend, HptAtSaturationIsTheVapour) {
    for (double P : {10.0, 101.325, 5000.0}) {
        const W::SatProps sat = W::_sat_props(P);
        const double Ts_C = sat.Ts - 273.15;
        // Pressure and temperature cannot fix a quality on the saturation line, so h_pt picks the
        // vapour for a band of about 0.05 K on both sides. The offsets 0.0499 and 0.06 probe
        // either side of that limit.
        EXPECT_EQ(WATER.h_pt(P, Ts_C), sat.hg) << P;
        EXPECT_EQ(WATER.h_pt(P, Ts_C + 0.0499), sat.hg) << P;
        EXPECT_EQ(WATER.h_pt(P, Ts_C - 0.0499), sat.hg) << P;
        EXPECT_LT(WATER.h_pt(P, Ts_C - 0.06), sat.hf) << P;
        EXPECT_NEAR(WATER.h_pt(P, Ts_C + 10.0), sat.hg + 2.08 * 10.0, 1e-9) << P;
    }
}

TEST(ApproxWaterBackend, CompressedLiquidCarriesTheCompressionTerm) {
    // 25 °C at 10 MPa: cpL·T_C plus 0.001 m³/kg × (P − Psat(25 °C)).
    const double expected = 4.186 * 25.0 + 0.001 * (10000.0 - W::_psat_kpa_from_TK(298.15));
    EXPECT_NEAR(WATER.h_pt(10000.0, 25.0), expected, 1e-12);
    // Temperatures below −50 °C count as −50 °C.
    EXPECT_EQ(WATER.h_pt(100.0, -80.0), WATER.h_pt(100.0, -50.0));
}

TEST(ApproxWaterBackend, HpsFollowsTheThreeRegions) {
    const double P = 101.325;
    const W::SatProps sat = W::_sat_props(P);
    // Wet: lever-rule quality from entropy.
    const double s_wet = sat.sf + 0.3 * (sat.sg - sat.sf);
    EXPECT_NEAR(WATER.h_ps(P, s_wet), sat.hf + 0.3 * (sat.hg - sat.hf), 1e-9);
    // value_or(-1.0) turns a missing quality into a plain mismatch instead of reading an empty
    // optional.
    EXPECT_NEAR(WATER.state_ph(P, WATER.h_ps(P, s_wet)).x.value_or(-1.0), 0.3, 1e-12);
    // Superheated: state_ph gives the entropy back.
    EXPECT_NEAR(WATER.state_ph(P, WATER.h_ps(P, sat.sg + 0.5)).s_kJ_kgK, sat.sg + 0.5, 1e-12);
    // Liquid at 0.2 kJ/(kg·K): T = 273.15·exp(s/cpL), plus the compression term.
    const double T = 273.15 * std::exp(0.2 / 4.186);
    const double rho = 1000.0 - 0.72 * (T - 273.15);
    EXPECT_NEAR(WATER.h_ps(P, 0.2), 4.186 * (T - 273.15) + (P - W::_psat_kpa_from_TK(T)) / rho,
                1e-12);
}

TEST(ApproxWaterBackend, HpxClampsTheQuality) {
    const W::SatProps sat = W::_sat_props(500.0);
    // Exact comparisons: a clamped quality has to land on the saturation figure itself.
    EXPECT_EQ(WATER.h_px(500.0, 1.3), sat.hg);
    EXPECT_EQ(WATER.h_px(500.0, -0.2), sat.hf);
    EXPECT_NEAR(WATER.h_px(500.0, 0.25), sat.hf + 0.25 * (sat.hg - sat.hf), 1e-12);
}

TEST(ApproxWaterBackend, PressureFloorAndExtremeInputsStayFinite) {
    for (double P : {0.0, -10.0, 0.01})
        EXPECT_EQ(WATER.state_ph(P, 100.0).P_kPa, 0.05) << P;
    // The pressures run from below the floor to above the critical point, and the enthalpies from
    // far under the liquid line to far above the vapour line, so every region and clamp meets
    // extreme input.
    for (double P : {0.0, 0.05, 101.325, 22064.0, 40000.0}) {
        for (double h : {-500.0, 0.0, 1500.0, 2800.0, 9000.0}) {
            const ThermoState s = WATER.state_ph(P, h);
            for (double v : {s.T_C, s.s_kJ_kgK, s.rho_kg_m3, s.v_m3_kg, s.mu_Pa_s})
                EXPECT_TRUE(std::isfinite(v)) << P << " " << h;
            EXPECT_GT(s.rho_kg_m3, 0.0);
        }
    }
    EXPECT_EQ(WATER.name, "Approximate water/steam");
    EXPECT_EQ(WATER.accuracy_note,
              "Built-in approximate steam model; install CoolProp for design-grade properties.");
}

// ---- Every built-in model ------------------------------------------------------------

TEST(BuiltinBackends, StatePtComposesHptAndStatePh) {
    // The grid is chosen to hit awkward branches: 99.9743 °C at 101.325 kPa falls in water's
    // saturation band, where h_pt returns the vapour. Equality is exact because state_pt must be
    // this composition and not a second formula.
    const FluidBackend* backends[] = {&AIR, &SODIUM, &WATER};
    for (const FluidBackend* b : backends)
        for (double P : {50.0, 101.325, 3000.0})
            for (double T_C : {-20.0, 25.0, 99.9743, 350.0})
                expect_same_state(b->state_pt(P, T_C), b->state_ph(P, b->h_pt(P, T_C)));
}

TEST(BuiltinBackends, BoundsHints) {
    struct Case {
        // A reference, because the table needs the models themselves through their base class, not
        // copies.
        const FluidBackend& backend;
        BoundsHint expected;
    };
    // The gas limits are cp × 73.15 K and cp × 3273.15 K, sodium's are cp × −50 °C and cp × 1500
    // °C, and water's upper pressure is 1.5 × 22064 = 33096 kPa.
    const Case cases[] = {
        {AIR, {{0.05, 100000.0}, {1.005 * 73.15, 1.005 * 3273.15}}},
        {SODIUM, {{0.05, 200000.0}, {-63.5, 1905.0}}},
        {WATER, {{0.05, 33096.0}, {-100.0, 4500.0}}},
    };
    for (const Case& c : cases) {
        const BoundsHint b = c.backend.bounds_hint();
        EXPECT_DOUBLE_EQ(b.P_kPa.first, c.expected.P_kPa.first) << c.backend.name;
        EXPECT_DOUBLE_EQ(b.P_kPa.second, c.expected.P_kPa.second) << c.backend.name;
        EXPECT_DOUBLE_EQ(b.h_kJ_kg.first, c.expected.h_kJ_kg.first) << c.backend.name;
        EXPECT_DOUBLE_EQ(b.h_kJ_kg.second, c.expected.h_kJ_kg.second) << c.backend.name;
    }
}

TEST(BuiltinBackends, PropertyCallsDoNotAllocate) {
    const FluidBackend* backends[] = {&AIR, &SODIUM, &WATER};
    // Summing the results gives the calls a visible use, so they cannot be dropped as dead code;
    // the finite check at the end reads it.
    double sink = 0.0;
    // Taken after the setup. No gtest macro may stand between the two readings, because assertions
    // can allocate and would be counted.
    const long before = allocations.load();
    for (const FluidBackend* b : backends) {
        for (double P : {0.0, 101.325, 5000.0, 40000.0}) {
            for (double h : {-50.0, 400.0, 1500.0, 3000.0})
                sink += b->state_ph(P, h).T_C;
            sink += b->h_pt(P, 120.0) + b->h_ps(P, 1.2) + b->state_pt(P, 20.0).h_kJ_kg;
        }
    }
    // Only water is asked for h_px, because the other two models answer it with an exception.
    for (double x : {0.0, 0.5, 1.0})
        sink += WATER.h_px(101.325, x);
    // Read into a variable first, so that whatever the assertion allocates stays out of the count.
    const long after = allocations.load();
    EXPECT_EQ(after - before, 0);
    EXPECT_TRUE(std::isfinite(sink));
}

}  // namespace
}  // namespace orvane
