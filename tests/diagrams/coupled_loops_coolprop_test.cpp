// Diagrams of the combined cycle over the real CoolProp library: the HRSG's
// T-Q diagram at its 10 K pinch, and each loop's cycle over its own fluid's
// dome with the exchanger side that belongs to it.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "diagrams/diagrams.h"
#include "diagrams/tq_diagram.h"
#include "domain/examples.h"
#include "properties/coolprop_backend.h"
#include "properties/properties.h"
#include "real_coolprop.h"
#include "solver/solver.h"

namespace orvane {
namespace {

class CombinedCycle : public ::testing::Test {
  protected:
    void SetUp() override {
        ORVANE_SKIP_WITHOUT_REAL_COOLPROP();
        ASSERT_TRUE(coolprop_available());
        result = solve_project(project);
        ASSERT_TRUE(result.success) << result.status << ": " << result.message;
        for (const Component& c : project.components)
            if (c.name == "HRSG")
                hrsg = &c;
        ASSERT_NE(hrsg, nullptr);
    }

    // The solved state of the stream at a port of the HRSG (0 hot, 1 cold side).
    const StateResult& at(bool outlet, int port) const {
        for (const Connection& s : project.connections)
            if (outlet ? s.from_component == hrsg->id && s.from_port == port
                       : s.to_component == hrsg->id && s.to_port == port)
                return *result.states.get(s.id);
        throw KeyError(hrsg->id, "no stream at that port");
    }

