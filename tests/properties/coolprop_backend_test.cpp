// The CoolProp adapter over the stand-in library of tests/properties: unit
// conversions, floors and fallbacks, and the choice of backend when the
// library is present.

#include <gtest/gtest.h>

#include <cmath>
#include <exception>
#include <string>

#include "environment.h"
#include "properties/builtin_backends.h"
#include "properties/coolprop_backend.h"

namespace orvane {
namespace {

// Loaded once per process: set before the first lookup.
const bool stand_in = [] {
    test::set_environment("ORVANE_COOLPROP_LIBRARY", ORVANE_COOLPROP_STAND_IN);
    return true;
}();

// The text of the exception nested in e, or "" when there is none.
std::string cause_of(const std::exception& e) {
    try {
        std::rethrow_if_nested(e);
    } catch (const std::exception& cause) {
        return cause.what();
    }
    return {};
}

class CoolPropBackendTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(stand_in); }
};

TEST_F(CoolPropBackendTest, GetBackendPrefersCoolPropAndFallsBackPerName) {
    struct Case {
        const char* fluid;
        const char* name;
    };
    const Case cases[] = {
        {"Water", "CoolProp / Water"},
        {"Carbon Dioxide", "CoolProp / CO2"},  // through the alias
        {"Air", "CoolProp / Air"},
        {"Sodium", "Incompressible / Sodium"},  // CoolProp has no sodium
        {"Helium", "Ideal-gas / Helium"},       // unknown to this library: built-in model
    };
    for (const Case& c : cases)
        EXPECT_EQ(get_backend(c.fluid)->name, c.name);
    EXPECT_EQ(get_backend("Water")->accuracy_note, "Real-fluid properties from CoolProp.");
}

TEST_F(CoolPropBackendTest, UnknownNameFailsWithCoolPropsReasonAsCause) {
    try {
        get_backend("R134a");
        FAIL() << "R134a accepted";
    } catch (const ValueError& e) {
        EXPECT_STREQ(e.what(),
                     "Unrecognized fluid 'R134a': CoolProp does not have a model for it, and it is "
                     "not one of the built-in fallback fluids (Water, Air, Nitrogen, Helium, "
                     "Carbon Dioxide, Sodium).");
        EXPECT_EQ(cause_of(e), "CoolProp does not recognize fluid name 'R134a'.");
    }
    try {
        CoolPropBackend backend("Unobtainium");
        FAIL() << "Unobtainium accepted";
    } catch (const ValueError& e) {
        EXPECT_STREQ(e.what(), "CoolProp does not recognize fluid name 'Unobtainium'.");
        EXPECT_EQ(cause_of(e), "key [Unobtainium] was not found in string_to_index_map");
    }
    // Names are not aliased in the other direction.
    EXPECT_THROW(get_backend("water"), ValueError);
}

TEST_F(CoolPropBackendTest, AvailableFluidsSortsCoolPropsNamesAndAppendsSodium) {
    // The stand-in lists "Water,Nitrogen,CO2,n-Propane,xenon,Air,Xenon": the
    // sort folds case and keeps "xenon" before "Xenon" as listed.
    EXPECT_EQ(available_fluids(), (std::vector<std::string>{"Air", "CO2", "n-Propane", "Nitrogen",
                                                            "Water", "xenon", "Xenon", "Sodium"}));

    struct Case {
        std::string list;
        std::vector<std::string> expected;
    };
    std::string long_list;  // far beyond the first buffer
    std::vector<std::string> long_expected;
    for (int i = 0; i < 3000; ++i) {
        const std::string n = "Fluid" + std::to_string(10000 + i);
        long_list += (i ? "," : "") + n;
        long_expected.push_back(n);
    }
    long_expected.emplace_back("Sodium");
    const Case cases[] = {
        {"Water,Sodium,Air", {"Air", "Sodium", "Water"}},
        {"", {"Water", "Air", "Nitrogen", "Helium", "Carbon Dioxide", "Sodium"}},
        {long_list, long_expected},
    };
    for (const Case& c : cases) {
        test::set_environment("ORVANE_STAND_IN_FLUIDS", c.list);
        EXPECT_EQ(available_fluids(), c.expected) << c.list.substr(0, 40);
    }
    test::unset_environment("ORVANE_STAND_IN_FLUIDS");
    // Growing the buffer left no complaint about the short ones behind.
    EXPECT_EQ(coolprop_library().take_error(), "");
}

TEST_F(CoolPropBackendTest, ConvertsUnitsBothWays) {
    // The stand-in's air: h = cp·T with cp 1005 J/(kg·K), R 287.05 J/(kg·K),
    // entropy zero at 298.15 K and 100 kPa.
    const CoolPropBackend air("Air");
    EXPECT_DOUBLE_EQ(air.h_pt(100.0, 25.0), 1.005 * 298.15);
    const ThermoState s = air.state_ph(100.0, 1.005 * 298.15);
    EXPECT_NEAR(s.T_C, 25.0, 1e-9);
    EXPECT_NEAR(s.s_kJ_kgK, 0.0, 1e-12);
    EXPECT_DOUBLE_EQ(s.rho_kg_m3, 100000.0 / (287.05 * 298.15));
    EXPECT_DOUBLE_EQ(s.v_m3_kg, 1.0 / s.rho_kg_m3);
    EXPECT_EQ(s.mu_Pa_s, 1.82e-05);
    EXPECT_EQ(s.phase, "gas");
    EXPECT_EQ(s.x, std::nullopt);  // CoolProp's −1 of a single-phase state
    const double h2 = air.h_ps(1000.0, 0.0);
    EXPECT_NEAR(h2, 1.005 * 298.15 * std::pow(10.0, 287.05 / 1005.0), 1e-9);
    EXPECT_NEAR(air.state_ph(1000.0, h2).s_kJ_kgK, 0.0, 1e-12);
    EXPECT_EQ(air.state_pt(1000.0, 80.0).h_kJ_kg, air.h_pt(1000.0, 80.0));
}

