// The propagated start vector.

#include <gtest/gtest.h>

#include "networks.h"

namespace orvane {
namespace {

using namespace testing_networks;

// Water, except that h_pt refuses 100 kPa and 50 °C, the default enthalpy point.
class NoDefaultPointWater : public FluidBackend {
  public:
    NoDefaultPointWater() { name = "test water"; }
    ThermoState state_ph(double P, double h) const override { return water_.state_ph(P, h); }
    double h_pt(double P, double T) const override {
        // The exact comparison is meant to catch this one point; any other pressure and
        // temperature still gets an answer from the water model.
        if (P == 100.0 && T == 50.0)
            throw ValueError("No state at the default point.");
        return water_.h_pt(P, T);
    }
    double h_ps(double P, double s) const override { return water_.h_ps(P, s); }
    double h_px(double P, double x) const override { return water_.h_px(P, x); }
    BoundsHint bounds_hint() const override { return water_.bounds_hint(); }

  private:
    ApproxWaterBackend water_;
};

TEST(InitialGuess, OpenChainPropagatesFromTheSource) {
    // The source's 3.0 kg/s has to win over the 7.0 given here, which appears nowhere in the
    // expected vector.
    Net n("Water", 7.0);
    auto& src = n.add("Source", {{"P_out_kPa", 500.0}, {"T_out_C", 20.0}, {"mass_flow_kg_s", 3.0}});
    auto& heater = n.add("Heater", {{"pressure_drop_kPa", 40.0}, {"T_out_C", 300.0}});
    auto& sink = n.add("Sink");
    n.chain({&src, &heater, &sink});
    LoopSolver solver(n.p, builtin_only());
    const std::vector<double> x = solver.initial_guess();
    ApproxWaterBackend water;
    // The vector holds pressure, enthalpy and mass flow for each state in turn. The heater's 40
    // kPa drop leaves 460 kPa, and its outlet enthalpy is taken at that reduced pressure, not at
    // the source's 500.
    EXPECT_EQ(x, (std::vector<double>{500.0, water.h_pt(500.0, 20.0), 3.0, 460.0,
                                      water.h_pt(460.0, 300.0), 3.0}));
}

TEST(InitialGuess, ClosedLoopMassFlowsEqualTheLoopFlow) {
    Net n = rankine(2.5);
    LoopSolver solver(n.p, builtin_only());
    const std::vector<double> x = solver.initial_guess();
    // Index 3i + 2 is the mass flow of state i + 1.
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(x[3 * i + 2], 2.5) << i;
    // Pressure-setting machines seed their outlets: the turbine's 10 kPa and the pump's 15000 kPa.
    EXPECT_EQ(x[3], 10.0);
    // State 4 is the pump's outlet and feeds the boiler, so its pressure has to travel across the
    // ring's closing point to reach state 1.
    EXPECT_EQ(x[9], 15000.0);
    EXPECT_EQ(x[0], 15000.0);  // the boiler passes the pump's pressure on
}

TEST(InitialGuess, FixedBoilerFlowSpreadsDownstream) {
    Net n = rankine(1.0);
    // The first component is the boiler. Its fixed 5.0 replaces the loop's 1.0 in all four states,
    // including those upstream of it in the list.
    n.p.components.front().properties.set("mass_flow_kg_s", 5.0);
    LoopSolver solver(n.p, builtin_only());
    const std::vector<double> x = solver.initial_guess();
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(x[3 * i + 2], 5.0) << i;
}

TEST(InitialGuess, ConstraintsOverrideTheGuess) {
    Net n = rankine();
    n.state(1).constraints.set("T_C", 400.0);
    n.state(1).constraints.set("h_kJ_kg", 3000.0);  // the enthalpy constraint wins
    n.state(2).constraints.set("P_kPa", 20.0);
    // The quality is turned into an enthalpy at this state's constrained 20 kPa, not at the
    // pressure the turbine seeds.
    n.state(2).constraints.set("x", 0.9);
    n.state(3).constraints.set("mdot_kg_s", -2.0);  // floored at 1e-08
    LoopSolver solver(n.p, builtin_only());
    const std::vector<double> x = solver.initial_guess();
    ApproxWaterBackend water;
    // States count from 1, so state 1's enthalpy is x[1], state 2's pressure and enthalpy are x[3]
    // and x[4], and state 3's flow is x[8].
    EXPECT_EQ(x[1], 3000.0);
    EXPECT_EQ(x[3], 20.0);
    EXPECT_EQ(x[4], water.h_px(20.0, 0.9));
    EXPECT_EQ(x[8], 1e-08);
}

TEST(InitialGuess, QualityModeOnAGasKeepsTheDefaultGuess) {
    Net n("Air", 2.0);
    // An ideal gas has no saturation line to place a quality on. The guess has to get past that
    // without throwing.
    auto& heater = n.add("Heater", {{"outlet_mode", std::string("Quality")}});
    auto& cooler = n.add("Cooler", {{"T_out_C", 30.0}});
    // Naming the first component again at the end closes the ring.
    n.chain({&heater, &cooler, &heater});
    LoopSolver solver(n.p, builtin_only());
    const std::vector<double> x = solver.initial_guess();
    // These constants have to equal those of the built-in air model, since the comparisons below
    // are exact.
    IdealGasBackend air("Air", 1.005, 0.28705, 1.82e-05);
    EXPECT_EQ(x[1], air.h_pt(100.0, 50.0));  // the heater's outlet never got a guess
    EXPECT_EQ(x[4], air.h_pt(100.0, 30.0));
}

TEST(InitialGuess, DefaultEnthalpyWhenTheDefaultPointFails) {
    Net n("Water");
    auto& a = n.add("Pipe");
    auto& b = n.add("Pipe");
    // Two bare pipes in a ring set no temperature or enthalpy, so both states depend on the
    // default point, which this backend refuses.
    n.chain({&a, &b, &a});
    LoopSolver solver(n.p,
                      [](std::string_view) { return std::make_unique<NoDefaultPointWater>(); });
    const std::vector<double> x = solver.initial_guess();
    // Once h_pt throws at the default point, a plain 500 kJ/kg stands in and the error does not
    // reach the caller.
    EXPECT_EQ(x[1], 500.0);
    EXPECT_EQ(x[4], 500.0);
}

TEST(InitialGuess, MixerAndSplitterCombineAndDivide) {
    Net n("Water");
    auto& s1 = n.add("Source", {{"P_out_kPa", 300.0}, {"T_out_C", 20.0}, {"mass_flow_kg_s", 1.0}});
    auto& s2 = n.add("Source", {{"P_out_kPa", 250.0}, {"T_out_C", 80.0}, {"mass_flow_kg_s", 3.0}});
    auto& mix = n.add("Mixer", {{"pressure_drop_kPa", 10.0}});
    auto& split = n.add("Splitter", {{"split_fraction", 0.25}, {"pressure_drop_kPa", 5.0}});
    auto& k1 = n.add("Sink");
    auto& k2 = n.add("Sink");
    // The last two arguments are the outlet port and the inlet port, so the two sources enter the
    // mixer at ports 0 and 1. States are numbered in the order of these links, which fixes the
    // indices checked below.
    n.link(s1, mix, 0, 0);
    n.link(s2, mix, 0, 1);
    n.link(mix, split);
    n.link(split, k1, 0);
    n.link(split, k2, 1);
    LoopSolver solver(n.p, builtin_only());
    const std::vector<double> x = solver.initial_guess();
    ApproxWaterBackend water;
    const double h1 = water.h_pt(300.0, 20.0), h2 = water.h_pt(250.0, 80.0);
    // The mixed enthalpy is weighted by flow, so the 3 kg/s stream counts three times as much.
    const double hm = (h1 * 1.0 + h2 * 3.0) / 4.0;
    // The lower inlet pressure, 250, less the mixer's 10.
    EXPECT_EQ(x[6], 240.0);
    EXPECT_EQ(x[7], hm);
    EXPECT_EQ(x[8], 4.0);
    // The splitter takes off another 5 kPa and keeps the enthalpy. Port 0 gets 0.25 · 4 = 1 kg/s
    // and port 1 the remaining 3.
    EXPECT_EQ((std::vector<double>(x.begin() + 9, x.end())),
              (std::vector<double>{235.0, hm, 1.0, 235.0, hm, 3.0}));
}

TEST(InitialGuess, ParameterThatIsNotANumberEndsTheGuess) {
    Net n = rankine();
    n.p.components.front().properties.set("T_out_C", std::string("hot"));
    LoopSolver solver(n.p, builtin_only());
    // The constructor above accepts the text; the error comes when the guess reads the parameter,
    // and no default replaces it.
    EXPECT_THROW(solver.initial_guess(), ValueError);
}

}  // namespace
}  // namespace orvane
