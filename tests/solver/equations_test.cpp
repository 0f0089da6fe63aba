// Residual equations per component kind, failure containment and the
// constraint equations.

#include <gtest/gtest.h>

#include <cmath>

#include "networks.h"

namespace orvane {
namespace {

using namespace testing_networks;

// A single-stream component between a source and a sink; the unknowns of its
// inlet (state 1) and outlet (state 2) are set by hand.
struct OneComponent {
    Net n;
    Component* part = nullptr;

    // The parts are chained source, part, sink, so the project has two connections. `part` only
    // points at the component that `n.add` returned; the struct doesn't own it separately from
    // `n`.
    OneComponent(const char* fluid, const char* kind, Props props) : n(fluid) {
        auto& src = n.add("Source");
        part = &n.add(kind, props);
        auto& sink = n.add("Sink");
        n.chain({&src, part, &sink});
    }
    // Rows of the component: they follow the source's three rows.
    std::vector<double> rows(const std::array<double, 3>& in, const std::array<double, 3>& out) {
        // A new solver for each call, so `last_errors` holds what this evaluation reported and
        // nothing from an earlier one.
        LoopSolver solver(n.p, builtin_only());
        // Three unknowns per connection, in the order pressure (kPa), enthalpy (kJ/kg), mass flow
        // (kg/s), with the connections in the order they were linked.
        const std::vector<double> x = {in[0], in[1], in[2], out[0], out[1], out[2]};
        const std::vector<double> r = solver.residuals(x);
        last_errors = solver.component_errors();
        return std::vector<double>(r.begin() + 3, r.end());
    }
    OrderedMap<std::string> last_errors;
};

TEST(Equations, CountsOfAnOpenChainAndAClosedLoop) {
    Net chain("Water");
    auto& src = chain.add("Source");
    auto& heater = chain.add("Heater");
    auto& turbine = chain.add("Turbine");
    auto& sink = chain.add("Sink");
    chain.chain({&src, &heater, &turbine, &sink});
    LoopSolver open(chain.p);
    // Source, heater and turbine give three rows each and the sink gives none: 9 rows for the 9
    // unknowns of three connections.
    EXPECT_EQ(open.residuals(open.initial_guess()).size(), 9u);

    Net loop = rankine();
    LoopSolver closed(loop.p);
    EXPECT_EQ(closed.residuals(closed.initial_guess()).size(), 13u);  // 12 + the loop equation

    // Asks the component's model for its row count directly, so a change in the solver's total can
    // be traced to this component.
    auto rows_of = [](const Component& c) {
        const Unit u = make_unit(c.id, c.name, c.kind, c.properties);
        return model_of(u).row_count(u);
    };
    // A stated mass flow adds one row to the component, 3 to 4, and so takes the whole loop from
    // 13 to 14.
    loop.p.components.front().properties.set("mass_flow_kg_s", 2.0);
    LoopSolver fixed(loop.p);
    EXPECT_EQ(rows_of(loop.p.components.front()), 4);
    EXPECT_EQ(fixed.residuals(fixed.initial_guess()).size(), 14u);
    // An empty string counts as no value here, not as zero or as an error, so the extra row goes
    // away again.
    loop.p.components.front().properties.set("mass_flow_kg_s", std::string(""));
    EXPECT_EQ(rows_of(loop.p.components.front()), 3);
}

// Energy targets of the duty modes and the pipe's potential-energy term: with
// the outlet enthalpy at the stated change every row is zero.
TEST(Equations, EnergyTargetsOfDutyModesAndElevation) {
    struct Row {
        const char* kind;
        Props props;
        double dh;  // outlet minus inlet enthalpy, kJ/kg
        double m;   // kg/s
    };
    // dh is the net heat over the mass flow. Boiler: 1000 * 0.9 / 2 = 450. The heater's efficiency
    // of 0 acts as 1e-6, giving 0.0005. Condenser and cooler duties count as heat removed, so -300
    // kW raises the enthalpy by 150, while the heat exchanger's duty keeps its sign. Ten metres of
    // riser cost 9.80665 * 10 / 1000 kJ/kg. An empty elevation is zero, and a negative heat loss
    // is floored at 0.
    const Row rows[] = {
        {"Boiler",
         {{"outlet_mode", std::string("Duty")}, {"duty_kW", 1000.0}, {"efficiency", 0.9}},
         450.0,
         2.0},
        {"Heater",
         {{"outlet_mode", std::string("Duty")}, {"duty_kW", 1000.0}, {"efficiency", 0.0}},
         0.0005,
         2.0},
        {"Condenser", {{"outlet_mode", std::string("Duty")}, {"duty_kW", 1000.0}}, -500.0, 2.0},
        {"Cooler", {{"outlet_mode", std::string("Duty")}, {"duty_kW", -300.0}}, 150.0, 2.0},
        {"Heat Exchanger",
         {{"outlet_mode", std::string("Duty")}, {"duty_kW", -1000.0}},
         -500.0,
         2.0},
        {"Pipe", {{"elevation_change_m", 10.0}}, -0.0980665, 2.0},
        {"Pipe", {{"heat_loss_kW", 5.0}, {"elevation_change_m", std::string("")}}, -2.5, 2.0},
        {"Pipe", {{"heat_loss_kW", -5.0}}, 0.0, 2.0},
        {"Throttle", {{"P_out_kPa", 100.0}}, 0.0, 2.0},
    };
    for (const auto& row : rows) {
        OneComponent c("Water", row.kind, row.props);
        const double hi = 300.0;
        // A pipe riser loses static head: keep the pressure row out of the way.
        const std::vector<double> r = c.rows({500.0, hi, row.m}, {500.0, hi + row.dh, row.m});
        ASSERT_EQ(r.size(), 3u) << row.kind;
        // Row 0 is the mass balance and row 2 the energy balance. Row 1, the pressure, is left
        // unchecked because both ends sit at 500 kPa, which the throttle's 100 kPa outlet does not
        // meet.
        EXPECT_EQ(r[0], 0.0) << row.kind;
        EXPECT_NEAR(r[2], 0.0, 1e-15) << row.kind << " " << row.dh;
        EXPECT_TRUE(c.last_errors.empty()) << row.kind;
    }
}

TEST(Equations, PressureRowsOfSingleStreamKinds) {
    struct Row {
        const char* kind;
        Props props;
        double P_out;  // pressure that zeroes the row, from an inlet of 800 kPa
    };
    const Row rows[] = {
        {"Boiler", {{"pressure_drop_kPa", 150.0}}, 650.0},
        {"Boiler", {{"pressure_drop_kPa", -150.0}}, 800.0},  // floored at 0
        {"Cooler", {{"pressure_drop_kPa", 20.0}}, 780.0},
        {"Turbine", {{"P_out_kPa", 10.0}}, 10.0},
        {"Turbine", {{"P_out_kPa", -3.0}}, 0.05},  // floored at 0.05 kPa
        {"Pump", {}, 1000.0},                      // the catalogue default
        {"Throttle", {{"P_out_kPa", 120.0}}, 120.0},
        {"Pipe", {{"pressure_drop_kPa", 12.0}}, 788.0},
        {"Pipe", {{"pressure_drop_kPa", -12.0}}, 800.0},
        {"Bend", {{"minor_loss_K", 0.0}}, 800.0},
    };
    for (const auto& row : rows) {
        OneComponent c("Water", row.kind, row.props);
        // Only the pressure row is read below, so both ends can share one enthalpy even for a
        // turbine or a pump, whatever their energy rows then give.
        const std::vector<double> r = c.rows({800.0, 200.0, 1.0}, {row.P_out, 200.0, 1.0});
        EXPECT_NEAR(r[1], 0.0, 1e-15) << row.kind << " " << row.P_out;
    }
}

TEST(Equations, TurbineEfficiencyIsClampedAndIsentropicAtOne) {
    ApproxWaterBackend water;
    const double Pi = 8000.0, hi = 3348.0;
    const double si = water.state_ph(Pi, hi).s_kJ_kgK;
    // Enthalpy at the outlet pressure with the inlet's entropy: the end point of an ideal
    // expansion, from which the expected outlets below are built.
    const double hs = water.h_ps(8.0, si);
    struct Row {
        double eta;
        double ho;
    };
    // The outlet is hi - eta * (hi - hs) with eta held between 0.0001 and 1. So 0.0 still extracts
    // a ten-thousandth of the ideal drop, and 1.7 gives the same outlet as 1.0.
    const Row rows[] = {
        {1.0, hs}, {0.0, hi - 0.0001 * (hi - hs)}, {1.7, hs}, {0.5, hi - 0.5 * (hi - hs)}};
    for (const auto& row : rows) {
        OneComponent c("Water", "Turbine", {{"P_out_kPa", 8.0}, {"eta_isentropic", row.eta}});
        const std::vector<double> r = c.rows({Pi, hi, 1.0}, {8.0, row.ho, 1.0});
        EXPECT_NEAR(r[2], 0.0, 1e-15) << row.eta;
    }
    // Compression: ht = hi + (hs - hi)/eta.
    const double hp = water.h_ps(1000.0, water.state_ph(100.0, 200.0).s_kJ_kgK);
    // Compression divides by the efficiency where expansion multiplies, so 0.5 doubles the ideal
    // enthalpy rise.
    OneComponent pump("Water", "Pump", {{"P_out_kPa", 1000.0}, {"eta_isentropic", 0.5}});
    EXPECT_NEAR(pump.rows({100.0, 200.0, 1.0}, {1000.0, 200.0 + (hp - 200.0) / 0.5, 1.0})[2], 0.0,
                1e-15);
}

TEST(Equations, PumpOnAGasLoopCompressesLikeACompressor) {
    // These constants have to agree with the ones the solver uses for Air: the expected enthalpies
    // come from this backend and are compared to within 1e-15.
    IdealGasBackend air("Air", 1.005, 0.28705, 1.82e-05);
    const double hi = air.h_pt(100.0, 25.0);
    const double hs = air.h_ps(400.0, air.state_ph(100.0, hi).s_kJ_kgK);
    EXPECT_GT(hs, hi);
    for (const char* kind : {"Pump", "Compressor"}) {
        OneComponent c("Air", kind, {{"P_out_kPa", 400.0}, {"eta_isentropic", 0.8}});
        EXPECT_NEAR(c.rows({100.0, hi, 1.0}, {400.0, hi + (hs - hi) / 0.8, 1.0})[2], 0.0, 1e-15)
            << kind;
    }
}

TEST(Equations, PropertyFailuresBecomePenaltiesWithTheirText) {
    struct Row {
        const char* kind;
        Props props;
        // One failure replaces all rows of the component, and the row count stays what it would be
        // without the failure: 3, or 4 for the boiler with a stated mass flow.
        std::size_t penalties;
        const char* error;
    };
    // The last row shows that an empty text is not accepted everywhere: for the efficiency it is
    // an error, while an empty mass flow or elevation counts as not given.
    const Row rows[] = {
        {"Heater",
         {{"outlet_mode", std::string("Quality")}},
         3,
         "Heater 1 (Heater): ValueError: Quality is undefined for an ideal gas."},
        {"Boiler",
         {{"outlet_mode", std::string("Quality")}, {"mass_flow_kg_s", 2.0}},
         4,
         "Boiler 1 (Boiler): ValueError: Quality is undefined for an ideal gas."},
        {"Condenser",
         {{"outlet_mode", std::string("Quality")}},
         3,
         "Condenser 1 (Condenser): ValueError: Quality is undefined for an ideal gas."},
        {"Heater",
         {{"outlet_mode", std::string("Duty")}, {"duty_kW", std::string("lots")}},
         3,
         "Heater 1 (Heater): ValueError: The value \"lots\" of \"duty_kW\" is not a number."},
        {"Turbine",
         {{"eta_isentropic", std::string("")}},
         3,
         "Turbine 1 (Turbine): ValueError: The value \"\" of \"eta_isentropic\" is not a number."},
    };
    for (const auto& row : rows) {
        OneComponent c("Air", row.kind, row.props);
        // Inlet and outlet are identical, so the mass balance would hold by itself; finding
        // PENALTY there too shows that no row survives the failure.
        const std::vector<double> r = c.rows({100.0, 300.0, 2.0}, {100.0, 300.0, 2.0});
        ASSERT_EQ(r.size(), row.penalties) << row.kind;
        for (double v : r)
            EXPECT_EQ(v, PENALTY) << row.kind;
        // Exactly one entry, keyed by the component's id rather than its name; source and sink
        // report nothing.
        ASSERT_EQ(c.last_errors.size(), 1u) << row.kind;
        EXPECT_EQ(c.last_errors.begin()->second, row.error);
        EXPECT_EQ(c.last_errors.begin()->first, c.part->id);
    }
}

TEST(Equations, NumbersWrittenAsTextAreRead) {
    OneComponent c("Water", "Boiler",
                   {{"outlet_mode", std::string("Duty")},
                    {"duty_kW", std::string(" 1000 ")},
                    {"efficiency", std::string("0.9")}});
    // Spaces around the number are ignored: 300 + 1000 * 0.9 / 2 = 750 kJ/kg.
    const std::vector<double> r = c.rows({500.0, 300.0, 2.0}, {500.0, 750.0, 2.0});
    EXPECT_NEAR(r[2], 0.0, 1e-15);
    EXPECT_TRUE(c.last_errors.empty());
}

TEST(Equations, SplitFractionIsClamped) {
    Net n("Water");
    auto& src = n.add("Source");
    auto& split = n.add("Splitter", {{"split_fraction", 1.5}, {"pressure_drop_kPa", 5.0}});
    auto& a = n.add("Sink");
    auto& b = n.add("Sink");
    n.link(src, split);
    // The third argument picks the outlet port. Port 0 receives the split fraction and port 1 the
    // remainder, so swapping these links would swap the expected flows.
    n.link(split, a, 0);
    n.link(split, b, 1);
    LoopSolver solver(n.p);
    // Inlet 3 kg/s at 200 kPa: everything leaves through outlet 1, outlet 2 carries zero.
    const std::vector<double> x = {200.0, 400.0, 3.0, 195.0, 400.0, 3.0, 195.0, 400.0, 0.0};
    const std::vector<double> r = solver.residuals(x);
    ASSERT_EQ(r.size(), 9u);
    // Rows 0 to 2 belong to the source, whose own settings the inlet chosen here does not try to
    // meet. The splitter's six rows follow.
    for (std::size_t i = 3; i < 9; ++i)
        EXPECT_EQ(r[i], 0.0) << i;
}

TEST(Equations, MixerBalancesMassAndEnergyFlow) {
    Net n("Water");
    auto& s1 = n.add("Source");
    auto& s2 = n.add("Source");
    auto& mix = n.add("Mixer", {{"pressure_drop_kPa", 10.0}});
    auto& sink = n.add("Sink");
    // The last two arguments are the outlet port of the first component and the inlet port of the
    // second; the two streams need different mixer inlets.
    n.link(s1, mix, 0, 0);
    n.link(s2, mix, 0, 1);
    n.link(mix, sink);
    LoopSolver solver(n.p);
    // 1 kg/s at 100 kJ/kg and 3 kg/s at 500 kJ/kg give 4 kg/s at 400 kJ/kg.
    const std::vector<double> x = {300.0, 100.0, 1.0, 250.0, 500.0, 3.0, 240.0, 400.0, 4.0};
    const std::vector<double> r = solver.residuals(x);
    ASSERT_EQ(r.size(), 9u);
    // The mixer's rows come after three for each source. The pressure row is zero because the
    // outlet follows the 250 kPa inlet, the lower of the two, less the 10 kPa drop.
    EXPECT_EQ(r[6], 0.0);
    EXPECT_EQ(r[7], 0.0);
    EXPECT_EQ(r[8], 0.0);
    // The energy row is scaled by the outlet energy flow, here 1600 kW.
    const std::vector<double> off = {300.0, 100.0, 1.0, 250.0, 500.0, 3.0, 240.0, 410.0, 4.0};
    // The scale uses the trial outlet, not the balanced one: 4 * 410 = 1640 kW leaves against 1600
    // kW entering.
    EXPECT_NEAR(solver.residuals(off)[8], 40.0 / 1640.0, 1e-15);
}

TEST(Equations, ResidualOrderComponentsLoopThenConstraints) {
    Net n = rankine(2.0);
    // States are numbered from 1, so state 2 owns x[3] to x[5] and state 4 owns x[9] to x[11].
    n.state(2).constraints.set("P_kPa", 10.0);
    n.state(2).constraints.set("colour", 3.0);  // not a state key: no equation
    n.state(4).constraints.set("T_C", 50.0);
    LoopSolver solver(n.p);
    std::vector<double> x = solver.initial_guess();
    x[2] = 2.5;   // first connection's mass flow, against the loop's 2.0
    x[3] = 12.0;  // state 2 pressure
    const std::vector<double> r = solver.residuals(x);
    ASSERT_EQ(r.size(), 15u);  // 12 component rows, the loop row, two constraints
    EXPECT_DOUBLE_EQ(r[12], 0.5 / 2.0);
    // The difference of 2 kPa is divided by 1000, not by the target of 10, so a small target does
    // not inflate the row.
    EXPECT_DOUBLE_EQ(r[13], 2.0 / 1000.0);
    ApproxWaterBackend water;
    // A temperature constraint is turned into an enthalpy target at the state's current trial
    // pressure, so the target moves whenever x[9] does.
    const double ht = water.h_pt(x[9], 50.0);
    EXPECT_DOUBLE_EQ(r[14], (x[10] - ht) / std::max(std::abs(ht), 1000.0));
}

TEST(Equations, ConstraintThatCannotBeEvaluatedIsOnePenalty) {
    Net n("Air");
    auto& src = n.add("Source");
    auto& sink = n.add("Sink");
    n.link(src, sink).constraints.set("x", 0.5);
    LoopSolver solver(n.p);
    const std::vector<double> r = solver.residuals(solver.initial_guess());
    // Three source rows and one for the constraint, which keeps its place in the vector even when
    // it fails.
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[3], PENALTY);
    // The failure belongs to a connection's constraint, so it is not listed among the component
    // errors.
    EXPECT_TRUE(solver.component_errors().empty());
}

TEST(Equations, SourceFixesItsOutletState) {
    OneComponent c("Air", "Pipe", {});
    c.n.p.components.front().properties.set("mass_flow_kg_s", -4.0);  // floored at 1e-12
    // The solver is used directly because `rows()` drops the first three residuals, which are the
    // ones under test.
    LoopSolver solver(c.n.p);
    IdealGasBackend air("Air", 1.005, 0.28705, 1.82e-05);
    const double h = air.h_pt(100.0, 25.0);
    const std::vector<double> r = solver.residuals({1100.0, h + 2000.0, 3.0, 100.0, h, 1.0});
    EXPECT_DOUBLE_EQ(r[0], 1000.0 / 1000.0);
    EXPECT_DOUBLE_EQ(r[1], 2000.0 / 1000.0);
    // The divisor is 1, not the tiny target flow; dividing by 1e-12 would make this row swamp the
    // others.
    EXPECT_DOUBLE_EQ(r[2], (3.0 - 1e-12) / 1.0);
}

}  // namespace
}  // namespace orvane
