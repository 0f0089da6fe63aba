// Saturation domes and process paths through the run-time CoolProp library,
// here the stand-in of tests/properties (water saturates at (T, Q); the
// gases have a triple point but no saturation line).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "diagrams/diagrams.h"
#include "properties/coolprop_backend.h"

#ifndef _WIN32
#include <stdlib.h>
#endif

namespace orvane {
namespace {

// Loaded once per process: set before the first lookup.
const bool stand_in = [] {
#ifdef _WIN32
    _putenv_s("ORVANE_COOLPROP_LIBRARY", ORVANE_COOLPROP_STAND_IN);
#else
    setenv("ORVANE_COOLPROP_LIBRARY", ORVANE_COOLPROP_STAND_IN, 1);
#endif
    return true;
}();

class SaturationDomeTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(stand_in); }
};

// The stand-in's water saturation line (Clausius-Clapeyron through 100 °C).
constexpr double HFG = 2.257e6, RV = 461.5, CP_LIQUID = 4186.0;
double psat_kPa(double T) {
    return 101.325 * std::exp((HFG / RV) * (1.0 / 373.15 - 1.0 / T));
}

TEST_F(SaturationDomeTest, WaterDomeRunsUpTheLiquidLineOverTheApexAndDownTheVapourLine) {
    const std::vector<XY> dome = saturation_dome(PlotType::Ts, "Water");
    // 180 temperatures: 179 liquid points, the apex, 179 vapour points.
    ASSERT_EQ(dome.size(), 359u);
    const double t_crit = 647.096;
    const double lo = 273.16 + std::max(0.02, 2e-5 * t_crit);
    const double hi = 0.999998 * t_crit;
    EXPECT_NEAR(dome.front().y, lo - 273.15, 1e-9);
    EXPECT_NEAR(dome.back().y, lo - 273.15, 1e-9);
    EXPECT_LT(dome.front().x, dome.back().x);  // liquid entropy below vapour entropy
    // The apex is the midpoint of the highest liquid and vapour points.
    const double sf = CP_LIQUID * std::log(hi / 273.15) / 1000.0;
    const double sg = sf + HFG / hi / 1000.0;
    EXPECT_NEAR(dome[179].x, (sf + sg) / 2.0, 1e-9);
    EXPECT_NEAR(dome[179].y, hi - 273.15, 1e-9);
    for (std::size_t i = 1; i <= 179; ++i)
        EXPECT_GT(dome[i].y, dome[i - 1].y) << "rising along the liquid side, " << i;
    for (std::size_t i = 180; i < dome.size(); ++i)
        EXPECT_LT(dome[i].y, dome[i - 1].y) << "falling along the vapour side, " << i;
    // The samples crowd towards both ends: the first step is much finer than the middle one.
    EXPECT_LT(dome[1].y - dome[0].y, 0.05 * (dome[90].y - dome[89].y));
}

TEST_F(SaturationDomeTest, CoordinatesPerPlotType) {
    const double T = 0.5 * (273.18 + 0.999998 * 647.096);  // the middle sample of 41
    // 41 samples: index 20 of the liquid side is the midpoint temperature.
    const std::vector<XY> ph = saturation_dome(PlotType::Ph, "Water", 41);
    const std::vector<XY> pv = saturation_dome(PlotType::Pv, "Water", 41);
    const std::vector<XY> hs = saturation_dome(PlotType::Hs, "Water", 41);
    ASSERT_EQ(ph.size(), 81u);
    const double P = psat_kPa(T);
    const double hf = CP_LIQUID * (T - 273.15) / 1000.0;
    EXPECT_NEAR(ph[20].x, hf, 1e-9);
    EXPECT_NEAR(ph[20].y, P, 1e-9 * P);
    EXPECT_NEAR(ph[60].x, hf + HFG / 1000.0, 1e-9);  // the vapour point at the same T
    EXPECT_NEAR(pv[20].x, 0.001, 1e-15);
    EXPECT_NEAR(pv[60].x, RV * T / (P * 1000.0), 1e-12);
    EXPECT_NEAR(hs[20].y, hf, 1e-9);
}

TEST_F(SaturationDomeTest, FewerThanFortySamplesAreRaisedToForty) {
    EXPECT_EQ(saturation_dome(PlotType::Ph, "Water", 5).size(), 79u);
    EXPECT_EQ(saturation_dome(PlotType::Ph, "Water", 0).size(), 79u);
}

TEST_F(SaturationDomeTest, NoDomeForAFluidWithoutASaturationModelOrUnknownToCoolProp) {
    EXPECT_TRUE(saturation_dome(PlotType::Ts, "Nitrogen").empty());  // every (T, Q) call fails
    EXPECT_TRUE(saturation_dome(PlotType::Ts, "Carbon Dioxide").empty());  // CO2: likewise
    EXPECT_TRUE(saturation_dome(PlotType::Ts, "R134a").empty());           // no triple point
    EXPECT_TRUE(saturation_dome(PlotType::Ts, "Sodium").empty());
    // The failed calls leave nothing behind in the library's error slot.
    EXPECT_EQ(coolprop_library().take_error(), "");
}

TEST_F(SaturationDomeTest, APropertyFailureAlongAProcessMakesItAChord) {
    // The stand-in's air fails below 0 K (negative enthalpy).
    const CoolPropBackend air("Air");
    StateResult a, b;
    a.P_kPa = 200.0;
    a.h_kJ_kg = 300.0;
    b.P_kPa = 100.0;
    b.h_kJ_kg = 100.0;
    EXPECT_EQ(_process_interior_points(air, "Cooler", a, b, PlotType::Ts).size(), 23u);
    b.h_kJ_kg = -100.0;
    EXPECT_TRUE(_process_interior_points(air, "Cooler", a, b, PlotType::Ts).empty());
    EXPECT_TRUE(_process_interior_points(air, "Turbine", a, b, PlotType::Ph).empty());
}

TEST_F(SaturationDomeTest, CurvesCarryTheirLoopFluidsDome) {
    Project p(ProjectInit{.fluid = "Water"});
    auto& boiler = p.add_component("Boiler", 0, 0, "Boiler");
    auto& turbine = p.add_component("Turbine", 0, 0, "Turbine");
    p.add_connection(boiler.id, 0, turbine.id, 0);
    p.add_connection(turbine.id, 0, boiler.id, 0);
    SolveResult result;
    const CoolPropBackend water("Water");
    for (const Connection& c : p.connections) {
        const ThermoState t = water.state_pt(1000.0, 300.0);
        StateResult s;
        s.connection_id = c.id;
        s.name = c.name;
        s.P_kPa = t.P_kPa;
        s.h_kJ_kg = t.h_kJ_kg;
        s.T_C = t.T_C;
        s.s_kJ_kgK = t.s_kJ_kgK;
        s.v_m3_kg = t.v_m3_kg;
        result.states.set(c.id, s);
    }
    const std::vector<Curve> curves = build_curves(p, result, PlotType::Pv);
    ASSERT_EQ(curves.size(), 1u);
    EXPECT_EQ(curves[0].saturation, saturation_dome(PlotType::Pv, "Water"));
    EXPECT_FALSE(curves[0].saturation.empty());

    p.loops.front().fluid = "Nitrogen";
    EXPECT_TRUE(build_curves(p, result, PlotType::Pv)[0].saturation.empty());
}

}  // namespace
}  // namespace orvane