TEST_F(CoolPropBackendTest, TwoPhaseWaterAndItsQualityWindow) {
    const CoolPropBackend water("Water");
    const double P = 101.325;
    const double hf = water.h_px(P, 0.0);
    const double hg = water.h_px(P, 1.0);
    const ThermoState half = water.state_ph(P, 0.5 * (hf + hg));
    ASSERT_TRUE(half.x.has_value());
    EXPECT_NEAR(*half.x, 0.5, 1e-12);
    EXPECT_EQ(half.phase, "twophase");
    EXPECT_NEAR(half.T_C, 100.0, 1e-9);

    const ThermoState sub = water.state_ph(P, hf - 50.0);
    EXPECT_EQ(sub.x, std::nullopt);
    EXPECT_EQ(sub.phase, "liquid");

    // The stand-in reports raw lever-rule qualities near the dome; only those
    // within 1e-07 of 0 to 1 count, clamped.
    struct Case {
        double q;
        std::optional<double> expected;
    };
    const Case cases[] = {{1.00000005, 1.0},
                          {-5e-08, 0.0},
                          {1.0000002, std::nullopt},
                          {-2e-07, std::nullopt},
                          {0.999, 0.999}};
    for (const Case& c : cases) {
        const auto x = water.state_ph(P, hf + c.q * (hg - hf)).x;
        ASSERT_EQ(x.has_value(), c.expected.has_value()) << c.q;
        if (x && (*c.expected == 0.0 || *c.expected == 1.0)) {
            EXPECT_EQ(*x, *c.expected) << c.q;  // the clamp gives the ends exactly
        } else if (x) {
            EXPECT_NEAR(*x, *c.expected, 1e-9) << c.q;
        }
    }
    // Quality handed to CoolProp is clamped to 0 to 1.
    EXPECT_EQ(water.h_px(P, 1.3), hg);
    EXPECT_EQ(water.h_px(P, -0.2), hf);
}

TEST_F(CoolPropBackendTest, StateAtZeroPressureIsEvaluatedAtTheFloorButReportsZero) {
    // The stand-in refuses non-positive pressures, as CoolProp does.
    const CoolPropBackend water("Water");
    for (double P : {0.0, -5.0}) {
        const ThermoState s = water.state_ph(P, 100.0);
        EXPECT_EQ(s.P_kPa, P);
        EXPECT_EQ(s.h_kJ_kg, 100.0);
        EXPECT_TRUE(std::isfinite(s.T_C));
    }
    // h_pt, h_ps and h_px take no floor of their own.
    EXPECT_THROW(water.h_pt(0.0, 20.0), ValueError);
}

TEST_F(CoolPropBackendTest, ViscosityPhaseAndQualityFallBack) {
    // The stand-in's nitrogen has no viscosity model, fails its quality query
    // and labels its phase "phase_gas".
    const CoolPropBackend nitrogen("Nitrogen");
    const ThermoState n2 = nitrogen.state_pt(100.0, 20.0);
    EXPECT_EQ(n2.mu_Pa_s, 1e-05);
    EXPECT_EQ(n2.x, std::nullopt);
    EXPECT_EQ(n2.phase, "gas");
    // Each failure's reason was read at once, leaving the process-wide slot clear.
    EXPECT_EQ(coolprop_library().take_error(), "");

    // Its CO2 has no phase above the critical pressure (a PhaseSI "unknown: " text).
    const CoolPropBackend co2("CO2");
    const ThermoState dense = co2.state_ph(8000.0, 400.0);
    EXPECT_EQ(dense.phase, "unknown");
    EXPECT_NEAR(dense.T_C, 400.0 / 0.846 - 273.15, 1e-9);
    EXPECT_EQ(coolprop_library().take_error(), "");
}

TEST_F(CoolPropBackendTest, FailuresOfTheMainPropertiesPropagateWithCoolPropsReason) {
    const CoolPropBackend co2("CO2");
    try {
        co2.state_ph(100.0, -5.0);  // a negative absolute temperature in the stand-in
        FAIL() << "state accepted";
    } catch (const ValueError& e) {
        EXPECT_STREQ(e.what(), "Temperature to QuadEOS is not valid");
    }
    try {
        co2.h_px(100.0, 0.5);
        FAIL() << "quality accepted";
    } catch (const ValueError& e) {
        EXPECT_STREQ(e.what(), "Input pair P,Q is not supported for CO2");
    }
}

TEST_F(CoolPropBackendTest, BoundsFollowTheCriticalPressure) {
    struct Case {
        const char* fluid;
        double P_high;
    };
    // Nitrogen 3395.8 kPa and CO2 7377.3 kPa stay at 100000 kPa; water's
    // 22064 kPa gives five times that.
    const Case cases[] = {{"Nitrogen", 100000.0}, {"CO2", 100000.0}, {"Water", 110320.0}};
    for (const Case& c : cases) {
        const BoundsHint b = CoolPropBackend(c.fluid).bounds_hint();
        EXPECT_EQ(b.P_kPa.first, 0.01) << c.fluid;
        EXPECT_DOUBLE_EQ(b.P_kPa.second, c.P_high) << c.fluid;
        EXPECT_EQ(b.h_kJ_kg, (std::pair<double, double>{-30000.0, 30000.0})) << c.fluid;
    }
}

}  // namespace
}  // namespace orvane