    const Project project = examples::find_example("X1")->build();
    SolveResult result;
    const Component* hrsg = nullptr;
};

TEST_F(CombinedCycle, HrsgTqDiagramShowsTheTenKelvinPinch) {
    const TqDiagram d = build_tq_diagram(project, result, "HRSG");
    ASSERT_EQ(d.curves.size(), 3u);
    const Curve& hot = d.curves[0];
    const Curve& cold = d.curves[1];
    const Curve& pinch = d.curves[2];
    EXPECT_EQ(hot.name, "Hot: Gas Turbine - Air");
    EXPECT_EQ(cold.name, "Cold: Steam Cycle - Water");

    // The pinch the exchanger was specified by, where the solver found it.
    EXPECT_NEAR(d.profile.min_dT_K, 10.0, 1e-6);
    EXPECT_NEAR(d.profile.min_dT_share, 0.35, 1e-12);
    const ExchangerFigures& figures = *result.components.get(hrsg->id)->exchanger;
    EXPECT_NEAR(d.profile.duty_kW, figures.duty_kW, 1e-9 * figures.duty_kW);
    ASSERT_TRUE(d.profile.UA_kW_K && figures.UA_kW_K);
    EXPECT_NEAR(*d.profile.UA_kW_K, *figures.UA_kW_K, 1e-9 * *figures.UA_kW_K);
    ASSERT_EQ(pinch.cycle.size(), 2u);
    EXPECT_NEAR(pinch.cycle[0].x, 0.35 * d.profile.duty_kW, 1e-9 * d.profile.duty_kW);
    EXPECT_NEAR(pinch.cycle[0].y - pinch.cycle[1].y, 10.0, 1e-6);
    EXPECT_EQ(pinch.name, "Pinch: \u0394T min 10 K");
    EXPECT_EQ(pinch.labels, (std::vector<std::string>{"\u0394T 10 K", ""}));

    // The hot curve lies above the cold one over the whole duty; the pinch
    // is the only place where they come within 10 K.
    const std::size_t n = hot.cycle.size();
    ASSERT_EQ(n, 21u);
    ASSERT_EQ(cold.cycle.size(), n);
    for (std::size_t k = 0; k < n; ++k) {
        const XY h = hot.cycle[n - 1 - k];
        const XY c = cold.cycle[k];
        ASSERT_EQ(h.x, c.x);
        EXPECT_GE(h.y - c.y, 10.0 - 1e-6) << "point " << k;
        if (k != 7) {
            EXPECT_GT(h.y - c.y, 10.0 + 1e-3) << "point " << k;
        }
    }

    // The ends are the solved port temperatures.
    EXPECT_NEAR(hot.cycle.front().y, at(false, 0).T_C, 1e-6);
    EXPECT_NEAR(hot.cycle.back().y, at(true, 0).T_C, 1e-6);
    EXPECT_NEAR(cold.cycle.front().y, at(false, 1).T_C, 1e-6);
    EXPECT_NEAR(cold.cycle.back().y, at(true, 1).T_C, 1e-6);
    EXPECT_NEAR(cold.cycle.back().y, 500.0, 1e-6);  // the steam's set temperature
    EXPECT_EQ(hot.labels, (std::vector<std::string>{at(false, 0).name, at(true, 0).name}));
    EXPECT_EQ(cold.labels, (std::vector<std::string>{at(false, 1).name, at(true, 1).name}));
}

TEST_F(CombinedCycle, EachLoopIsDrawnOverItsOwnDomeWithItsSideOfTheHrsg) {
    const std::unique_ptr<FluidBackend> air = get_backend("Air");
    const std::unique_ptr<FluidBackend> water = get_backend("Water");
    struct Side {
        int port;
        const FluidBackend* fluid;
        const char* curve;
        const char* dome_fluid;
    };
    const Side sides[] = {{0, air.get(), "Gas Turbine - Air", "Air"},
                          {1, water.get(), "Steam Cycle - Water", "Water"}};
    for (const PlotType type : {PlotType::Ts, PlotType::Pv, PlotType::Ph, PlotType::Hs}) {
        SCOPED_TRACE(plot_type_name(type));
        const std::vector<Curve> curves = build_curves(project, result, type);
        ASSERT_EQ(curves.size(), 2u);
        for (std::size_t i = 0; i < 2; ++i) {
            const Side& side = sides[i];
            const Curve& curve = curves[i];
            SCOPED_TRACE(side.curve);
            EXPECT_EQ(curve.name, side.curve);
            EXPECT_EQ(curve.saturation, saturation_dome(type, side.dome_fluid));
            EXPECT_FALSE(curve.saturation.empty());

            // The side's inlet and outlet are states of this loop's curve, and
            // the process between them runs on this side's fluid: 23 points
            // at pressure and enthalpy linear from inlet to outlet.
            const StateResult& in = at(false, side.port);
            const StateResult& out = at(true, side.port);
            const StateResult& other = at(false, 1 - side.port);
            auto label_at = [&](const std::string& name) {
                return std::find(curve.labels.begin(), curve.labels.end(), name) -
                       curve.labels.begin();
            };
            const auto in_label = label_at(in.name);
            ASSERT_LT(in_label, std::ssize(curve.labels));
            EXPECT_EQ(label_at(out.name), in_label + 1);
            EXPECT_EQ(label_at(other.name), std::ssize(curve.labels));
            const XY a = state_xy(in, type);
            const auto from = std::find(curve.cycle.begin(), curve.cycle.end(), a);
            ASSERT_NE(from, curve.cycle.end());
            ASSERT_GE(curve.cycle.end() - from, 25);
            EXPECT_EQ(*(from + 24), state_xy(out, type));
            const ThermoState middle = side.fluid->state_ph_without_viscosity(
                (in.P_kPa + out.P_kPa) / 2.0, (in.h_kJ_kg + out.h_kJ_kg) / 2.0);
            const XY want = state_xy(middle, type);
            EXPECT_NEAR((from + 12)->x, want.x, 1e-9 * std::max(1.0, std::abs(want.x)));
            EXPECT_NEAR((from + 12)->y, want.y, 1e-9 * std::max(1.0, std::abs(want.y)));
        }
        // The steam loop is closed through the HRSG; the gas turbine is open.
        EXPECT_FALSE(curves[0].closed);
        EXPECT_TRUE(curves[1].closed);
        EXPECT_EQ(curves[1].labels.size(), 4u);
    }
}

}  // namespace
}  // namespace orvane
