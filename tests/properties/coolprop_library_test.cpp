// The CoolProp backend over the real library the build ships: its edge cases
// with real values, and its low-level path (one handle per thread, one flash
// per state, a memo of recent inputs) checked against PropsSI and PhaseSI
// state by state over a grid of six fluids.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <exception>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "properties/coolprop_backend.h"
#include "real_coolprop.h"

namespace orvane {
namespace {

// A fluid CoolProp has no transport model for.
constexpr const char* NO_VISCOSITY_FLUID = "R1233zd(E)";

class RealCoolProp : public ::testing::Test {
  protected:
    void SetUp() override {
        ORVANE_SKIP_WITHOUT_REAL_COOLPROP();
        ASSERT_TRUE(coolprop_available());
    }
};

// The text of the exception nested in e, or "" when there is none.
std::string cause_of(const std::exception& e) {
    try {
        std::rethrow_if_nested(e);
    } catch (const std::exception& cause) {
        return cause.what();
    }
    return {};
}

std::uint64_t bits(double v) {
    return std::bit_cast<std::uint64_t>(v);
}

TEST_F(RealCoolProp, LoadsTheLowLevelInterface) {
    EXPECT_TRUE(coolprop_library().has_low_level());
    EXPECT_TRUE(CoolPropBackend("Water").uses_low_level());
    EXPECT_FALSE(CoolPropBackend("Water", CoolPropInterface::high_level).uses_low_level());
    // Names with CoolProp's own backend or mixture syntax go through PropsSI.
    EXPECT_FALSE(CoolPropBackend("HEOS::Water").uses_low_level());
}

TEST_F(RealCoolProp, EveryNameCoolPropKnowsIsServedByIt) {
    struct Case {
        const char* fluid;
        const char* name;
    };
    const Case cases[] = {
        {"Water", "CoolProp / Water"},        {"Air", "CoolProp / Air"},
        {"Nitrogen", "CoolProp / Nitrogen"},  {"Helium", "CoolProp / Helium"},
        {"Carbon Dioxide", "CoolProp / CO2"},  // through the alias
        {"R134a", "CoolProp / R134a"},        {"Sodium", "Incompressible / Sodium"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(get_backend(c.fluid)->name, c.name);
    }
    EXPECT_EQ(get_backend("R134a")->accuracy_note, "Real-fluid properties from CoolProp.");
}

TEST_F(RealCoolProp, UnknownNameFailsWithCoolPropsReasonAsCause) {
    try {
        get_backend("Unobtainium");
        FAIL() << "Unobtainium accepted";
    } catch (const ValueError& e) {
        EXPECT_STREQ(e.what(),
                     "Unrecognized fluid 'Unobtainium': CoolProp does not have a model for it, "
                     "and it is not one of the built-in fallback fluids (Water, Air, Nitrogen, "
                     "Helium, Carbon Dioxide, Sodium).");
        EXPECT_EQ(cause_of(e), "CoolProp does not recognize fluid name 'Unobtainium'.");
        try {
            std::rethrow_if_nested(e);
        } catch (const std::exception& cause) {
            EXPECT_NE(cause_of(cause).find("Unobtainium"), std::string::npos) << cause_of(cause);
        }
    }
    // Nothing is left in the library's process-wide error slot.
    EXPECT_EQ(coolprop_library().take_error(), "");
}

TEST_F(RealCoolProp, FluidListIsCoolPropsNamesSortedWithSodiumLast) {
    const std::vector<std::string> names = available_fluids();
    ASSERT_GT(names.size(), 100u);
    EXPECT_EQ(names.back(), "Sodium");
    for (const char* name : {"Water", "R134a", "CarbonDioxide", "Nitrogen", "Helium", "Air"}) {
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
    }
    auto folded = [](std::string s) {
        for (char& c : s)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    for (std::size_t i = 1; i + 1 < names.size(); ++i) {
        EXPECT_LE(folded(names[i - 1]), folded(names[i])) << names[i - 1] << " / " << names[i];
    }
}

TEST_F(RealCoolProp, WaterAtAtmosphericPressureAcrossTheDome) {
    const CoolPropBackend water("Water");
    const double P = 101.325;
    // IAPWS-95 at 101.325 kPa: saturation at 99.974 °C, hf 419.06, hg 2675.5 kJ/kg.
    const double hf = water.h_px(P, 0.0);
    const double hg = water.h_px(P, 1.0);
    EXPECT_NEAR(hf, 419.06, 0.05);
    EXPECT_NEAR(hg, 2675.5, 0.2);

    const ThermoState half = water.state_ph(P, 0.5 * (hf + hg));
    ASSERT_TRUE(half.x.has_value());
    EXPECT_NEAR(*half.x, 0.5, 1e-9);
    EXPECT_EQ(half.phase, "twophase");
    EXPECT_NEAR(half.T_C, 99.974, 0.001);

    // The saturation ends give qualities within rounding of 0 and 1, which
    // the window keeps and clamps.
    const ThermoState liquid_end = water.state_ph(P, hf);
    const ThermoState vapour_end = water.state_ph(P, hg);
    ASSERT_TRUE(liquid_end.x && vapour_end.x);
    EXPECT_NEAR(*liquid_end.x, 0.0, 1e-7);
    EXPECT_NEAR(*vapour_end.x, 1.0, 1e-7);
    EXPECT_GE(*liquid_end.x, 0.0);
    EXPECT_LE(*vapour_end.x, 1.0);

    // Single-phase states: CoolProp's quality of -1 is no quality.
    struct Case {
        double P, h;
        const char* phase;
    };
    const Case single[] = {{P, hf - 100.0, "liquid"},
                           {P, hg + 200.0, "gas"},
                           {30000.0, 2800.0, "supercritical"},
                           {30000.0, 500.0, "supercritical_liquid"},
                           {10000.0, 3500.0, "supercritical_gas"}};
    for (const Case& c : single) {
        const ThermoState s = water.state_ph(c.P, c.h);
        EXPECT_EQ(s.x, std::nullopt) << c.phase;
        EXPECT_EQ(s.phase, c.phase) << c.P << " kPa, " << c.h << " kJ/kg";
    }

    // Quality handed to CoolProp is clamped to 0 to 1.
    EXPECT_EQ(water.h_px(P, 1.3), hg);
    EXPECT_EQ(water.h_px(P, -0.2), hf);
    // state_pt is state_ph at h_pt, field by field.
    const ThermoState pt = water.state_pt(P, 20.0);
    const ThermoState ph = water.state_ph(P, water.h_pt(P, 20.0));
    EXPECT_EQ(pt.h_kJ_kg, ph.h_kJ_kg);
    EXPECT_EQ(pt.T_C, ph.T_C);
    EXPECT_NEAR(pt.T_C, 20.0, 1e-9);
    EXPECT_NEAR(pt.rho_kg_m3, 998.2, 0.1);
    EXPECT_NEAR(pt.mu_Pa_s, 1.0016e-3, 2e-6);  // IAPWS 2008 viscosity at 20 °C
}

TEST_F(RealCoolProp, StateAtZeroPressureIsEvaluatedAtTheFloorButReportsZero) {
    const CoolPropBackend water("Water");
    const ThermoState floor = water.state_ph(1e-06, 2600.0);
    for (double P : {0.0, -5.0}) {
        const ThermoState s = water.state_ph(P, 2600.0);
        EXPECT_EQ(s.P_kPa, P);
        EXPECT_EQ(s.h_kJ_kg, 2600.0);
        EXPECT_EQ(s.T_C, floor.T_C);
        EXPECT_EQ(s.rho_kg_m3, floor.rho_kg_m3);
    }
    // h_pt, h_ps and h_px take no floor of their own.
    EXPECT_THROW(water.h_pt(0.0, 20.0), ValueError);
}

TEST_F(RealCoolProp, AFluidWithoutAViscosityModelStillYieldsAState) {
    // CoolProp has no transport model for some of its fluids; their states take
    // the fallback viscosity and are otherwise complete.
    const CoolPropBackend fluid(NO_VISCOSITY_FLUID);
    const CoolPropBackend reference(NO_VISCOSITY_FLUID, CoolPropInterface::high_level);
    const double P = 0.5 * fluid.Pcrit_kPa;
    const double h = fluid.h_px(P, 1.0) + 5.0;
    for (const CoolPropBackend* b : {&fluid, &reference}) {
        const ThermoState s = b->state_ph(P, h);
        EXPECT_EQ(s.mu_Pa_s, 1e-05);
        EXPECT_TRUE(std::isfinite(s.T_C));
        EXPECT_EQ(s.phase, "gas");
    }
    EXPECT_EQ(coolprop_library().take_error(), "");
}

TEST_F(RealCoolProp, FailuresOfTheMainPropertiesPropagateWithCoolPropsReason) {
    for (const CoolPropInterface api :
         {CoolPropInterface::automatic, CoolPropInterface::high_level}) {
        const CoolPropBackend water("Water", api);
        EXPECT_THROW(water.state_ph(100.0, -5000.0), ValueError);
        EXPECT_THROW(water.h_pt(100.0, -300.0), ValueError);
        EXPECT_THROW(water.h_ps(100.0, -50.0), ValueError);
        try {
            water.state_ph(100.0, -5000.0);
        } catch (const ValueError& e) {
            EXPECT_GT(std::string(e.what()).size(), 10u);
            EXPECT_FALSE(std::string(e.what()).starts_with("Error: "));
        }
    }
    EXPECT_EQ(coolprop_library().take_error(), "");
}

TEST_F(RealCoolProp, BoundsFollowTheCriticalPressure) {
    struct Case {
        const char* fluid;
        double P_high;
    };
    // R134a 4059.28 kPa and CO2 7377.3 kPa stay at 100000 kPa; water's
    // 22064 kPa (to CoolProp's last digits) gives five times that.
    const Case cases[] = {{"R134a", 100000.0}, {"CO2", 100000.0}, {"Water", 110320.0}};
    for (const Case& c : cases) {
        const BoundsHint b = CoolPropBackend(c.fluid).bounds_hint();
        EXPECT_EQ(b.P_kPa.first, 0.01) << c.fluid;
        EXPECT_NEAR(b.P_kPa.second, c.P_high, 1e-9 * c.P_high) << c.fluid;
        EXPECT_EQ(b.h_kJ_kg, (std::pair<double, double>{-30000.0, 30000.0})) << c.fluid;
    }
}

// ---- The low-level path against PropsSI and PhaseSI ---------------------------

// One evaluation's outcome: the state, or the failure's text.
using Outcome = std::variant<ThermoState, std::string>;
using Number = std::variant<double, std::string>;

// What `f` returns, or the text of the ValueError it throws.
template <typename Result, typename F>
Result or_failure(F&& f) {
    try {
        return f();
    } catch (const ValueError& e) {
        return std::string(e.what());
    }
}

template <typename F>
Outcome outcome(F&& f) {
    return or_failure<Outcome>(std::forward<F>(f));
}

template <typename F>
Number number(F&& f) {
    return or_failure<Number>(std::forward<F>(f));
}

// A failure of the low-level path is handed to PropsSI for its verdict, so
// the texts are the same too.
void expect_same_failure(const std::string& low, const std::string& high, const std::string& at) {
    EXPECT_FALSE(low.empty()) << at;
    EXPECT_EQ(low, high) << at;
}

void expect_same(const Outcome& low, const Outcome& high, bool with_viscosity,
                 const std::string& at) {
    ASSERT_EQ(low.index(), high.index())
        << at << ": "
        << (std::holds_alternative<std::string>(low) ? std::get<std::string>(low)
                                                     : std::get<std::string>(high));
    if (const auto* text = std::get_if<std::string>(&low)) {
        expect_same_failure(*text, std::get<std::string>(high), at);
        return;
    }
    const ThermoState& a = std::get<ThermoState>(low);
    const ThermoState& b = std::get<ThermoState>(high);
    EXPECT_EQ(bits(a.P_kPa), bits(b.P_kPa)) << at;
    EXPECT_EQ(bits(a.T_C), bits(b.T_C)) << at << " T " << a.T_C << " vs " << b.T_C;
    EXPECT_EQ(bits(a.h_kJ_kg), bits(b.h_kJ_kg)) << at;
    EXPECT_EQ(bits(a.s_kJ_kgK), bits(b.s_kJ_kgK))
        << at << " s " << a.s_kJ_kgK << " vs " << b.s_kJ_kgK;
    EXPECT_EQ(bits(a.rho_kg_m3), bits(b.rho_kg_m3)) << at;
    EXPECT_EQ(bits(a.v_m3_kg), bits(b.v_m3_kg)) << at;
    ASSERT_EQ(a.x.has_value(), b.x.has_value()) << at;
    if (a.x) {
        EXPECT_EQ(bits(*a.x), bits(*b.x)) << at;
    }
    EXPECT_EQ(a.phase, b.phase) << at;
    if (with_viscosity) {
        EXPECT_EQ(bits(a.mu_Pa_s), bits(b.mu_Pa_s))
            << at << " mu " << a.mu_Pa_s << " vs " << b.mu_Pa_s;
    } else {
        EXPECT_TRUE(std::isnan(a.mu_Pa_s)) << at;
    }
}

void expect_same(const Number& low, const Number& high, const std::string& at) {
    ASSERT_EQ(low.index(), high.index())
        << at << ": "
        << (std::holds_alternative<std::string>(low) ? std::get<std::string>(low)
                                                     : std::get<std::string>(high));
    if (const auto* text = std::get_if<std::string>(&low)) {
        expect_same_failure(*text, std::get<std::string>(high), at);
    } else {
        EXPECT_EQ(bits(std::get<double>(low)), bits(std::get<double>(high)))
            << at << ": " << std::get<double>(low) << " vs " << std::get<double>(high);
    }
}

struct GridPoint {
    double P_kPa, h_kJ_kg;
};

// Liquid, two-phase, vapour, supercritical and near-critical states of one
// fluid, and a few outside every model (far below the liquid line), from the
// fluid's own saturation and critical figures.
std::vector<GridPoint> state_grid(const CoolPropBackend& f) {
    const double Pc = f.Pcrit_kPa;
    std::vector<GridPoint> grid;
    for (double fraction : {0.02, 0.2, 0.6, 0.95, 0.999}) {
        const double P = fraction * Pc;
        const double hf = f.h_px(P, 0.0), hg = f.h_px(P, 1.0);
        const double span = hg - hf;
        for (double u : {-3.0, -0.5, -0.01, 0.0, 1e-9, 0.25, 0.5, 0.999, 1.0, 1.01, 1.5, 4.0})
            grid.push_back({P, hf + u * span});
    }
    // Near and above the critical pressure, across the critical enthalpy, in
    // steps of the latent heat at 60 % of the critical pressure.
    const double hc = f.h_px(0.999 * Pc, 0.5);
    const double latent = f.h_px(0.6 * Pc, 1.0) - f.h_px(0.6 * Pc, 0.0);
    for (double fraction : {1.0, 1.001, 1.3, 3.0})
        for (double dh : {-1.0, -0.1, -0.001, 0.0, 0.001, 0.1, 1.0, 4.0})
            grid.push_back({fraction * Pc, hc + dh * latent});
    // The pressure floor, and enthalpies no state has.
    grid.push_back({0.0, f.h_px(0.5 * Pc, 1.0)});
    grid.push_back({0.5 * Pc, -25000.0});
    grid.push_back({0.5 * Pc, f.h_px(0.5 * Pc, 0.0) - 5000.0});
    return grid;
}

const char* const GRID_FLUIDS[] = {"Water", "R134a", "CO2", "Air", "Nitrogen", "Helium"};

TEST_F(RealCoolProp, LowLevelPathMatchesPropsSIAndPhaseSIOverAGridOfStates) {
    for (const char* name : GRID_FLUIDS) {
        SCOPED_TRACE(name);
        const CoolPropBackend fast(name);
        const CoolPropBackend reference(name, CoolPropInterface::high_level);
        ASSERT_TRUE(fast.uses_low_level());
        const std::vector<GridPoint> grid = state_grid(reference);
        int failures = 0;
        // Twice over: the second round is answered by the memo, and asks the
        // viscosity of states first evaluated without it.
        for (int round = 0; round < 2; ++round) {
            for (const GridPoint& g : grid) {
                const std::string at = std::string(name) + " at " + std::to_string(g.P_kPa) +
                                       " kPa, " + std::to_string(g.h_kJ_kg) + " kJ/kg";
                const Outcome want =
                    outcome([&] { return reference.state_ph(g.P_kPa, g.h_kJ_kg); });
                if (round == 0) {
                    expect_same(outcome([&] { return fast.state_ph(g.P_kPa, g.h_kJ_kg); }), want,
                                true, at);
                } else {
                    expect_same(outcome([&] {
                                    return fast.state_ph_without_viscosity(g.P_kPa, g.h_kJ_kg);
                                }),
                                want, false, at);
                    expect_same(outcome([&] { return fast.state_ph(g.P_kPa, g.h_kJ_kg); }), want,
                                true, at);
                }
                failures += std::holds_alternative<std::string>(want);

                // The enthalpy queries at the same pressure.
                if (g.P_kPa <= 0.0)
                    continue;
                if (const auto* s = std::get_if<ThermoState>(&want)) {
                    expect_same(number([&] { return fast.h_ps(g.P_kPa, s->s_kJ_kgK); }),
                                number([&] { return reference.h_ps(g.P_kPa, s->s_kJ_kgK); }),
                                at + " h_ps");
                    expect_same(number([&] { return fast.h_pt(g.P_kPa, s->T_C); }),
                                number([&] { return reference.h_pt(g.P_kPa, s->T_C); }),
                                at + " h_pt");
                }
                for (double x : {0.0, 0.3, 1.0})
                    expect_same(number([&] { return fast.h_px(g.P_kPa, x); }),
                                number([&] { return reference.h_px(g.P_kPa, x); }),
                                at + " h_px " + std::to_string(x));
            }
        }
        EXPECT_GT(failures, 0) << "the grid reaches states CoolProp refuses";
    }
    EXPECT_EQ(coolprop_library().take_error(), "");
}

TEST_F(RealCoolProp, ThreadsSharingOneBackendEachGetTheirOwnHandle) {
    // Two threads evaluate the same grid through one backend object at once;
    // each gets what a single thread gets.
    const CoolPropBackend shared("R134a");
    const CoolPropBackend alone("R134a");
    const std::vector<GridPoint> grid = state_grid(alone);
    std::vector<Outcome> serial;
    for (const GridPoint& g : grid)
        serial.push_back(outcome([&] { return alone.state_ph(g.P_kPa, g.h_kJ_kg); }));

    std::vector<Outcome> first, second;
    auto run = [&](std::vector<Outcome>& out, bool reversed) {
        std::vector<GridPoint> order = grid;
        if (reversed)
            std::reverse(order.begin(), order.end());
        for (int round = 0; round < 3; ++round)
            for (const GridPoint& g : order)
                out.push_back(outcome([&] { return shared.state_ph(g.P_kPa, g.h_kJ_kg); }));
        if (reversed)
            std::reverse(out.begin(), out.end());
    };
    std::thread a(run, std::ref(first), false);
    std::thread b(run, std::ref(second), true);
    a.join();
    b.join();
    ASSERT_EQ(first.size(), 3 * grid.size());
    ASSERT_EQ(second.size(), 3 * grid.size());
    for (std::size_t i = 0; i < first.size(); ++i) {
        const Outcome& want = serial[i % grid.size()];
        expect_same(first[i], want, true, "first thread " + std::to_string(i));
        expect_same(second[i], want, true, "second thread " + std::to_string(i));
    }
}

}  // namespace
}  // namespace orvane
