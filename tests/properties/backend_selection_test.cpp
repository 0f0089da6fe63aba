// Choosing a backend by fluid name on a machine without CoolProp.

#include <gtest/gtest.h>

#include "environment.h"
#include "properties/properties.h"

namespace orvane {
namespace {

// Point the CoolProp lookup at a file that does not exist before anything in
// this process loads it, so these tests see "not installed" on any machine.
const bool no_coolprop = [] {
    // Setting the variable is a side effect of initialising a namespace-scope constant, so it
    // happens ahead of the test bodies. Inside a test it would depend on which test ran first.
    test::set_environment("ORVANE_COOLPROP_LIBRARY", "/nonexistent/orvane/libCoolProp.so");
    return true;
}();

// Begins with a full stop because the expected message is put together as the quoted fluid name
// followed by this tail. The fluids stand in the same order as in the available_fluids() test
// below.
const char* const NOT_INSTALLED_TAIL =
    ". Without CoolProp installed, Orvane Studio only has built-in property models for: Water, "
    "Air, Nitrogen, Helium, Carbon Dioxide, Sodium. Install CoolProp for real-fluid coverage of "
    "other fluids, or choose one of the supported fluid names above.";

// The vectors are compared element by element, so a reordered list fails as well as a missing
// name.
TEST(BackendSelectionWithoutCoolProp, AvailableFluidsIsTheFixedList) {
    ASSERT_TRUE(no_coolprop);
    EXPECT_EQ(available_fluids(), (std::vector<std::string>{"Water", "Air", "Nitrogen", "Helium",
                                                            "Carbon Dioxide", "Sodium"}));
}

TEST(BackendSelectionWithoutCoolProp, EachFallbackFluidGetsItsModel) {
    struct Case {
        const char* fluid;
        const char* name;
        double h_low;  // lower enthalpy bound: cp × 73.15 K for gases, cp × −50 °C for sodium
        double h_high;
    };
    // The enthalpy bounds pin each model's cp. The gases span 73.15 K to 3273.15 K, so air gives
    // 1.005 × 73.15 = 73.51575 and 1.005 × 3273.15 = 3289.51575. Sodium spans −50 °C to 1500 °C:
    // 1.27 × 1500 = 1905.
    const Case cases[] = {
        {"Water", "Approximate water/steam", -100.0, 4500.0},
        {"Air", "Ideal-gas / Air", 73.51575, 3289.51575},
        {"Nitrogen", "Ideal-gas / Nitrogen", 76.076, 3404.076},
        {"Helium", "Ideal-gas / Helium", 379.86795, 16997.46795},
        {"Carbon Dioxide", "Ideal-gas / Carbon Dioxide", 61.8849, 2769.0849},
        {"Sodium", "Incompressible / Sodium", -63.5, 1905.0},
    };
    for (const Case& c : cases) {
        const auto backend = get_backend(c.fluid);
        EXPECT_EQ(backend->name, c.name);
        EXPECT_NEAR(backend->bounds_hint().h_kJ_kg.first, c.h_low, 1e-9) << c.fluid;
        EXPECT_NEAR(backend->bounds_hint().h_kJ_kg.second, c.h_high, 1e-9) << c.fluid;
    }
    // The parameters of the gases show in their states: rho = P/(R·T), mu.
    const ThermoState he = get_backend("Helium")->state_pt(100.0, 25.0);
    // With R = 2.077 kJ/(kg·K) this is 100 / 619.26, about 0.1615 kg/m³.
    EXPECT_NEAR(he.rho_kg_m3, 100.0 / (2.077 * 298.15), 1e-12);
    // Viscosity is compared exactly because the model hands back its constant without computing
    // anything.
    EXPECT_EQ(he.mu_Pa_s, 1.96e-05);
    EXPECT_EQ(get_backend("Carbon Dioxide")->state_pt(100.0, 25.0).mu_Pa_s, 1.48e-05);
    EXPECT_EQ(get_backend("Nitrogen")->state_pt(100.0, 25.0).mu_Pa_s, 1.76e-05);
}

TEST(BackendSelectionWithoutCoolProp, OtherNamesFailWithTheInstallHint) {
    // Names match exactly and case-sensitively.
    for (const char* fluid : {"R134a", "water", "CO2", " Water", ""}) {
        try {
            // The result is dropped because the call must throw. If it returns, FAIL() ends the
            // whole test, so later names are not tried.
            get_backend(fluid);
            FAIL() << fluid << " accepted";
        } catch (const ValueError& e) {
            // The right-hand side is a std::string, so this compares text and not pointers.
            EXPECT_EQ(e.what(),
                      "Unrecognized fluid '" + std::string(fluid) + "'" + NOT_INSTALLED_TAIL);
        }
    }
}

TEST(ThermoState, AsDictHasTheNineFieldsInOrder) {
    const auto water = get_backend("Water");
    const JsonObject single = water->state_pt(101.325, 20.0).as_dict();
    std::vector<std::string> keys;
    for (const auto& [key, value] : single)
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"P_kPa", "T_C", "h_kJ_kg", "s_kJ_kgK", "rho_kg_m3",
                                              "v_m3_kg", "x", "phase", "mu_Pa_s"}));
    // Has to be an ASSERT, since the next line dereferences the pointer. A single-phase state
    // keeps the "x" key with a null value; it does not drop the key.
    ASSERT_NE(single.get("x"), nullptr);
    EXPECT_TRUE(single.get("x")->is_null());
    EXPECT_EQ(single.get("phase")->as_string(), "compressed liquid");
    EXPECT_EQ(single.get("P_kPa")->as_double(), 101.325);

    // h_px turns quality 0.25 into an enthalpy and state_ph must recover it, so this also checks
    // that the two agree on hf and hg.
    const JsonObject wet = water->state_ph(101.325, water->h_px(101.325, 0.25)).as_dict();
    EXPECT_NEAR(wet.get("x")->as_double(), 0.25, 1e-12);
    EXPECT_EQ(wet.get("phase")->as_string(), "two-phase");
}

TEST(PhaseWords, ReadAsAReaderSaysThem) {
    // Swapping underscores for spaces would not be enough: "twophase" has none, and "gas" and
    // "not_imposed" become different words. Labels such as "liquid" come back unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"twophase", "two-phase"},
        {"gas", "vapor"},
        {"supercritical_gas", "supercritical gas"},
        {"supercritical_liquid", "supercritical liquid"},
        {"critical_point", "critical point"},
        {"not_imposed", "unknown"},
        {"liquid", "liquid"},
        {"superheated vapor", "superheated vapor"},  // already in words
        {"", ""},
    };
    for (const auto& [label, words] : cases)
        EXPECT_EQ(phase_words(label), words) << label;
}

}  // namespace
}  // namespace orvane
