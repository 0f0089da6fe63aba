// Loops coupled by counterflow exchangers, solved as one block over the real
// CoolProp library: the four worked examples against independent reference
// figures (CoolProp 8.0.0), the other duty settings, a block of three loops,
// an exchanger inside one loop, a temperature cross and an over-specified
// block.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <string>

#include "analysis/sweep.h"
#include "domain/examples.h"
#include "families/counterflow.h"
#include "properties/coolprop_backend.h"
#include "real_coolprop.h"
#include "solver/solver.h"

namespace orvane {
namespace {

class CoupledLoops : public ::testing::Test {
  protected:
    void SetUp() override {
        ORVANE_SKIP_WITHOUT_REAL_COOLPROP();
        ASSERT_TRUE(coolprop_available());
    }
};

void expect_rel(double got, double want, double tol, const std::string& what) {
    EXPECT_NEAR(got, want, tol * std::abs(want)) << what;
}

Component& named(Project& p, const std::string& name) {
    for (Component& c : p.components)
        if (c.name == name)
            return c;
    throw KeyError(name, "no component " + name);
}

const ComponentResult& result_of(const SolveResult& r, const std::string& name) {
    for (const auto& [id, c] : r.components)
        if (c.name == name)
            return c;
    throw KeyError(name, "no result " + name);
}

// The mass flow at the cold outlet of an exchanger.
double cold_flow(const Project& p, const SolveResult& r, const std::string& exchanger) {
    for (const Connection& s : p.connections)
        if (p.component(s.from_component).name == exchanger && s.from_port == 1)
            return r.states.get(s.id)->mdot_kg_s;
    throw KeyError(exchanger, "no cold outlet");
}

// Every component's energy balance over a block: heat in plus work out of
// the streams, summed over all components, equals the enthalpy flow leaving
// the open boundaries minus that entering them.
double energy_imbalance(const Project& p, const SolveResult& r) {
    double heat_minus_work = 0.0, magnitude = 0.0;
    for (const auto& [id, c] : r.components) {
        heat_minus_work += c.heat_kW - c.work_kW;
        magnitude += std::abs(c.heat_kW) + std::abs(c.work_kW);
        if (c.exchanger)  // the cold side takes what the hot side gives
            heat_minus_work += c.exchanger->duty_kW;
    }
    double boundary = 0.0;
    for (const Connection& s : p.connections) {
        const StateResult& st = *r.states.get(s.id);
        const std::string& from = p.component(s.from_component).kind;
        const std::string& to = p.component(s.to_component).kind;
        if (from == "Source")
            boundary -= st.mdot_kg_s * st.h_kJ_kg;
        if (to == "Sink")
            boundary += st.mdot_kg_s * st.h_kJ_kg;
    }
    return std::abs(heat_minus_work - boundary) / magnitude;
}

struct Expected {
    const char* id;
    const char* exchanger;
    int unknowns, equations, rank;
    std::map<std::string, double> project;  // summary key -> value
    std::map<std::string, std::map<std::string, double>> loops;
    double duty_kW, min_dT_K, share, UA, LMTD, effectiveness;
    std::optional<double> solved_flow;
};

const Expected EXPECTED[] = {
    {"X1",
     "HRSG",
     27,
     28,
     27,
     {{"thermal_efficiency", 0.53550927}, {"net_work_kW", 49489.014}, {"heat_input_kW", 92414.859}},
     {{"Gas Turbine", {{"thermal_efficiency", 0.36830002}}},
      {"Steam Cycle", {{"thermal_efficiency", 0.34737960}}}},
     44483.382,
     10.0,
     0.35,
     815.56074,
     89.743630,
     0.94829186,
     13.833643},
    {"X2",
     "Vaporiser",
     18,
     19,
     18,
     {{"thermal_efficiency", 0.13368931}, {"net_work_kW", 2120.1369}, {"heat_input_kW", 15858.687}},
     {},
     15858.687,
     5.0,
     0.5,
     966.58901,
     45.584875,
     0.82215969,
     64.603580},
    {"X3",
     "Condenser",
     18,
     19,
     18,
     {{"thermal_efficiency", 0.39717879}, {"heat_rejected_kW", 2291.5110}},
     {},
     2291.5110,
     10.547428,
     1.0,
     148.95864,
     15.382638,
     0.95502888,
     std::nullopt},
    {"X4",
     "Cascade Exchanger",
     24,
     26,
     24,
     {{"refrigeration_COP", 1.3797323}},
     {{"Low Stage", {{"refrigeration_COP", 4.0154091}}}},
     161.74119,
     5.0,
     0.0,
     14.344490,
     22.903850,
     0.96648383,
     1.2142553},
};

TEST_F(CoupledLoops, WorkedExamplesMatchTheirReferenceFigures) {
    for (const Expected& want : EXPECTED) {
        SCOPED_TRACE(want.id);
        const Project p = examples::find_example(want.id)->build();
        const SolveResult r = solve_project(p);
        ASSERT_EQ(r.status, SolveStatus::FullyConstrained) << r.message;
        EXPECT_EQ(r.message, "All 2 fluid loops solved.");
        EXPECT_EQ(r.unknown_count, want.unknowns);
        EXPECT_EQ(r.equation_count, want.equations);
        EXPECT_EQ(r.jacobian_rank, want.rank);
        EXPECT_TRUE(r.issues.empty());
        EXPECT_TRUE(r.warnings.empty());
        for (const auto& [key, value] : want.project) {
            ASSERT_TRUE(r.summary.get(key)) << key;
            expect_rel(*r.summary.get(key), value, 1e-6, key);
        }
        for (const auto& [loop, figures] : want.loops)
            for (const auto& [key, value] : figures) {
                ASSERT_TRUE(r.loop_summaries.get(loop)) << loop;
                ASSERT_TRUE(r.loop_summaries.get(loop)->get(key)) << loop << " " << key;
                expect_rel(*r.loop_summaries.get(loop)->get(key), value, 1e-6, loop + " " + key);
            }
        const ComponentResult& x = result_of(r, want.exchanger);
        ASSERT_TRUE(x.exchanger);
        const ExchangerFigures& f = *x.exchanger;
        expect_rel(f.duty_kW, want.duty_kW, 1e-6, "duty");
        EXPECT_DOUBLE_EQ(x.heat_kW, -f.duty_kW);
        // The pinch the exchanger is set to holds to 1e-6 K in the profile.
        EXPECT_NEAR(f.min_dT_K, want.min_dT_K, want.id == std::string("X3") ? 1e-5 : 1e-6);
        EXPECT_DOUBLE_EQ(f.min_dT_share, want.share);
        ASSERT_TRUE(f.UA_kW_K);
        expect_rel(*f.UA_kW_K, want.UA, 1e-6, "UA");
        ASSERT_TRUE(f.LMTD_K);
        expect_rel(*f.LMTD_K, want.LMTD, 1e-6, "LMTD");
        ASSERT_TRUE(f.effectiveness);
        expect_rel(*f.effectiveness, want.effectiveness, 1e-6, "effectiveness");
        if (want.solved_flow)
            expect_rel(cold_flow(p, r, want.exchanger), *want.solved_flow, 1e-6, "solved flow");
        EXPECT_LT(energy_imbalance(p, r), 1e-9);
    }
}

// The same ORC with the vaporiser's duty fixed by each of the other
// duty settings at the reference figures: the duty comes back.
TEST_F(CoupledLoops, EveryDutySettingReproducesTheReferenceDuty) {
    struct Case {
        const char* spec;
        const char* key;
        double value;
    };
    const Case cases[] = {
        {"Duty", "duty_kW", 15858.687},
        {"UA", "UA_kW_K", 966.58901},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spec);
        Project p = examples::build_x2_orc_on_brine();
        Component& vap = named(p, "Vaporiser");
        vap.properties.set("spec", std::string(c.spec));
        vap.properties.set(c.key, c.value);
        const SolveResult r = solve_project(p);
        ASSERT_EQ(r.status, SolveStatus::FullyConstrained) << r.message;
        const ComponentResult& x = result_of(r, "Vaporiser");
        expect_rel(x.exchanger->duty_kW, 15858.687, 1e-6, "duty");
        expect_rel(cold_flow(p, r, "Vaporiser"), 64.603580, 1e-6, "flow");
        EXPECT_NEAR(x.exchanger->min_dT_K, 5.0, 1e-4);
    }
    // The outlet temperatures: the brine leaves where the pinch put it.
    Project p = examples::build_x2_orc_on_brine();
    const SolveResult base = solve_project(p);
    double brine_out = 0.0;
    for (const Connection& s : p.connections)
        if (p.component(s.from_component).name == "Vaporiser" && s.from_port == 0)
            brine_out = base.states.get(s.id)->T_C;
    Component& vap = named(p, "Vaporiser");
    vap.properties.set("spec", std::string("Hot outlet temperature"));
    vap.properties.set("T_hot_out_C", brine_out);
    const SolveResult hot = solve_project(p);
    ASSERT_EQ(hot.status, SolveStatus::FullyConstrained) << hot.message;
    expect_rel(result_of(hot, "Vaporiser").exchanger->duty_kW, 15858.687, 1e-6, "hot outlet");
}

// The steam plant's condenser fixed by the cooling water's outlet
// temperature, or by its effectiveness, instead of the steam side's quality:
// the figures that carry the reference duty give back the reference cycle.
// (With a flow the network sets, an effectiveness on the side that limits
// the duty fixes nothing, so the fixed-flow plant is the case to check.)
TEST_F(CoupledLoops, ColdOutletTemperatureOrEffectivenessFixesTheDuty) {
    const std::unique_ptr<FluidBackend> water = get_backend("Water");
    const double h_out = water->h_pt(200.0, 20.0) + 2291.5110 / 50.0;
    const double T_out = water->state_ph(200.0, h_out).T_C;
    const std::pair<const char*, std::pair<const char*, double>> cases[] = {
        {"Cold outlet temperature", {"T_cold_out_C", T_out}},
        {"Effectiveness", {"effectiveness", 0.95502888}},
    };
    for (const auto& [spec, setting] : cases) {
        SCOPED_TRACE(spec);
        Project p = examples::build_x3_steam_plant_cooling_water();
        Component& cond = named(p, "Condenser");
        for (Connection& s : p.connections)
            if (s.from_component == cond.id && s.from_port == 0)
                s.constraints.erase("x");
        cond.properties.set("spec", std::string(spec));
        cond.properties.set(setting.first, setting.second);
        const SolveResult r = solve_project(p);
        ASSERT_EQ(r.status, SolveStatus::FullyConstrained) << r.message;
        expect_rel(result_of(r, "Condenser").exchanger->duty_kW, 2291.5110, 1e-6, "duty");
        expect_rel(*r.summary.get("thermal_efficiency"), 0.39717879, 1e-6, "efficiency");
    }
}

// The combined cycle's condenser on a third loop of cooling water: three
// loops in one block.
TEST_F(CoupledLoops, ABlockOfThreeLoops) {
    Project p = examples::build_x1_combined_cycle();
    Component& old = named(p, "Condenser");
    const std::string steam_id = old.loop_id;
    const double x = old.x, y = old.y;
    p.remove_component(old.id);
    Component& cond = p.add_component("Counterflow Heat Exchanger", x, y, "Condenser", steam_id);
    cond.properties.set("spec", std::string("Balance only"));
    Loop& water = p.add_loop("Cooling Water", "Water", 1000.0);
    p.set_cold_loop(cond.id, water.id);
    Component& in = p.add_component("Source", x, y + 100, "Cooling Water In", water.id);
    in.properties.set("P_out_kPa", 200.0);
    in.properties.set("T_out_C", 20.0);
    in.properties.set("mass_flow_kg_s", 1000.0);
    Component& out = p.add_component("Sink", x, y + 200, "Cooling Water Out", water.id);
    p.add_connection(named(p, "Steam Turbine").id, 0, cond.id, 0);
    p.add_connection(cond.id, 0, named(p, "Feed Pump").id, 0).constraints.set("x", 0.0);
    p.add_connection(in.id, 0, cond.id, 1);
    p.add_connection(cond.id, 1, out.id, 0);

    EXPECT_EQ(coupled_blocks(p).size(), 1u);
    const SolveResult r = solve_project(p);

    ASSERT_EQ(r.status, SolveStatus::FullyConstrained) << r.message;
    EXPECT_EQ(r.message, "All 3 fluid loops solved.");
    EXPECT_EQ(r.loop_summaries.size(), 3u);
    // The same steam cycle as with its own condenser.
    expect_rel(*r.summary.get("thermal_efficiency"), 0.53550927, 1e-6, "efficiency");
    expect_rel(cold_flow(p, r, "HRSG"), 13.833643, 1e-6, "steam flow");
    // The cooling water takes the steam cycle's rejected heat; the plant
    // rejects it once.
    const double rejected = *r.summary.get("heat_rejected_kW");
    expect_rel(result_of(r, "Condenser").exchanger->duty_kW, rejected, 1e-9, "rejected");
    EXPECT_LT(energy_imbalance(p, r), 1e-9);
}

// An exchanger inside one loop moves heat within it, as the recuperator
// does: the suction-line refrigerator with its recuperator swapped for one.
TEST_F(CoupledLoops, ASameLoopExchangerActsLikeTheRecuperator) {
    Project p = examples::build_t6_vcr_with_slhx();
    Component& slhx = named(p, "Suction-line HX");
    slhx.kind = "Counterflow Heat Exchanger";
    slhx.cold_loop_id = slhx.loop_id;
    slhx.properties = COMPONENT_SPECS.at(slhx.kind).defaults;
    slhx.properties.set("spec", std::string("Effectiveness"));
    slhx.properties.set("effectiveness", 0.6);
    const SolveResult r = solve_project(p);
    ASSERT_EQ(r.status, SolveStatus::FullyConstrained) << r.message;
    expect_rel(*r.summary.get("refrigeration_COP"), 2.84181513, 1e-6, "COP");
    EXPECT_EQ(r.loop_summaries.size(), 1u);
}

// Asking for more heat than the streams can exchange crosses the profile:
// the solution stands (the rank decides the status) and the first warning
// says which exchanger, where and by how much.
TEST_F(CoupledLoops, TemperatureCrossIsTheFirstWarning) {
    Project p(ProjectInit{.fluid = std::string("Water")});
    Loop& hot = p.active_loop();
    hot.name = "Hot Water";
    Component& hs = p.add_component("Source", 0, 0, "Hot In");
    hs.properties.set("P_out_kPa", 300.0);
    hs.properties.set("T_out_C", 80.0);
    hs.properties.set("mass_flow_kg_s", 1.0);
    Component& x = p.add_component("Counterflow Heat Exchanger", 100, 0, "Exchanger");
    x.properties.set("spec", std::string("Duty"));
    x.properties.set("duty_kW", 300.0);
    Component& hk = p.add_component("Sink", 200, 0, "Hot Out");
    Loop& cold = p.add_loop("Cold Water", "Water", 1.0);
    p.set_cold_loop(x.id, cold.id);
    Component& cs = p.add_component("Source", 0, 100, "Cold In");
    cs.properties.set("P_out_kPa", 300.0);
    cs.properties.set("T_out_C", 20.0);
    cs.properties.set("mass_flow_kg_s", 1.0);
    Component& ck = p.add_component("Sink", 200, 100, "Cold Out");
    p.add_connection(hs.id, 0, x.id, 0);
    p.add_connection(x.id, 0, hk.id, 0);
    p.add_connection(cs.id, 0, x.id, 1);
    p.add_connection(x.id, 1, ck.id, 0);

    const SolveResult r = solve_project(p);
    EXPECT_EQ(r.status, SolveStatus::FullyConstrained) << r.message;
    const ComponentResult& e = result_of(r, "Exchanger");
    ASSERT_TRUE(e.exchanger);
    EXPECT_LT(e.exchanger->min_dT_K, 0.0);
    EXPECT_FALSE(e.exchanger->UA_kW_K);  // undefined across a cross
    ASSERT_FALSE(r.warnings.empty());
    const SolveWarning& w = r.warnings.front();
    EXPECT_EQ(w.component, "Exchanger");
    EXPECT_EQ(w.key, "min_dT_K");
    EXPECT_EQ(w.message.rfind("Hot Water + Cold Water: Exchanger: temperature cross", 0), 0u)
        << w.message;
    EXPECT_NE(w.message.find("K colder than the cold stream at"), std::string::npos);

    // The same exchanger asked for a UA it cannot have fails as a property
    // failure would: every row penalised, the detail an invalid trial state.
    x.properties.set("spec", std::string("UA"));
    LoopSolver block(p, coupled_blocks(p).front(),
                     [](std::string_view fluid) { return get_backend(fluid); });
    std::vector<double> trial;
    for (const auto& [id, st] : r.states) {
        trial.push_back(st.P_kPa);
        trial.push_back(st.h_kJ_kg);
        trial.push_back(st.mdot_kg_s);
    }
    const std::vector<double> res = block.residuals(trial);
    EXPECT_EQ(std::count(res.begin(), res.end(), PENALTY), 6);
    ASSERT_EQ(block.component_errors().size(), 1u);
    EXPECT_NE(block.component_errors().begin()->second.find("UA is undefined"), std::string::npos);
}

// A condensing stream against a boiling one, both two-phase at pressures
// fixed elsewhere and less than the pinch apart: the temperature difference is
// the same whatever the duty, so the pinch row pins nothing and the block is
// rightly underconstrained; the diagnosis names the exchanger's outlets.
TEST_F(CoupledLoops, TwoPhaseOnBothSidesLeavesTheDutyOpen) {
    Project p(ProjectInit{.fluid = std::string("Water")});
    p.active_loop().name = "Steam";
    auto add =
        [&](const char* kind, const char* name,
            std::initializer_list<std::pair<const char*, PropertyValue>> props) -> Component& {
        Component& c = p.add_component(kind, 0, 0, name);
        for (const auto& [k, v] : props)
            c.properties.set(k, v);
        return c;
    };
    Component& hs = add("Source", "Steam In",
                        {{"P_out_kPa", 500.0}, {"T_out_C", 200.0}, {"mass_flow_kg_s", 1.0}});
    Component& desup = add("Cooler", "Desuperheater",
                           {{"outlet_mode", std::string("Quality")}, {"outlet_quality", 0.9}});
    Component& x = add("Counterflow Heat Exchanger", "Exchanger", {{"min_dT_K", 10.0}});
    Component& hk = add("Sink", "Steam Out", {});
    Loop& cold = p.add_loop("Boiling Water", "Water", 1.0);
    p.set_cold_loop(x.id, cold.id);
    Component& cs = add("Source", "Water In",
                        {{"P_out_kPa", 450.0}, {"T_out_C", 20.0}, {"mass_flow_kg_s", 1.0}});
    Component& pre = add("Heater", "Preheater",
                         {{"outlet_mode", std::string("Quality")}, {"outlet_quality", 0.1}});
    Component& ck = add("Sink", "Water Out", {});
    p.add_connection(hs.id, 0, desup.id, 0);
    p.add_connection(desup.id, 0, x.id, 0);
    p.add_connection(x.id, 0, hk.id, 0);
    p.add_connection(cs.id, 0, pre.id, 0);
    p.add_connection(pre.id, 0, x.id, 1);
    p.add_connection(x.id, 1, ck.id, 0);
    const SolveResult r = solve_project(p);
    EXPECT_EQ(r.status, SolveStatus::Underconstrained) << r.message;
    ASSERT_FALSE(r.diagnosis.empty());
    EXPECT_EQ(r.diagnosis.front(),
              "Steam + Boiling Water: State 3 and State 6: enthalpy is not fixed (they move "
              "together) \u2014 set T (or h, s, x) at State 3");
}

// A block with one equation too many: the brine outlet temperature fixed as
// well as the pinch.
TEST_F(CoupledLoops, AnOverSpecifiedBlockIsNamedByItsLoops) {
    Project p = examples::build_x2_orc_on_brine();
    for (Connection& s : p.connections)
        if (p.component(s.from_component).name == "Vaporiser" && s.from_port == 0)
            s.constraints.set("T_C", 60.0);
    const SolveResult r = solve_project(p);
    EXPECT_EQ(r.status, SolveStatus::Overconstrained);
    EXPECT_EQ(r.message.rfind("Brine + Organic Cycle: ", 0), 0u) << r.message;
    ASSERT_FALSE(r.diagnosis.empty());
    EXPECT_EQ(r.diagnosis.front().rfind("Brine + Organic Cycle: ", 0), 0u);
}

// A sweep reaches the exchanger's settings and every loop's flow: a larger
// pinch raises less steam.
TEST_F(CoupledLoops, SweepsReachTheExchangerAndEveryLoop) {
    const Project p = examples::build_x1_combined_cycle();
    const std::vector<SweepParameter> params = discover_parameters(p);
    auto find = [&](const std::string& label) -> const SweepParameter* {
        for (const SweepParameter& s : params)
            if (s.label == label)
                return &s;
        return nullptr;
    };
    EXPECT_TRUE(find("Gas Turbine: mass flow"));
    EXPECT_TRUE(find("Steam Cycle: mass flow"));
    const SweepParameter* pinch = find("HRSG: Minimum temperature difference");
    ASSERT_TRUE(pinch);
    std::string steam_out;
    for (const Connection& s : p.connections)
        if (p.component(s.from_component).name == "HRSG" && s.from_port == 1)
            steam_out = s.id;
    const SweepOutput flow{"state", steam_out, "mdot_kg_s", "steam flow", "kg/s"};
    const SweepResult r = run_sweep(p, *pinch, linspace(5.0, 20.0, 4), std::vector{flow});
    ASSERT_EQ(r.success_count(), 4);
    const auto series = r.series(flow);
    ASSERT_EQ(series.size(), 4u);
    expect_rel(series[1].second, 13.833643, 1e-6, "10 K");
    for (std::size_t k = 1; k < series.size(); ++k)
        EXPECT_LT(series[k].second, series[k - 1].second);
}

// The profile itself: ties go to the first point, UA needs positive
// differences, and the log mean falls back to the difference itself.
TEST_F(CoupledLoops, ProfileTiesUndefinedUAAndTheLogMean) {
    const std::unique_ptr<FluidBackend> water = get_backend("Water");
    // Equal heat-capacity streams: the difference is the same everywhere.
    const double h_hot_in = water->h_pt(300.0, 80.0), h_hot_out = water->h_pt(300.0, 40.0);
    const double h_cold_in = water->h_pt(300.0, 30.0);
    const double h_cold_out = h_cold_in + (h_hot_in - h_hot_out);
    const ExchangerProfile p =
        exchanger_profile(*water, {300.0, h_hot_in, 300.0, h_hot_out}, *water,
                          {300.0, h_cold_in, 300.0, h_cold_out}, 100.0, 4);
    ASSERT_EQ(p.points.size(), 5u);
    EXPECT_NEAR(p.points.front().T_hot_C, 40.0, 1e-9);
    EXPECT_NEAR(p.points.front().T_cold_C, 30.0, 1e-9);
    EXPECT_TRUE(p.UA_kW_K);
    EXPECT_DOUBLE_EQ(lmtd(10.0, 10.0), 10.0);
    EXPECT_NEAR(lmtd(20.0, 10.0), 10.0 / std::log(2.0), 1e-12);
    EXPECT_EQ(profile_sections(0.2), 1);
    EXPECT_EQ(profile_sections(20.4), 20);
    EXPECT_EQ(profile_sections(5000.0), 1000);

    // A cold stream leaving hotter than the hot one enters: no UA.
    const double h_cold_hot = water->h_pt(300.0, 90.0);
    const ExchangerProfile crossed =
        exchanger_profile(*water, {300.0, h_hot_in, 300.0, h_hot_out}, *water,
                          {300.0, h_cold_in, 300.0, h_cold_hot}, 100.0, 4);
    EXPECT_LT(crossed.min_dT_K, 0.0);
    EXPECT_EQ(crossed.min_dT_point, 4);
    EXPECT_FALSE(crossed.UA_kW_K);
}

}  // namespace
}  // namespace orvane
