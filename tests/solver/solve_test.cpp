// Whole solves: reference results, diagnosis, multi-loop merging, results
// and the cycle summary.

#include <gtest/gtest.h>

#include <cmath>

#include "domain/examples.h"
#include "networks.h"

namespace orvane {
namespace {

using namespace testing_networks;

// Solves fixed networks and the example projects and compares states, component results, totals
// and diagnosis texts with recorded figures. Most tests go through solve_builtin, which pins the
// property models, and then read the result through states() and component(). Those two hand out
// pointers and references into the SolveResult, so the result must be a named variable that
// outlives them. The summary rules are also checked on their own, by passing hand-made records to
// summarise and combine_summaries.
SolveResult solve_builtin(const Project& p) {
    return solve_project(p, builtin_only());
}

// Whether CoolProp serves fluids here; the examples that need it only fail
// without it.
bool coolprop_available() {
    // R134a has no built-in model, so the lookup gets through only with CoolProp and throws
    // otherwise.
    try {
        get_backend("R134a");
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Keeps the order of r.states, so index 0 is State 1 in a single-loop network. Called on a
// temporary result, it would return dangling pointers.
std::vector<const StateResult*> states(const SolveResult& r) {
    std::vector<const StateResult*> out;
    for (const auto& [id, s] : r.states)
        out.push_back(&s);
    return out;
}

// Matches the display name, and the first hit wins. A misspelt name throws with that name in the
// text, so the test fails with a clear cause.
const ComponentResult& component(const SolveResult& r, const std::string& name) {
    for (const auto& [id, c] : r.components)
        if (c.name == name)
            return c;
    throw std::runtime_error("no component " + name);
}

// Reference figures are given to the digits shown; compare to 1e-6 relative.
void expect_close(double actual, double expected, const char* what) {
    // The tolerance is relative above 1 and absolute below: 2756.19776 may be off by about 0.0028,
    // while an efficiency of 0.345 or an expected 0 gets 1e-6.
    EXPECT_NEAR(actual, expected, 1e-6 * std::max(1.0, std::abs(expected))) << what;
}

TEST(Solve, RankineSampleReference) {
    const SolveResult r = solve_builtin(examples::make_rankine_sample());
    EXPECT_TRUE(r.success);
    EXPECT_EQ(r.status, SolveStatus::FullyConstrained);
    EXPECT_EQ(r.message, "Solved with 1 consistent redundant constraint(s).");
    // Four streams with three unknowns each give 12. Thirteen equations at rank 12 leave one over,
    // which is the redundant constraint the message counts.
    EXPECT_EQ(r.unknown_count, 12);
    EXPECT_EQ(r.equation_count, 13);
    EXPECT_EQ(r.jacobian_rank, 12);
    EXPECT_LE(r.residual_rms, 2e-05);
    EXPECT_EQ(r.backend_name, "Approximate water/steam");
    EXPECT_EQ(r.backend_note,
              "Built-in approximate steam model; install CoolProp for design-grade properties.");
    EXPECT_TRUE(r.issues.empty());

    const auto s = states(r);
    ASSERT_EQ(s.size(), 4u);
    struct Row {
        double P, T, h;
        // Empty for a single-phase state, where quality has no meaning; 0.0 is a real value, that
        // of saturated liquid.
        std::optional<double> x;
    };
    // In flow order: turbine inlet, turbine outlet, condenser outlet, pump outlet.
    const Row ref[] = {{15000, 500, 2756.19776, std::nullopt},
                       {10, 45.805608, 1858.968327, 0.68972018},
                       {10, 45.805608, 191.742274, 0.0},
                       {15000, 50.321599, 210.646215, std::nullopt}};
    for (std::size_t i = 0; i < 4; ++i) {
        expect_close(s[i]->P_kPa, ref[i].P, "P");
        expect_close(s[i]->T_C, ref[i].T, "T");
        expect_close(s[i]->h_kJ_kg, ref[i].h, "h");
        // Both sides must agree on having a quality before either optional is dereferenced.
        ASSERT_EQ(s[i]->x.has_value(), ref[i].x.has_value()) << i;
        if (ref[i].x)
            expect_close(*s[i]->x, *ref[i].x, "x");
        expect_close(s[i]->mdot_kg_s, 1.0, "mdot");
        EXPECT_EQ(s[i]->loop_name, "Steam Loop");
    }
    EXPECT_EQ(s[0]->name, "State 1");
    EXPECT_EQ(s[0]->from_name, "Steam Generator");
    EXPECT_EQ(s[0]->to_name, "Power Turbine");
    EXPECT_EQ(s[1]->phase, "two-phase");
    EXPECT_EQ(s[2]->phase, "saturated liquid");

    // These follow from the enthalpies above at 1 kg/s. Heat input is 2756.198 - 210.646 =
    // 2545.552; net work is the turbine's 897.229 less the pump's 18.904, or 878.325; their ratio
    // is 0.345043.
    expect_close(*r.summary.get("heat_input_kW"), 2545.551545, "heat input");
    expect_close(*r.summary.get("net_work_kW"), 878.325492, "net work");
    expect_close(*r.summary.get("thermal_efficiency"), 0.345043, "efficiency");
    // No evaporator takes up heat here, so no COP is reported.
    EXPECT_FALSE(r.summary.refrigeration_COP);
    ASSERT_EQ(r.loop_summaries.size(), 1u);
    EXPECT_EQ(r.loop_summaries.begin()->first, "Steam Loop");
}

TEST(Solve, OpenBraytonReference) {
    const SolveResult r = solve_builtin(examples::build_t8_open_brayton());
    EXPECT_TRUE(r.success);
    // An open chain has as many equations as unknowns, so this message mentions no redundant
    // constraint, unlike that of the closed Rankine loop.
    EXPECT_EQ(r.message, "All thermodynamic states are uniquely determined.");
    EXPECT_EQ(r.unknown_count, 12);
    EXPECT_EQ(r.equation_count, 12);
    EXPECT_EQ(r.jacobian_rank, 12);
    const auto s = states(r);
    ASSERT_EQ(s.size(), 4u);
    expect_close(s[1]->T_C, 334.885649, "after compressor");
    expect_close(s[2]->T_C, 817.472714, "after combustor");
    expect_close(s[3]->T_C, 372.185536, "exhaust");
    // Parasitic work is reported as a positive amount and subtracted: 5370.163 - 3737.221 =
    // 1632.942 kW net, and divided by the combustor's 5820 kW that gives 0.280574.
    expect_close(*r.summary.get("gross_work_kW"), 5370.163358, "gross");
    expect_close(*r.summary.get("parasitic_work_kW"), 3737.220926, "parasitic");
    expect_close(*r.summary.get("thermal_efficiency"), 0.280574, "efficiency");
    // Nothing rejects heat in an open cycle: +0.0, not -0.0.
    EXPECT_EQ(*r.summary.get("heat_rejected_kW"), 0.0);
    // -0.0 == 0.0 holds, so the comparison before this one cannot tell the sign; signbit can.
    EXPECT_FALSE(std::signbit(*r.summary.get("heat_rejected_kW")));
    // The duty-mode combustor adds 0.97 x 6000 kW.
    expect_close(component(r, "Combustor").heat_kW, 5820.0, "combustor");
}

TEST(Solve, Diagnoses) {
    // One faulty or redundant network with its expected diagnosis. Rank below the unknown count
    // means underconstrained; at full rank the outcome depends on whether the equations can be met
    // together.
    struct Row {
        const char* what;
        std::function<Net()> build;
        SolveStatus status;
        const char* message;
        int unknowns;
        int rank;
    };
    const Row rows[] = {
        {"two specified pipes in a loop",
         [] {
             // Two pipes without pressure drop pass the flow around but set neither a pressure
             // level nor a temperature. That leaves 6 unknowns at rank 4, the 2 degrees of freedom
             // in the message.
             Net n("Water");
             auto& a = n.add("Pipe", {{"pressure_drop_kPa", 0.0}});
             auto& b = n.add("Pipe", {{"pressure_drop_kPa", 0.0}});
             n.chain({&a, &b, &a});
             return n;
         },
         SolveStatus::Underconstrained,
         "The model has 2 unresolved degree(s) of freedom. Add independent boundary or component "
         "constraints.",
         6, 4},
        {"conflicting outlet temperature",
         [] {
             Net n = rankine();
             // State 1 is the boiler outlet, since rankine() links the boiler to the turbine
             // first. The boiler already asks for 500 °C there, so 450 °C contradicts it without
             // lowering the rank.
             n.state(1).constraints.set("T_C", 450.0);
             return n;
         },
         SolveStatus::Overconstrained,
         "The equations are fully ranked but cannot be satisfied simultaneously. Remove or revise "
         "conflicting "
         "constraints.",
         12, 12},
        {"boiler flow against the loop flow",
         [] {
             Net n = rankine(1.0);
             // The boiler is the first component rankine() adds. Its 3 kg/s cannot agree with the
             // loop's 1 kg/s.
             n.p.components.front().properties.set("mass_flow_kg_s", 3.0);
             return n;
         },
         SolveStatus::Overconstrained,
         "The equations are fully ranked but cannot be satisfied simultaneously. Remove or revise "
         "conflicting "
         "constraints.",
         12, 12},
        {"consistent extra constraint",
         [] {
             Net n = rankine();
             // State 2 is the turbine outlet, which the turbine already holds at 10 kPa. Saying so
             // again conflicts with nothing and only raises the redundant count from 1 to 2.
             n.state(2).constraints.set("P_kPa", 10.0);
             return n;
         },
         SolveStatus::FullyConstrained, "Solved with 2 consistent redundant constraint(s).", 12,
         12},
    };
    for (const auto& row : rows) {
        const Net n = row.build();
        const SolveResult r = solve_builtin(n.p);
        EXPECT_EQ(r.status, row.status) << row.what;
        EXPECT_EQ(r.message, row.message) << row.what;
        EXPECT_EQ(r.unknown_count, row.unknowns) << row.what;
        EXPECT_EQ(r.jacobian_rank, row.rank) << row.what;
        EXPECT_EQ(r.success, row.status == SolveStatus::FullyConstrained) << row.what;
        if (!r.success) {
            // A fatal check, because front() on an empty list is undefined.
            ASSERT_FALSE(r.issues.empty()) << row.what;
            EXPECT_EQ(r.issues.front(), row.message) << row.what;
            EXPECT_FALSE(r.states.empty()) << row.what;  // a failed solve still carries its tables
        }
    }
}

TEST(Solve, LiquidEnteringATurbineIsWarnedOf) {
    // The Rankine sample's boiler at 15 MPa stops at 250 °C, short of boiling
    // (about 342 °C): compressed liquid reaches the turbine.
    for (const double T_out : {250.0, 500.0}) {
        Project p = examples::make_rankine_sample();
        for (Component& c : p.components)
            if (c.kind == "Boiler")
                c.properties.set("T_out_C", T_out);
        const SolveResult r = solve_builtin(p);
        // Liquid at the turbine inlet is reported as a warning only; the solve itself still
        // succeeds.
        ASSERT_TRUE(r.success) << r.message;
        std::vector<const SolveWarning*> wet;
        for (const SolveWarning& w : r.warnings)
            if (w.unphysical_state)
                wet.push_back(&w);
        // The 500 °C run is the control: with superheated steam the warning must stay away.
        if (T_out > 400.0) {
            EXPECT_TRUE(wet.empty()) << T_out;
            continue;
        }
        ASSERT_EQ(wet.size(), 1u);
        EXPECT_EQ(wet.front()->component, "Power Turbine");
        // rfind with position 0 can match only at the start, so a result of 0 means the message
        // begins with this text.
        EXPECT_EQ(wet.front()->message.rfind("Power Turbine: liquid reaches the turbine - its "
                                             "inlet State 1 is compressed liquid",
                                             0),
                  0u)
            << wet.front()->message;
    }
}

TEST(Solve, IncompleteTopologyKeepsCountsAtZero) {
    Net n;
    auto& pump = n.add("Pump");
    auto& sink = n.add("Sink");
    // The pump outlet and the sink are joined, which leaves the pump inlet as the one open port.
    // The code counts ports from 0, the message from 1.
    n.link(pump, sink);
    const SolveResult r = solve_builtin(n.p);
    EXPECT_EQ(r.status, SolveStatus::IncompleteTopology);
    EXPECT_EQ(r.message, "Connect every required port before solving.");
    EXPECT_EQ(r.issues, std::vector<std::string>{"Pump 1: inlet 1 is not connected."});
    EXPECT_EQ(r.backend_name, "Approximate water/steam");
    EXPECT_EQ(r.unknown_count, 0);
    // No residual was computed, and infinity cannot be mistaken for a converged value.
    EXPECT_TRUE(std::isinf(r.residual_rms));
}

TEST(Solve, PersistentPropertyFailureIsReportedAsInvalidTrialState) {
    Net n("Air", 2.0);
    // An ideal gas has no quality, so this outlet mode raises an error in the property model at
    // every trial state. builtin_only() always serves Air as an ideal gas, which keeps the case
    // the same on every machine.
    auto& heater = n.add("Heater", {{"outlet_mode", std::string("Quality")}});
    auto& cooler = n.add("Cooler", {{"T_out_C", 30.0}});
    n.chain({&heater, &cooler, &heater});
    const SolveResult r = solve_builtin(n.p);
    EXPECT_FALSE(r.success);
    // With at least two entries, front and back are different issues: the diagnosis first, the
    // underlying property error last.
    ASSERT_GE(r.issues.size(), 2u);
    EXPECT_EQ(r.issues.front(), r.message);
    EXPECT_EQ(r.issues.back(),
              "Invalid trial state - Heater 1 (Heater): ValueError: Quality is undefined for an "
              "ideal gas.");
}

TEST(Solve, EscapingErrorsBecomeSolverErrorResults) {
    // An unknown fluid in a single-loop project escapes construction.
    Net unknown("Unobtainium");
    unknown.add("Boiler");
    // Uses the default backend lookup, not the built-in factory, so the wrapper is also exercised
    // without a factory argument.
    const SolveResult a = solve_project(unknown.p);
    EXPECT_EQ(a.status, SolveStatus::SolverError);
    EXPECT_FALSE(a.success);
    EXPECT_EQ(a.issues, std::vector<std::string>{a.message});
    EXPECT_EQ(a.message.rfind("Unrecognized fluid 'Unobtainium'", 0), 0u) << a.message;
    // The error came up before any backend existed, so there is no name or note to report.
    EXPECT_TRUE(a.backend_name.empty());
    EXPECT_TRUE(a.backend_note.empty());
    EXPECT_TRUE(std::isinf(a.residual_rms));

    // A parameter that is not a number ends the initial guess.
    Net bad = rankine();
    bad.p.components.front().properties.set("T_out_C", std::string("hot"));
    const SolveResult b = solve_builtin(bad.p);
    EXPECT_EQ(b.status, SolveStatus::SolverError);
    EXPECT_EQ(b.message, "The value \"hot\" of \"T_out_C\" is not a number.");
    // Here the fluid model does exist, but the error leaves the solve as an exception and the
    // wrapper's result carries no backend details.
    EXPECT_TRUE(b.backend_name.empty());

    // A start outside the fluid model's range is a solver error of the loop.
    Net high = rankine();
    // The pump is the last component rankine() adds. Its outlet pressure carries through the
    // boiler to the starting value of State 1, which is why the message names that state.
    high.p.components.back().properties.set("P_out_kPa", 50000.0);
    const SolveResult c = solve_builtin(high.p);
    EXPECT_EQ(c.status, SolveStatus::SolverError);
    // Unlike the two cases before, the loop's own solver returns this result, so the backend name
    // and the unknown count are filled in.
    EXPECT_EQ(c.backend_name, "Approximate water/steam");
    EXPECT_EQ(c.unknown_count, 12);
    EXPECT_EQ(c.message,
              "The starting pressure of State 1 (50000.0 kPa) lies outside the range the fluid "
              "model covers (0.05 to "
              "33096.0 kPa); check the component settings that set it.");
}

TEST(Solve, MultiLoopMergesResults) {
    Net n = rankine();
    n.p.loops.front().name = "Loop 1";
    // Everything added from here on belongs to Loop 2; the Rankine components stay in the first
    // loop.
    n.p.add_loop("Loop 2", "Air", 2.0);
    auto& src = n.add("Source", {{"P_out_kPa", 100.0}, {"T_out_C", 25.0}, {"mass_flow_kg_s", 2.0}});
    auto& comp = n.add("Compressor", {{"P_out_kPa", 400.0}});
    auto& heater = n.add("Heater", {{"T_out_C", 800.0}});
    auto& turbine = n.add("Turbine", {{"P_out_kPa", 100.0}});
    auto& sink = n.add("Sink");
    n.chain({&src, &comp, &heater, &turbine, &sink});

    const SolveResult r = solve_builtin(n.p);
    EXPECT_TRUE(r.success);
    EXPECT_EQ(r.status, SolveStatus::FullyConstrained);
    EXPECT_EQ(r.message, "All 2 fluid loops solved.");
    EXPECT_EQ(r.backend_name, "Loop 1: Approximate water/steam | Loop 2: Ideal-gas / Air");
    EXPECT_EQ(r.backend_note,
              "Built-in approximate steam model; install CoolProp for design-grade properties. "
              "Constant-cp ideal-gas "
              "model.");
    // Counts add up over the loops: 12 + 12 unknowns and 13 + 12 equations. Likewise 4 + 4 states
    // and 4 + 5 components, as a chain of five parts has four streams.
    EXPECT_EQ(r.unknown_count, 24);
    EXPECT_EQ(r.equation_count, 25);
    EXPECT_EQ(r.jacobian_rank, 24);
    EXPECT_EQ(r.states.size(), 8u);
    EXPECT_EQ(r.components.size(), 9u);
    // Merged states keep loop order, the first loop's records before the second's.
    EXPECT_EQ(r.states.begin()->second.loop_name, "Loop 1");
    EXPECT_EQ(std::prev(r.states.end())->second.loop_name, "Loop 2");
    ASSERT_EQ(r.loop_summaries.size(), 2u);
    const Summary& s1 = *r.loop_summaries.get("Loop 1");
    const Summary& s2 = *r.loop_summaries.get("Loop 2");
    const double net = *s1.get("net_work_kW") + *s2.get("net_work_kW");
    const double heat = *s1.get("heat_input_kW") + *s2.get("heat_input_kW");
    // Totals are summed first and the efficiency is taken from the sums, so a large loop weighs
    // more than a small one.
    EXPECT_DOUBLE_EQ(*r.summary.get("net_work_kW"), net);
    EXPECT_DOUBLE_EQ(*r.summary.get("thermal_efficiency"),
                     net / heat);  // not the mean of the loops
    // The six totals without refrigeration_COP; the CombinedSummary test lists them by name.
    EXPECT_EQ(r.summary.entries().size(), 6u);
}

TEST(Solve, MultiLoopFailureOfTheSecondLoopDecides) {
    Net n = rankine();
    n.p.loops.front().name = "Loop 1";
    // Loop 1 solves on its own, so the overall status and message have to come from this loop,
    // which is underconstrained like the two-pipe case in Diagnoses.
    n.p.add_loop("Loop 2", "Water", 1.0);
    auto& a = n.add("Pipe", {{"pressure_drop_kPa", 0.0}});
    auto& b = n.add("Pipe", {{"pressure_drop_kPa", 0.0}});
    n.chain({&a, &b, &a});
    const SolveResult r = solve_builtin(n.p);
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.status, SolveStatus::Underconstrained);
    EXPECT_EQ(r.message,
              "Loop 2: The model has 2 unresolved degree(s) of freedom. Add independent boundary "
              "or component "
              "constraints.");
    // Four states of the Rankine loop and two of the pipe loop.
    EXPECT_EQ(r.states.size(), 6u);  // both loops' states are still present
    ASSERT_FALSE(r.issues.empty());
    // "Loop 2: " is eight characters long. Cutting it off and putting it back checks that the
    // issue carries the prefix exactly once.
    EXPECT_EQ(r.issues.front(), "Loop 2: " + r.message.substr(8));
}

TEST(Solve, MultiLoopEdgeCases) {
    // Only one of two loops has components: that loop's own result.
    Net one = rankine();
    one.p.add_loop("Empty", "Air", 1.0);
    const SolveResult a = solve_builtin(one.p);
    EXPECT_TRUE(a.success);
    // The message has neither a loop prefix nor the "All 2 fluid loops" form, because the empty
    // loop is left out before any merging.
    EXPECT_EQ(a.message, "Solved with 1 consistent redundant constraint(s).");
    EXPECT_EQ(a.loop_summaries.size(), 1u);

    // No populated loop.
    Net none;
    none.p.add_loop("Second", "Air", 1.0);
    // This kind does not count as a component to solve, so both loops are treated as empty, as the
    // issue text confirms.
    none.add("Smiley Face");
    const SolveResult b = solve_builtin(none.p);
    EXPECT_EQ(b.status, SolveStatus::IncompleteTopology);
    EXPECT_EQ(b.message, "Connect every required port before solving.");
    EXPECT_EQ(b.issues, std::vector<std::string>{"Add at least one component."});

    // A stream drawn across loops in a file: nothing is solved.
    Net cross = rankine();
    // The new loop receives the components added next, so the sink becomes part of the air loop.
    Loop& air = cross.p.add_loop("Air Loop", "Air", 1.0);
    Component& sink = cross.add("Sink");
    Connection& s = cross.p.connections.front();
    // Moves the end of State 1 from the turbine to the sink by writing the field directly, the way
    // a loaded file could contain it.
    s.to_component = sink.id;
    const SolveResult c = solve_builtin(cross.p);
    EXPECT_EQ(c.status, SolveStatus::IncompleteTopology);
    EXPECT_EQ(c.message, "Fix the listed connection problems before solving.");
    // The turbine has lost its inlet as well, yet the list holds the crossing alone: that check
    // ends the solve before open ports are reported.
    EXPECT_EQ(c.issues,
              std::vector<std::string>{
                  "State 1 crosses fluid-loop boundaries - a stream keeps one working fluid."});
    (void)air;

    // An unknown fluid in a per-loop solver is reported with the loop's name.
    Net fluid = rankine();
    fluid.p.loops.front().name = "Steam";
    fluid.p.add_loop("Mystery", "Unobtainium", 1.0);
    // One component is enough to make the Mystery loop count. Without it the loop would be skipped
    // and its fluid never looked up.
    fluid.add("Pipe");
    const SolveResult d = solve_builtin(fluid.p);
    EXPECT_EQ(d.status, SolveStatus::SolverError);
    EXPECT_EQ(d.message.rfind("Mystery: Unrecognized fluid 'Unobtainium'", 0), 0u) << d.message;
    EXPECT_EQ(d.issues, std::vector<std::string>{d.message});
    // The Steam loop could be solved, but the failure of the other loop leaves no states in the
    // merged result.
    EXPECT_TRUE(d.states.empty());

    // One populated loop of several: the error text alone, the issue prefixed.
    Net lone("Water");
    lone.p.loops.front().fluid = "Unobtainium";
    lone.p.loops.front().name = "Mystery";
    // Added before add_loop so that it lands in the first loop; the second one stays empty.
    lone.add("Pipe");
    lone.p.add_loop("Unused", "Water", 1.0);
    const SolveResult e = solve_builtin(lone.p);
    EXPECT_EQ(e.status, SolveStatus::SolverError);
    EXPECT_EQ(e.message.rfind("Unrecognized fluid 'Unobtainium'", 0), 0u) << e.message;
    EXPECT_EQ(e.issues, std::vector<std::string>{"Mystery: " + e.message});
}

TEST(Solve, CombinedSummary) {
    OrderedMap<Summary> loops;
    EXPECT_TRUE(combine_summaries(loops).empty());
    Summary a;
    a.computed = true;
    a.heat_input_kW = 100.0;
    a.net_work_kW = 30.0;
    // Only one loop has a COP, and the combined entries below must not contain it.
    a.refrigeration_COP = 3.0;
    Summary b;
    b.computed = true;
    b.heat_input_kW = 300.0;
    b.heat_rejected_kW = 200.0;
    b.net_work_kW = 100.0;
    loops.set("A", a);
    loops.set("B", b);
    const Summary c = combine_summaries(loops);
    std::vector<std::string> keys;
    for (const auto& [k, v] : c.entries())
        keys.push_back(std::string(k));
    EXPECT_EQ(keys,
              (std::vector<std::string>{"heat_input_kW", "heat_rejected_kW", "gross_work_kW",
                                        "parasitic_work_kW", "net_work_kW", "thermal_efficiency"}));
    EXPECT_EQ(*c.get("heat_input_kW"), 400.0);
    // Neither loop sets gross work, so the total is the sum of two zero defaults and is still
    // listed.
    EXPECT_EQ(*c.get("gross_work_kW"), 0.0);
    // (30 + 100) / (100 + 300) = 0.325. Averaging the loops' own efficiencies, 0.3 and 0.333,
    // would give about 0.317.
    EXPECT_EQ(*c.get("thermal_efficiency"), 130.0 / 400.0);
}

TEST(Solve, CycleSummaryRules) {
    // Signs are seen from the fluid: heat taken up is positive, work put into the fluid negative.
    auto result = [](const char* kind, double heat, double work) {
        ComponentResult r;
        r.kind = kind;
        r.heat_kW = heat;
        r.work_kW = work;
        return r;
    };
    // A vapour-compression cycle: negative net work, COP from the evaporator.
    OrderedMap<ComponentResult> vcr;
    vcr.set("c", result("Compressor", 0.0, -2.0));
    vcr.set("k", result("Condenser", -8.0, 0.0));
    vcr.set("t", result("Throttle", 0.0, 0.0));
    vcr.set("e", result("Evaporator", 6.0, 0.0));
    const Summary s = summarise(vcr);
    // 6 kW taken up by the evaporator over 2 kW of net work input gives 3. The efficiency keeps
    // the sign of the net work, while parasitic work is a positive amount.
    EXPECT_EQ(*s.get("refrigeration_COP"), 3.0);
    EXPECT_EQ(*s.get("thermal_efficiency"), -2.0 / 6.0);
    EXPECT_EQ(*s.get("parasitic_work_kW"), 2.0);

    // The same heat taken up by a heater: no COP.
    vcr.set("e", result("Heater", 6.0, 0.0));
    // Setting key "e" again replaced the evaporator. Heat and work are unchanged, so the COP
    // depends on the component kind.
    EXPECT_FALSE(summarise(vcr).refrigeration_COP);

    // Recuperators are internal; a pipe's heat loss is rejected heat.
    OrderedMap<ComponentResult> loop;
    loop.set("r", result("Recuperator", -50.0, 0.0));
    loop.set("p", result("Pipe", -5.0, 0.0));
    loop.set("b", result("Boiler", 100.0, 0.0));
    const Summary t = summarise(loop);
    EXPECT_EQ(*t.get("heat_input_kW"), 100.0);
    // Counting the recuperator's -50 kW would make this 55.
    EXPECT_EQ(*t.get("heat_rejected_kW"), 5.0);

    // No heat input: efficiency NaN; nothing rejected and no work: +0.0.
    OrderedMap<ComponentResult> pipes;
    pipes.set("p", result("Pipe", 0.0, -0.0));
    const Summary u = summarise(pipes);
    // NaN compares unequal even to itself, so it has to be tested with isnan.
    EXPECT_TRUE(std::isnan(*u.get("thermal_efficiency")));
    for (const char* key : {"heat_rejected_kW", "parasitic_work_kW", "net_work_kW"}) {
        EXPECT_EQ(*u.get(key), 0.0) << key;
        // The pipe's work of -0.0 must not show through as a negative zero, which the equality
        // check cannot detect.
        EXPECT_FALSE(std::signbit(*u.get(key))) << key;
    }
}

TEST(Solve, ComponentResultsPerKind) {
    // F1: pumped line with Darcy pipes and a computed bend.
    const SolveResult f1 = solve_builtin(examples::build_f1_water_transfer_line());
    ASSERT_TRUE(f1.success) << f1.message;
    const ComponentResult& main = component(f1, "Main DN100");
    ASSERT_TRUE(main.reynolds && main.friction_factor && main.minor_loss_K);
    EXPECT_GT(*main.reynolds, 2300.0);
    EXPECT_EQ(*main.minor_loss_K, 2.5);
    EXPECT_GT(main.pressure_drop_kPa, 0.0);
    const ComponentResult& branch = component(f1, "Branch DN80");
    EXPECT_FALSE(branch.minor_loss_K.has_value());  // K 0 is not reported
    const ComponentResult& bend = component(f1, "90deg Bend");
    ASSERT_TRUE(bend.minor_loss_K && bend.reynolds && bend.friction_factor);
    // With no K given, the bend derives it as 30 times the friction factor, so Reynolds number and
    // friction factor are reported with it.
    EXPECT_DOUBLE_EQ(*bend.minor_loss_K, *bend.friction_factor * 30.0);
    const ComponentResult& pump = component(f1, "Transfer Pump");
    EXPECT_LT(pump.work_kW, 0.0);
    // Pressure drop is inlet minus outlet, so a pump that raises 300 kPa to 1200 kPa reports -900.
    EXPECT_NEAR(pump.pressure_drop_kPa, 300.0 - 1200.0, 1e-6);
    // Nothing in the line takes up heat, so the efficiency has no denominator.
    EXPECT_TRUE(std::isnan(*f1.summary.get("thermal_efficiency")));

    // F4: nozzle and diffuser velocities from the enthalpy change.
    const SolveResult f4 = solve_builtin(examples::build_f4_nozzle_diffuser());
    ASSERT_TRUE(f4.success) << f4.message;
    const auto s = states(f4);
    const ComponentResult& nozzle = component(f4, "Nozzle");
    ASSERT_TRUE(nozzle.velocity_out_m_s);
    // Energy balance from an inlet velocity of 40 m/s. The factor 2000 is 2 times 1000 J per kJ,
    // so an enthalpy fall of 10 kJ/kg would give sqrt(1600 + 20000), about 147 m/s.
    EXPECT_DOUBLE_EQ(*nozzle.velocity_out_m_s,
                     std::sqrt(40.0 * 40.0 + 2000.0 * (s[0]->h_kJ_kg - s[1]->h_kJ_kg)));
    const ComponentResult& diffuser = component(f4, "Diffuser");
    ASSERT_TRUE(diffuser.velocity_out_m_s);
    EXPECT_EQ(*diffuser.velocity_out_m_s, 0.0);  // its enthalpy rise exceeds an inlet velocity of 0

    // A specified-K bend and a heat-losing pipe.
    Net n("Water");
    auto& src = n.add("Source", {{"P_out_kPa", 300.0}, {"T_out_C", 20.0}, {"mass_flow_kg_s", 2.0}});
    auto& bend2 = n.add("Bend", {{"minor_loss_K", 0.3}});
    auto& pipe = n.add("Pipe", {{"pressure_drop_kPa", 5.0}, {"heat_loss_kW", 5.0}});
    auto& sink = n.add("Sink");
    n.chain({&src, &bend2, &pipe, &sink});
    const SolveResult r = solve_builtin(n.p);
    ASSERT_TRUE(r.success) << r.message;
    // Components added without a name are called after their kind and a running number.
    const ComponentResult& b = component(r, "Bend 1");
    EXPECT_EQ(b.minor_loss_K, 0.3);
    // A given K needs no friction calculation, so these two stay empty, in contrast to the
    // computed bend above. The same goes for a pipe with a specified pressure drop.
    EXPECT_FALSE(b.reynolds.has_value());
    EXPECT_FALSE(b.friction_factor.has_value());
    const ComponentResult& p = component(r, "Pipe 1");
    // The loss is entered as a positive 5 kW, turns negative as heat of the component, and counts
    // as a positive amount in the rejected total.
    EXPECT_EQ(p.heat_kW, -5.0);
    EXPECT_FALSE(p.reynolds.has_value());
    EXPECT_NEAR(p.pressure_drop_kPa, 5.0, 1e-6);
    EXPECT_EQ(*r.summary.get("heat_rejected_kW"), 5.0);
    EXPECT_EQ(r.components.begin()->second.heat_kW, 0.0);  // the source reports nothing
}

TEST(Solve, RecordsAsRows) {
    StateResult s;
    s.connection_id = "st_1";
    s.P_kPa = 10.0;
    const JsonObject row = s.to_row();
    std::vector<std::string> keys;
    for (const auto& [k, v] : row)
        keys.push_back(k);
    // Comparing vectors fixes the order of the columns as well as their names, so inserting or
    // moving a field fails here.
    EXPECT_EQ(keys, (std::vector<std::string>{"connection_id", "name", "from_name", "to_name",
                                              "P_kPa", "T_C", "h_kJ_kg", "s_kJ_kgK", "rho_kg_m3",
                                              "v_m3_kg", "x", "mdot_kg_s", "phase", "loop_name"}));
    // An unset quality keeps its column and holds null, so rows have the same keys for every
    // phase.
    EXPECT_TRUE(row.get("x")->is_null());
    EXPECT_EQ(row.get("P_kPa")->as_double(), 10.0);
    ComponentResult c;
    c.minor_loss_K = 0.3;
    // Eleven columns although only one of the optional fields is set.
    EXPECT_EQ(c.to_row().size(), 11u);
    EXPECT_EQ(c.to_row().get("minor_loss_K")->as_double(), 0.3);
    EXPECT_TRUE(c.to_row().get("reynolds")->is_null());
}

// Every example and sample the built-in models serve solves fully constrained;
// those that need CoolProp fail with the unrecognised-fluid text. On a closed
// loop without elevation change, heat in minus heat out equals net work.
TEST(Solve, EveryExampleAndSample) {
    std::vector<const examples::ExampleSpec*> all;
    for (const auto& e : examples::EXAMPLES)
        all.push_back(&e);
    for (const auto& e : examples::SAMPLES)
        all.push_back(&e);
    for (const auto* spec : all) {
        // The coupled-loop studies are real-fluid examples with a test of their own.
        if (spec->category == "Coupled Loops")
            continue;
        const Project p = spec->build();
        const SolveResult r = solve_builtin(p);
        bool builtin = true;
        // One such fluid in any loop is enough to need CoolProp. The spelling matters: "CO2"
        // counts as a CoolProp fluid, while "Carbon Dioxide" is among the built-in models.
        for (const Loop& l : p.loops)
            if (l.fluid == "R134a" || l.fluid == "CO2")
                builtin = false;
        if (!builtin) {
            // With CoolProp present the lookup would succeed, so the error text can be checked
            // only without it.
            if (coolprop_available())
                continue;
            EXPECT_EQ(r.status, SolveStatus::SolverError) << spec->example_id;
            // Takes the last loop as the one that fails, so an example with several loops must
            // have its CoolProp fluid there.
            const std::string fluid = p.loops.back().fluid;
            const std::string text =
                "Unrecognized fluid '" + fluid +
                "'. Without CoolProp installed, Orvane Studio only has built-in "
                "property models for: Water, Air, Nitrogen, Helium, Carbon Dioxide, Sodium. "
                "Install CoolProp for "
                "real-fluid coverage of other fluids, or choose one of the supported fluid names "
                "above.";
            // With several loops the message carries the name of the failing loop; a single-loop
            // project gives the plain text.
            const std::string expected =
                p.loops.size() > 1 ? p.loops.back().name + ": " + text : text;
            EXPECT_EQ(r.message, expected) << spec->example_id;
            EXPECT_EQ(r.issues, std::vector<std::string>{expected}) << spec->example_id;
            continue;
        }
        EXPECT_EQ(r.status, SolveStatus::FullyConstrained) << spec->example_id << ": " << r.message;
        // Redundant equations are allowed here, since only the rank has to reach the number of
        // unknowns.
        EXPECT_EQ(r.jacobian_rank, r.unknown_count) << spec->example_id;
        EXPECT_TRUE(r.issues.empty()) << spec->example_id;
        EXPECT_EQ(r.states.size(), p.connections.size()) << spec->example_id;

        // A source or sink carries energy across the boundary, and a height change adds potential
        // energy. Neither appears in the heat and work totals, so the balance is checked only when
        // both flags survive.
        bool closed = true, level = true;
        for (const Component& c : p.components) {
            if (c.kind == "Source" || c.kind == "Sink")
                closed = false;
            // Kinds without this property yield a null pointer and count as level.
            if (const PropertyValue* dz = c.properties.get("elevation_change_m"))
                if (std::get<double>(*dz) != 0.0)
                    level = false;
        }
        if (closed && level) {
            const double in = *r.summary.get("heat_input_kW");
            const double out = *r.summary.get("heat_rejected_kW");
            const double net = *r.summary.get("net_work_kW");
            // The Rankine reference figures show the balance: 2545.552 in less 1667.226 out
            // (1858.968 - 191.742 at 1 kg/s) is 878.325, the net work. The tolerance scales with
            // the net work.
            EXPECT_NEAR(in - out, net, 1e-5 * std::abs(net)) << spec->example_id;
        }
    }
}

}  // namespace
}  // namespace orvane
