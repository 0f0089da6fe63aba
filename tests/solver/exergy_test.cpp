// The exergy analysis over the real CoolProp library: every figure recomputed
// here from the solved states, and the balance of every solved example.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "analysis/exergy.h"
#include "domain/examples.h"
#include "properties/properties.h"
#include "real_coolprop.h"
#include "solver/solve.h"

namespace orvane {
namespace {

constexpr double K = 273.15;

class Exergy : public ::testing::Test {
  protected:
    void SetUp() override { ORVANE_SKIP_WITHOUT_REAL_COOLPROP(); }
};

Project example(const char* id) {
    const auto* spec = examples::find_example(id);
    EXPECT_NE(spec, nullptr) << id;
    return spec->build();
}

Component& named(Project& p, const std::string& name) {
    for (Component& c : p.components)
        if (c.name == name)
            return c;
    throw std::runtime_error("no component " + name);
}

const ExergyComponent& figures(const ExergyAnalysis& a, const std::string& name) {
    for (const ExergyComponent& c : a.components)
        if (c.name == name)
            return c;
    throw std::runtime_error("no figures for " + name);
}

// Σ out ṁs − Σ in ṁs and Σ out ṁe − Σ in ṁe of a component, straight from the
// solved states, with e = (h − h0) − T0(s − s0) of the state's loop fluid.
struct Streams {
    double ms = 0.0, me = 0.0, scale = 0.0;
};
Streams streams(const Project& p, const SolveResult& r, const Component& c, double T0, double P0) {
    Streams out;
    for (const Connection& s : p.connections) {
        const double sign = s.from_component == c.id ? 1.0 : s.to_component == c.id ? -1.0 : 0.0;
        if (sign == 0.0)
            continue;
        const StateResult& st = *r.states.get(s.id);
        const std::string& fluid =
            p.loop(port_loop_id(p.component(s.from_component), s.from_port)).fluid;
        const auto b = get_backend(fluid);
        const double h0 = b->h_pt(P0, T0 - K);
        const double s0 = b->state_ph(P0, h0).s_kJ_kgK;
        const double e = (st.h_kJ_kg - h0) - T0 * (st.s_kJ_kgK - s0);
        out.ms += sign * st.mdot_kg_s * st.s_kJ_kgK;
        out.me += sign * st.mdot_kg_s * e;
        out.scale +=
            std::abs(st.mdot_kg_s * st.h_kJ_kg) + T0 * std::abs(st.mdot_kg_s * st.s_kJ_kgK);
    }
    return out;
}

// Every component's destruction equals T0·(Δ(ṁs) − Q/Tb) with the rule for an
// absent Tb written out (∞ for heat added, T0 for heat removed), no
// destruction is negative beyond rounding, and the plant balance closes.
void check_against_states(const Project& p, const SolveResult& r, const ExergyAnalysis& a) {
    const double T0 = a.dead_state.T_C + K, P0 = a.dead_state.P_kPa;
    double heat_exergy = 0.0, work = 0.0, destruction = 0.0, flow = 0.0, scale = 0.0;
    for (const Component& c : p.components) {
        const ComponentResult* cr = r.components.get(c.id);
        if (!cr)
            continue;
        const ExergyComponent& x = figures(a, c.name);
        ASSERT_TRUE(x.available) << c.name;
        const Streams st = streams(p, r, c, T0, P0);
        const bool internal = x.role == ExergyRole::TwoStream;
        const double Q = internal ? 0.0 : cr->heat_kW;
        double q_over_tb = Q < 0.0 ? Q / T0 : 0.0;
        double xq = Q > 0.0 ? Q : 0.0;
        if (const PropertyValue* tb = c.properties.get("boundary_T_C")) {
            const double Tb = std::get<double>(*tb) + K;
            q_over_tb = Q / Tb;
            xq = Q * (1.0 - T0 / Tb);
        }
        const bool boundary = x.role == ExergyRole::Source || x.role == ExergyRole::Sink;
        const double expected = boundary ? 0.0 : T0 * (st.ms - q_over_tb);
        const double tol = 1e-9 * std::max(st.scale, 1.0);
        EXPECT_NEAR(x.destruction_kW, expected, tol) << c.name;
        EXPECT_GE(x.destruction_kW, -tol) << c.name;
        EXPECT_NEAR(x.flow_exergy_rise_kW, st.me, tol) << c.name;
        EXPECT_NEAR(x.heat_exergy_kW, xq, tol) << c.name;
        if (!boundary) {
            heat_exergy += xq;
            work += cr->work_kW + x.mechanical_kW;
            destruction += expected;
            flow += st.me;
        }
        scale = std::max(scale, st.scale);
    }
    EXPECT_TRUE(a.warnings.empty());
    // The heat's exergy in is the work out, what the streams gain and what is
    // destroyed, from the energy balance the solve satisfies.
    EXPECT_NEAR(heat_exergy - work - flow - destruction, 0.0, 1e-9 * scale);
    EXPECT_LE(std::abs(a.plant.balance_relative()), 1e-9);
    for (const ExergyLoop& l : a.loops)
        EXPECT_LE(std::abs(l.totals.balance_relative()), 1e-9) << l.name;
}

TEST_F(Exergy, IdealRankineDestroysNothingInItsMachines) {
    const Project p = example("T1");
    const SolveResult r = solve_project(p);
    ASSERT_TRUE(r.success) << r.message;
    const ExergyAnalysis a = analyse_exergy(p, r);
    ASSERT_TRUE(a.available) << a.reason;
    check_against_states(p, r, a);
    const double T0 = 298.15;
    for (const Component& c : p.components) {
        const ExergyComponent& x = figures(a, c.name);
        const Streams st = streams(p, r, c, T0, 101.325);
        const double Q = r.components.get(c.id)->heat_kW;
        if (c.kind == "Turbine" || c.kind == "Pump") {
            EXPECT_NEAR(x.destruction_kW, 0.0, 1e-9 * st.scale) << c.name;
            EXPECT_NEAR(*x.efficiency, 1.0, 1e-9 * st.scale / std::abs(x.work_kW)) << c.name;
        } else if (c.kind == "Boiler") {
            EXPECT_NEAR(x.destruction_kW, T0 * st.ms, 1e-9 * st.scale);
            EXPECT_DOUBLE_EQ(*x.fuel_kW, Q);
        } else if (c.kind == "Condenser") {
            EXPECT_NEAR(x.destruction_kW, T0 * st.ms + std::abs(Q), 1e-9 * st.scale);
            EXPECT_EQ(x.loss_kW, 0.0);
            EXPECT_FALSE(x.efficiency);
        }
    }
    // Net work over the fuel heat: no more than the Carnot share of it.
    const Summary& s = r.summary;
    EXPECT_NEAR(a.plant.net_work_kW, s.net_work_kW, 1e-9 * s.heat_input_kW);
    EXPECT_NEAR(*a.plant.efficiency, s.net_work_kW / s.heat_input_kW, 1e-12);
}

class ExergyExamples : public Exergy, public ::testing::WithParamInterface<const char*> {};

TEST_P(ExergyExamples, FiguresFollowTheStatesAndTheBalanceCloses) {
    const Project p = example(GetParam());
    const SolveResult r = solve_project(p);
    ASSERT_TRUE(r.success) << r.message;
    const ExergyAnalysis a = analyse_exergy(p, r);
    ASSERT_TRUE(a.available) << a.reason;
    check_against_states(p, r, a);
}

INSTANTIATE_TEST_SUITE_P(Examples, ExergyExamples,
                         ::testing::Values("T1", "T2", "T3", "T4", "REFRIGERATION_SAMPLE", "C1",
                                           "C2", "X1", "X3"));

// Cold delivered below T0 is the refrigerator's product. The evaporator must
// boil below its boundary temperature for the heat to flow in.
TEST_F(Exergy, ColdBelowTheDeadStateIsAProduct) {
    Project p = example("REFRIGERATION_SAMPLE");
    named(p, "Expansion Valve").properties.set("P_out_kPa", 150.0);  // about −17 °C
    Component& evap = named(p, "Evaporator");
    evap.properties.set("T_out_C", -12.0);
    evap.properties.set("boundary_T_C", -10.0);
    const SolveResult r = solve_project(p);
    ASSERT_TRUE(r.success) << r.message;
    const ExergyAnalysis a = analyse_exergy(p, r);
    check_against_states(p, r, a);

    const ExergyComponent& e = figures(a, "Evaporator");
    const double Q = r.components.get(evap.id)->heat_kW, T0 = 298.15, Tb = 263.15;
    EXPECT_NEAR(e.heat_product_kW, Q * (T0 / Tb - 1.0), 1e-12 * Q);
    EXPECT_GT(*e.product_kW, 0.0);
    EXPECT_GT(*e.efficiency, 0.0);
    EXPECT_LT(*e.efficiency, 1.0);
    const double W = -r.components.get(named(p, "Compressor").id)->work_kW;
    EXPECT_NEAR(a.plant.work_input_kW, W, 1e-9 * W);
    EXPECT_NEAR(*a.plant.efficiency, Q * (T0 / Tb - 1.0) / W, 1e-9);
    EXPECT_GT(*a.plant.efficiency, 0.0);
    EXPECT_LT(*a.plant.efficiency, 1.0);
}

// A boundary colder than the boiling refrigerant makes heat flow uphill: the
// destruction goes negative and a warning names the evaporator.
TEST_F(Exergy, HeatAgainstTheTemperatureDifferenceIsAWarning) {
    Project p = example("REFRIGERATION_SAMPLE");
    named(p, "Evaporator").properties.set("boundary_T_C", -10.0);
    const SolveResult r = solve_project(p);
    ASSERT_TRUE(r.success) << r.message;
    const ExergyAnalysis a = analyse_exergy(p, r);
    EXPECT_LT(figures(a, "Evaporator").destruction_kW, 0.0);
    ASSERT_EQ(a.warnings.size(), 1u);
    EXPECT_EQ(a.warnings[0].component, "Evaporator");
    EXPECT_NE(a.warnings[0].message.find("below zero"), std::string::npos);
    EXPECT_LE(std::abs(a.plant.balance_relative()), 1e-9);
}

// A heat-pump condenser delivering its heat at Tb: the product is that heat's
// exergy, which leaves the plant instead of being lost.
TEST_F(Exergy, CondenserHeatMarkedAsProduct) {
    Project p = example("REFRIGERATION_SAMPLE");
    Component& cond = named(p, "Condenser");
    cond.properties.set("boundary_T_C", 35.0);
    cond.properties.set("heat_use", std::string("Product"));
    const SolveResult r = solve_project(p);
    ASSERT_TRUE(r.success) << r.message;
    const ExergyAnalysis a = analyse_exergy(p, r);
    check_against_states(p, r, a);
    const double Q = -r.components.get(cond.id)->heat_kW, T0 = 298.15, Tb = 308.15;
    const ExergyComponent& c = figures(a, "Condenser");
    EXPECT_NEAR(*c.product_kW, Q * (1.0 - T0 / Tb), 1e-12 * Q);
    EXPECT_EQ(c.loss_kW, 0.0);
    EXPECT_NEAR(a.plant.heat_product_kW, Q * (1.0 - T0 / Tb), 1e-12 * Q);
}

// Unmarked, the same heat's exergy is a loss, and a warmer dead state moves
// every figure with it.
TEST_F(Exergy, RejectedHeatAtABoundaryIsALossMeasuredFromTheDeadState) {
    Project p = example("REFRIGERATION_SAMPLE");
    p.dead_state = DeadState{.T_C = 10.0, .P_kPa = 100.0};
    named(p, "Condenser").properties.set("boundary_T_C", 35.0);
    const SolveResult r = solve_project(p);
    ASSERT_TRUE(r.success) << r.message;
    const ExergyAnalysis a = analyse_exergy(p, r);
    check_against_states(p, r, a);
    const double Q = -r.components.get(named(p, "Condenser").id)->heat_kW;
    EXPECT_NEAR(a.plant.loss_kW, Q * (1.0 - 283.15 / 308.15), 1e-12 * Q);
    EXPECT_EQ(a.plant.heat_product_kW, 0.0);
}

// A dead state the fluid's property model cannot give leaves that loop's
// figures absent, with one sentence saying why; the other loop keeps its own.
TEST_F(Exergy, ALoopWithoutADeadStateHasNoFiguresAndSaysWhy) {
    Project p = example("C2");
    p.dead_state = DeadState{.T_C = -60.0, .P_kPa = 101.325};  // ice for water, gas for R134a
    const SolveResult r = solve_project(p);
    ASSERT_TRUE(r.success) << r.message;
    const ExergyAnalysis a = analyse_exergy(p, r);
    ASSERT_TRUE(a.available);
    ASSERT_EQ(a.loops.size(), 2u);
    const ExergyLoop& steam = a.loops[0].fluid == "Water" ? a.loops[0] : a.loops[1];
    const ExergyLoop& cold = a.loops[0].fluid == "Water" ? a.loops[1] : a.loops[0];
    EXPECT_FALSE(steam.available);
    EXPECT_EQ(steam.reason.rfind("The property model of Water in " + steam.name +
                                     " cannot give the dead state at -60 °C and 101.325 kPa",
                                 0),
              0u)
        << steam.reason;
    EXPECT_EQ(steam.reason.back(), '.');
    EXPECT_NE(a.reason.find(steam.reason), std::string::npos);
    EXPECT_TRUE(cold.available) << cold.reason;
    for (const ExergyState& s : a.states)
        EXPECT_EQ(s.e_kJ_kg.has_value(), s.loop_name == cold.name) << s.name;
    for (const ExergyComponent& c : a.components)
        EXPECT_EQ(c.available, c.loop_name == cold.name) << c.name;
    EXPECT_LE(std::abs(cold.totals.balance_relative()), 1e-9);
}

}  // namespace
}  // namespace orvane
