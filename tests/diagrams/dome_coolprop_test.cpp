// Saturation domes from the real CoolProp library the build ships, in each of
// the four diagram types, and on the curves of solved examples; the axes of
// those diagrams frame the cycle at round ticks.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "common/number_format.h"
#include "diagrams/diagrams.h"
#include "diagrams/isolines.h"
#include "diagrams/plot_geometry.h"
#include "domain/examples.h"
#include "properties/coolprop_backend.h"
#include "real_coolprop.h"
#include "solver/solver.h"

namespace orvane {
namespace {

class RealCoolPropDomes : public ::testing::Test {
  protected:
    void SetUp() override {
        ORVANE_SKIP_WITHOUT_REAL_COOLPROP();
        ASSERT_TRUE(coolprop_available());
    }
};

// Where the dome's apex lies on each diagram type: the critical point of the
// fluid (IAPWS-95 water: 373.946 °C, 22064 kPa, 322 kg/m³, h 2087.5 kJ/kg,
// s 4.412 kJ/(kg·K); R134a: 101.06 °C, 4059.3 kPa, 512 kg/m³, h 389.6 kJ/kg,
// s 1.564 kJ/(kg·K) on CoolProp's reference state). The dome stops just below
// it (0.999998 of the critical temperature), so the tolerances are loose.
struct Critical {
    const char* fluid;
    double T_C, P_kPa, rho, h, s;
};
constexpr Critical WATER{"Water", 373.946, 22064.0, 322.0, 2087.5, 4.412};
constexpr Critical R134A{"R134a", 101.06, 4059.3, 512.0, 389.6, 1.564};

XY apex_of(const Critical& c, PlotType plot_type) {
    if (plot_type == PlotType::Ts)
        return {c.s, c.T_C};
    if (plot_type == PlotType::Pv)
        return {1.0 / c.rho, c.P_kPa};
    if (plot_type == PlotType::Hs)
        return {c.s, c.h};
    return {c.h, c.P_kPa};
}

void expect_dome(const std::vector<XY>& dome, const Critical& c, PlotType plot_type) {
    SCOPED_TRACE(std::string(c.fluid) + " " + std::string(plot_type_name(plot_type)));
    // 180 temperatures, none dropped: 179 liquid points, the apex, 179 vapour points.
    ASSERT_EQ(dome.size(), 359u);
    const XY apex = dome[179];
    const XY want = apex_of(c, plot_type);
    EXPECT_NEAR(apex.x, want.x, 0.03 * std::abs(want.x));
    EXPECT_NEAR(apex.y, want.y, 0.01 * std::abs(want.y));
    // Both ends sit at the triple point, the liquid end left of (or below)
    // the vapour end on every diagram.
    if (plot_type == PlotType::Ts) {
        EXPECT_EQ(dome.front().y, dome.back().y);
    }
    EXPECT_LT(dome.front().x, dome.back().x);
    for (const XY& p : dome) {
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
    }
}

TEST_F(RealCoolPropDomes, WaterAndR134aDomesInEveryDiagramType) {
    for (const PlotType plot_type : {PlotType::Ts, PlotType::Pv, PlotType::Ph, PlotType::Hs}) {
        expect_dome(saturation_dome(plot_type, "Water"), WATER, plot_type);
        expect_dome(saturation_dome(plot_type, "R134a"), R134A, plot_type);
    }
    // The alias reaches CoolProp's carbon dioxide.
    EXPECT_EQ(saturation_dome(PlotType::Ph, "Carbon Dioxide").size(), 359u);
    // Sodium has no CoolProp model: no dome.
    EXPECT_TRUE(saturation_dome(PlotType::Ts, "Sodium").empty());
}

TEST_F(RealCoolPropDomes, SolvedExamplesCarryTheirFluidsDome) {
    struct Case {
        const char* example_id;
        std::vector<const Critical*> domes;  // one per curve, in loop order
    };
    const Case cases[] = {
        {"T3", {&WATER}},
        {"REFRIGERATION_SAMPLE", {&R134A}},
        {"C2", {&WATER, &R134A}},
    };
    for (const Case& c : cases) {
        const Project project = examples::find_example(c.example_id)->build();
        const SolveResult result = solve_project(project);
        ASSERT_TRUE(result.success) << c.example_id;
        for (const PlotType plot_type : {PlotType::Ts, PlotType::Pv, PlotType::Ph, PlotType::Hs}) {
            SCOPED_TRACE(std::string(c.example_id) + " " + std::string(plot_type_name(plot_type)));
            const std::vector<Curve> curves = build_curves(project, result, plot_type);
            ASSERT_EQ(curves.size(), c.domes.size());
            for (std::size_t i = 0; i < curves.size(); ++i) {
                expect_dome(curves[i].saturation, *c.domes[i], plot_type);
                // Process paths through the backend: 23 interior points per process.
                EXPECT_GT(curves[i].cycle.size(), 23 * curves[i].labels.size() / 2);
            }
        }
    }
}

// The tick labels a diagram of a solved project draws, x then y.
std::pair<std::vector<std::string>, std::vector<std::string>> tick_labels(const Project& project,
                                                                          PlotType type) {
    const SolveResult result = solve_project(project);
    EXPECT_TRUE(result.success) << result.message;
    const std::vector<Curve> curves = build_curves(project, result, type);
    const AxisDefinition axes = axis_definition(type);
    const auto ranges = plot_ranges(curves, axes.log_x, axes.log_y);
    EXPECT_TRUE(ranges);
    if (!ranges)
        return {};
    const PlotMapping m(plot_area(760, 620), *ranges, axes.log_x, axes.log_y);
    return {m.x_ticks().labels, m.y_ticks().labels};
}

using Labels = std::vector<std::string>;

TEST_F(RealCoolPropDomes, ExampleDiagramsTickAtRoundValues) {
    struct Case {
        const char* example_id;
        PlotType type;
        Labels x, y;
    };
    const std::vector<Case> cases = {
        // Before: -39.0 / 60.7 / 160 / 260 / 360 / 459 / 559 °C over s -0.503 ... 9.66.
        {"T3", PlotType::Ts, {"2", "4", "6", "8"}, {"100", "200", "300", "400", "500"}},
        {"T8", PlotType::Ts, {"4.0", "4.2", "4.4", "4.6"}, {"0", "250", "500", "750"}},
        // Less than a decade of pressure: round values on the log scale.
        {"REFRIGERATION_SAMPLE",
         PlotType::Ph,
         {"300", "350", "400", "450"},
         {"250", "500", "750", "1000", "1250"}},
    };
    for (const Case& c : cases) {
        const auto [x, y] = tick_labels(examples::find_example(c.example_id)->build(), c.type);
        EXPECT_EQ(x, c.x) << c.example_id;
        EXPECT_EQ(y, c.y) << c.example_id;
    }
}

TEST_F(RealCoolPropDomes, AnAirCycleIsFramedWithoutItsDome) {
    // An open air Brayton cycle: 100 kPa and 20 °C in, 1000 kPa, 1100 °C
    // before the turbine. Air's dome lies near -190 °C and must not stretch
    // the temperature axis.
    Project p({.title = "Gas turbine", .fluid = "Air", .mass_flow_kg_s = 10.0});
    auto put = [&](const char* kind,
                   std::initializer_list<std::pair<const char*, PropertyValue>> props) {
        Component& c = p.add_component(kind, 0, 0);
        for (const auto& [key, value] : props)
            c.properties.set(key, value);
        return c.id;
    };
    const std::string ids[] = {
        put("Source", {{"P_out_kPa", 100.0}, {"T_out_C", 20.0}, {"mass_flow_kg_s", 10.0}}),
        put("Compressor", {{"P_out_kPa", 1000.0}, {"eta_isentropic", 0.85}}),
        put("Heater", {{"T_out_C", 1100.0}, {"pressure_drop_kPa", 20.0}}),
        put("Turbine", {{"P_out_kPa", 102.0}, {"eta_isentropic", 0.88}}),
        put("Sink", {}),
    };
    for (int i = 0; i < 4; ++i)
        p.add_connection(ids[i], 0, ids[i + 1], 0);
    const SolveResult result = solve_project(p);
    ASSERT_TRUE(result.success) << result.message;
    const std::vector<Curve> curves = build_curves(p, result, PlotType::Ts);
    ASSERT_FALSE(curves.front().saturation.empty());
    const auto ranges = plot_ranges(curves, false, false);
    ASSERT_TRUE(ranges);
    double coldest = 1e9, hottest = -1e9;
    for (const auto& [name, state] : result.states) {
        coldest = std::min(coldest, state.T_C);
        hottest = std::max(hottest, state.T_C);
    }
    EXPECT_LE(coldest - ranges->ymin, 50.0);
    EXPECT_GE(coldest - ranges->ymin, 0.0);
    EXPECT_LE(ranges->ymax - hottest, 50.0);
    EXPECT_GE(ranges->ymax - hottest, 0.0);
}

TEST_F(RealCoolPropDomes, ChartLinesHoldTheirPropertyAlongTheirLength) {
    const Project t3 = examples::find_example("T3")->build();
    const SolveResult result = solve_project(t3);
    ASSERT_TRUE(result.success);
    const std::unique_ptr<FluidBackend> water = get_backend("Water");

    // Isobars on T-s at round pressures: every point is at that pressure.
    const std::vector<Isoline> isobars = build_isolines(t3, result, PlotType::Ts, true, false);
    ASSERT_GE(isobars.size(), 3u);
    for (const Isoline& line : isobars) {
        EXPECT_EQ(line.kind, IsolineKind::Pressure);
        EXPECT_EQ(line.label, format_general(line.value, 6) + " kPa");
        const double log_value = std::log10(line.value);
        EXPECT_NEAR(log_value, std::round(log_value), 1e-12) << line.label;  // decades
        for (const XY& p : line.points) {
            // Single-phase points sit on h(P, T); a point's entropy then
            // matches. The dome's two ends at T_sat are left to the quality
            // lines.
            double h = 0.0;
            try {
                h = water->h_pt(line.value, p.y);
            } catch (const std::exception&) {
                continue;
            }
            const ThermoState at = water->state_ph(line.value, h);
            if (!at.x) {
                EXPECT_NEAR(at.s_kJ_kgK, p.x, 1e-6) << line.label << " at " << p.y;
            }
        }
    }

    // Isotherms on P-h: each point's temperature is the line's.
    for (const Isoline& line : build_isolines(t3, result, PlotType::Ph, true, false)) {
        EXPECT_EQ(line.kind, IsolineKind::Temperature);
        for (const XY& p : line.points)
            EXPECT_NEAR(water->state_ph(p.y, p.x).T_C, line.value, 0.05) << line.label;
    }

    // Quality lines on P-h: h = h(P, x) all along.
    const std::vector<Isoline> qualities = build_isolines(t3, result, PlotType::Ph, false, true);
    ASSERT_EQ(qualities.size(), 9u);
    for (const Isoline& line : qualities)
        for (const XY& p : line.points)
            EXPECT_NEAR(p.x, water->h_px(p.y, line.value), 1e-9 * std::abs(p.x)) << line.label;
}

}  // namespace
}  // namespace orvane
