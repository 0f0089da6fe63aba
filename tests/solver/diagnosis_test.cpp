// The diagnosis of mis-specified networks and the warnings for inputs the
// equations do not use as given.

#include <gtest/gtest.h>

#include <iostream>
#include <random>
#include <regex>

#include "domain/examples.h"
#include "networks.h"
#include "solver/diagnosis.h"

namespace orvane {
namespace {

using namespace testing_networks;

// Solves with the property provider that builtin_only() returns, a callable that hands out a
// backend by fluid name. TheDisagreementIsInTheQuantitysUnits asks the same provider for water, so
// its own figure rests on the same properties as the solve.
SolveResult solve_builtin(const Project& p) {
    return solve_project(p, builtin_only());
}

// Returns a reference into the project, so a setting made through it changes what is solved next.
// The first match wins, and an unknown name throws rather than letting a test run on an unchanged
// network.
Component& named(Project& p, const std::string& name) {
    for (Component& c : p.components)
        if (c.name == name)
            return c;
    throw std::runtime_error("no component " + name);
}

// Counts connections from 1 in the order they are stored, to match the numbers in "State 1",
// "State 2" and so on; n must lie between 1 and the number of connections. Removing a connection
// shifts the numbers of those after it.
Connection& state(Project& p, int n) {
    auto it = p.connections.begin();
    std::advance(it, n - 1);
    return *it;
}

// A line names a state when the name is not followed by another digit
// ("State 1" is not "State 12").
bool names_state(const std::string& line, const std::string& state) {
    // The name goes into the pattern unescaped, so it must hold no characters with a meaning in
    // regular expressions; "State 4" stands for itself.
    return std::regex_search(line, std::regex(state + "(?![0-9])"));
}

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines)
        out += l + "\n";
    return out;
}

// A closed water loop that carries heat from a heater to a cooler through two
// pipes; the heater and the cooler work in Duty mode, so only the state
// constraints fix the pressure and enthalpy levels.
Net duty_loop(double duty_kW = 200.0) {
    Net n("Water", 2.0);
    // Heater and cooler get the same duty, so the heat balance closes round the loop at any
    // enthalpy level: 200 kW in and 200 kW out say how far apart the levels are, not where they
    // lie.
    auto& heater =
        n.add("Heater", {{"outlet_mode", std::string("Duty")}, {"duty_kW", duty_kW}}, "Heater");
    auto& out_pipe = n.add("Pipe", {{"pressure_drop_kPa", 0.0}}, "Supply Pipe");
    auto& cooler =
        n.add("Cooler", {{"outlet_mode", std::string("Duty")}, {"duty_kW", duty_kW}}, "Cooler");
    // With no drop in either pipe, one pressure holds at all four states, so a single P constraint
    // anywhere fixes it for the whole loop.
    auto& back_pipe = n.add("Pipe", {{"pressure_drop_kPa", 0.0}}, "Return Pipe");
    // The heater stands at both ends of the list to close the loop. The states are then 1 heater
    // to supply pipe, 2 supply pipe to cooler, 3 cooler to return pipe and 4 return pipe to
    // heater.
    n.chain({&heater, &out_pipe, &cooler, &back_pipe, &heater});
    return n;
}

// ---------------------------------------------------------------------------
// One fault each

TEST(Diagnosis, ExactlySpecifiedExamplesSayNothing) {
    for (Project p : {examples::build_t1_ideal_rankine(), examples::build_t4_regenerative_rankine(),
                      examples::build_t7_recuperated_brayton(), examples::build_t8_open_brayton(),
                      examples::build_f1_water_transfer_line(),
                      examples::build_f3_elevation_riser(), examples::make_rankine_sample()}) {
        const SolveResult r = solve_builtin(p);
        EXPECT_TRUE(r.success) << p.title;
        EXPECT_TRUE(r.diagnosis.empty()) << p.title << "\n" << joined(r.diagnosis);
        // A well-specified example must be silent in both channels, so a single warning is a
        // failure even when the solve succeeds.
        for (const SolveWarning& w : r.warnings)
            ADD_FAILURE() << p.title << ": " << w.message;
    }
}

TEST(Diagnosis, ClosedLoopPressureLevelLeftFree) {
    // An enthalpy rather than a temperature fixes the energy level: h(P, T)
    // would tie the pressure weakly to it.
    Net n = duty_loop();
    n.state(1).constraints.set("h_kJ_kg", 250.0);
    const SolveResult r = solve_builtin(n.p);
    // The free level may pass the rank as fixed by finite-difference noise;
    // the diagnosis names it either way.
    ASSERT_FALSE(r.diagnosis.empty()) << r.status;
    const std::string& first = r.diagnosis.front();
    EXPECT_NE(first.find("pressure is not fixed"), std::string::npos) << first;
    // The free pressure is shared by all four states, so the line has to list each of them and not
    // just the one it suggests fixing.
    for (int s = 1; s <= 4; ++s)
        EXPECT_TRUE(names_state(first, "State " + std::to_string(s))) << first;
    EXPECT_NE(first.find("set P at State 1"), std::string::npos) << first;
    EXPECT_LE(r.diagnosis.size(), MAX_DIAGNOSIS_LINES);

    // The line names what closes the fault: with P set the loop solves.
    n.state(1).constraints.set("P_kPa", 300.0);
    EXPECT_TRUE(solve_builtin(n.p).success);
}

TEST(Diagnosis, EnthalpyLevelNamesTheDutyModes) {
    Net n = duty_loop();
    // The mirror of the test above: one P settles the pressure all round, and since both duties
    // only set enthalpy differences, the enthalpy level is what stays free.
    n.state(3).constraints.set("P_kPa", 300.0);
    const SolveResult r = solve_builtin(n.p);
    ASSERT_FALSE(r.diagnosis.empty()) << r.status;
    const std::string& first = r.diagnosis.front();
    EXPECT_NE(first.find("enthalpy is not fixed"), std::string::npos) << first;
    EXPECT_NE(first.find("outlet temperature instead of a duty"), std::string::npos) << first;
}

TEST(Diagnosis, LoopMassFlowRemoved) {
    // A drain branch ends the loop at a Sink, so the loop's own mass flow is
    // no longer imposed and nothing else sets the flow round the loop.
    Project p = examples::build_t1_ideal_rankine();
    // Below 1 kg/s the mass balances are linear in the flows, so the
    // finite-difference Jacobian shows the free flow level exactly.
    p.loops.front().mass_flow_kg_s = 0.8;
    Component& pump = named(p, "Pump");
    Component& boiler = named(p, "Boiler");
    Connection& feed = state(p, 4);  // pump -> boiler
    // Guards the position used above: if the example's connections were reordered, the next line
    // would cut a different stream and the test would no longer describe a drain after the pump.
    ASSERT_EQ(feed.from_component, pump.id);
    p.remove_connection(feed.id);
    Component& drain_valve = p.add_component("Splitter", 0, 0, "Drain Valve");
    drain_valve.properties.set("split_fraction", 1.0);
    Component& drain = p.add_component("Sink", 0, 0, "Drain");
    p.add_connection(pump.id, 0, drain_valve.id, 0);
    p.add_connection(drain_valve.id, 0, boiler.id, 0);
    p.add_connection(drain_valve.id, 1, drain.id, 0);

    const SolveResult r = solve_builtin(p);
    ASSERT_EQ(r.status, SolveStatus::Underconstrained) << r.message;
    ASSERT_FALSE(r.diagnosis.empty());
    const std::string& first = r.diagnosis.front();
    EXPECT_NE(first.find("mass flow is not fixed"), std::string::npos) << first;
    EXPECT_NE(first.find("feed the network from a Source"), std::string::npos) << first;
}

TEST(Diagnosis, DutyHeaterWithItsTemperatureAlsoConstrained) {
    Project p = examples::build_t2_real_rankine();
    named(p, "Boiler").properties.set("outlet_mode", std::string("Duty"));
    // State 1 is the boiler's outlet, so once the boiler is in Duty mode its heat input and this
    // temperature both decide the same enthalpy.
    state(p, 1).constraints.set("T_C", 540.0);
    const SolveResult r = solve_builtin(p);
    ASSERT_EQ(r.status, SolveStatus::Overconstrained) << r.message;
    ASSERT_FALSE(r.diagnosis.empty());
    const std::string& first = r.diagnosis.front();
    // rfind with position 0 can match only at the very start, so this is a prefix check. The size
    // of the disagreement follows the prefix and is left open here; the next test checks its
    // value.
    EXPECT_EQ(
        first.rfind("The Boiler's heat input 1000 kW and the T = 540 °C constraint on State 1 "
                    "both fix State 1's enthalpy; they disagree by ",
                    0),
        0u)
        << first;
    EXPECT_NE(first.find("correct or remove the T = 540 °C constraint on State 1"),
              std::string::npos)
        << first;
}

TEST(Diagnosis, TheDisagreementIsInTheQuantitysUnits) {
    // The boiler makes 480 °C at 8 MPa; a 470 °C constraint on its outlet
    // misses that enthalpy by h(8 MPa, 480 °C) - h(8 MPa, 470 °C).
    Project p = examples::build_t1_ideal_rankine();
    state(p, 1).constraints.set("T_C", 470.0);
    const SolveResult r = solve_builtin(p);
    ASSERT_EQ(r.status, SolveStatus::Overconstrained);
    // at(0) throws on an empty diagnosis, so the test fails here instead of reading a line that
    // does not exist.
    const std::string& first = r.diagnosis.at(0);
    EXPECT_EQ(first.rfind("The Boiler's outlet temperature 480 °C and the T = 470 °C constraint on "
                          "State 1 both fix State 1's enthalpy; they disagree by ",
                          0),
              0u)
        << first;
    std::smatch m;
    // The matches in m point into the text of first, which lives in r, so r has to outlive the use
    // of m[1] below.
    ASSERT_TRUE(std::regex_search(first, m, std::regex("disagree by ([0-9.]+) kJ/kg"))) << first;
    const auto water = builtin_only()("Water");
    // Works out the expected gap apart from the solver: the enthalpy of steam at one pressure and
    // two temperatures 10 K apart. The check allows 5 per cent of it, which leaves room for
    // rounding in the printed figure.
    const double gap = water->h_pt(8000.0, 480.0) - water->h_pt(8000.0, 470.0);
    EXPECT_NEAR(std::stod(m[1]), gap, 0.05 * gap) << first;
}

TEST(Diagnosis, TwoConflictingTemperatureConstraints) {
    Net n = duty_loop();
    n.state(1).constraints.set("P_kPa", 300.0);
    n.state(1).constraints.set("T_C", 60.0);
    // The pipe has no pressure drop and no heat exchange, so both states share 300 kPa and one
    // enthalpy. They cannot be at 60 °C and 75 °C at once, and the line must name both constraints
    // because either could be the wrong one.
    n.state(2).constraints.set("T_C", 75.0);  // an adiabatic pipe lies between
    const SolveResult r = solve_builtin(n.p);
    ASSERT_EQ(r.status, SolveStatus::Overconstrained) << r.message;
    ASSERT_FALSE(r.diagnosis.empty());
    const std::string& first = r.diagnosis.front();
    EXPECT_NE(first.find("T = 60 °C constraint on State 1"), std::string::npos) << first;
    EXPECT_NE(first.find("T = 75 °C constraint on State 2"), std::string::npos) << first;
}

TEST(Diagnosis, SplitterFractionMissing) {
    Project p = examples::build_t4_regenerative_rankine();
    // Sets the property to an empty text instead of deleting it, so the solver meets a value that
    // is present but cannot be read as a number.
    named(p, "Extraction Split").properties.set("split_fraction", std::string());
    const SolveResult r = solve_builtin(p);
    // The start cannot be built without the fraction, so the solve ends there
    // with the parameter's own text; the diagnosis names where it sits.
    ASSERT_EQ(r.status, SolveStatus::SolverError) << r.message;
    EXPECT_EQ(r.message, "The value \"\" of \"split_fraction\" is not a number.");
    ASSERT_EQ(r.diagnosis.size(), 1u);
    EXPECT_EQ(r.diagnosis.front(),
              "Extraction Split: Flow fraction to outlet 1 (split_fraction) is empty — enter a "
              "number.");
}

TEST(Diagnosis, TwoConsistentRedundantConstraintsCanBeDropped) {
    Project p = examples::build_t1_ideal_rankine();
    state(p, 1).constraints.set("P_kPa", 8000.0);
    // Both values equal what the boiler already produces, so the added equations agree with the
    // rest and the solve still succeeds.
    state(p, 1).constraints.set("T_C", 480.0);
    const SolveResult r = solve_builtin(p);
    ASSERT_TRUE(r.success) << r.message;
    // The count is 3 although the test adds two constraints: the closed cycle has one redundant
    // equation of its own. The diagnosis lists only the two that can be dropped, which is why it
    // has two lines.
    EXPECT_EQ(r.message, "Solved with 3 consistent redundant constraint(s).");
    ASSERT_EQ(r.diagnosis.size(), 2u) << joined(r.diagnosis);
    EXPECT_EQ(r.diagnosis[0],
              "The P = 8000 kPa constraint on State 1 repeats what the Boiler's pressure drop 0 "
              "kPa already fixes; it could be dropped.");
    EXPECT_EQ(r.diagnosis[1],
              "The T = 480 °C constraint on State 1 repeats what the Boiler's outlet temperature "
              "480 °C already fixes; it could be dropped.");
}

// ---------------------------------------------------------------------------
// Seeded random variants: one conflicting constraint added to a worked
// example, or one of the two level-fixing constraints of a duty loop removed.
// The first line should name the culprit's state and quantity.

struct Variant {
    // Each variant owns its project, moved in once the fault has been made, so later variants
    // cannot alter it.
    Project project;
    std::string state;
    std::string words;  // what the first line must say about the culprit
};

TEST(Diagnosis, RandomVariantsNameTheCulpritFirst) {
    // The fixed seed makes runs repeatable with a given standard library; the distributions may
    // give other values under another one. All draws share this generator, so adding or removing a
    // draw changes every variant after it.
    std::mt19937 rng(20261215);
    auto uniform = [&](double a, double b) { return std::uniform_real_distribution<>(a, b)(rng); };
    // Gives an index from 0 to n - 1. n must be at least 1, because n - 1 would wrap round at 0.
    // pick(2) serves as a coin toss.
    auto pick = [&](std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
    };

    std::vector<Project> bases = {
        examples::build_t1_ideal_rankine(),       examples::build_t2_real_rankine(),
        examples::build_t3_reheat_rankine(),      examples::build_t4_regenerative_rankine(),
        examples::build_t7_recuperated_brayton(), examples::build_t8_open_brayton(),
        examples::build_f1_water_transfer_line(), examples::build_f3_elevation_riser()};
    // Holds the solution of each base at the same index as in bases, so a conflicting value can be
    // placed a known distance from the true one.
    std::vector<SolveResult> solved;
    for (const Project& b : bases)
        solved.push_back(solve_builtin(b));

    std::vector<Variant> variants;
    while (variants.size() < 40) {
        const std::size_t b = pick(bases.size());
        // Works on a copy, because the same base can be drawn again and must still match its
        // stored solution.
        Project p = bases[b].clone();
        const int s = static_cast<int>(pick(p.connections.size())) + 1;
        Connection& c = state(p, s);
        // The id is taken from the base project, since that is what was solved; the copy only has
        // to keep the same order of connections.
        const StateResult& st = *solved[b].states.get(state(bases[b], s).id);
        const double sign = pick(2) ? 1.0 : -1.0;
        const bool open = std::any_of(p.components.begin(), p.components.end(),
                                      [](const Component& k) { return k.kind == "Source"; });
        std::vector<std::string> keys = {"P_kPa", "h_kJ_kg"};
        if (!st.x)
            keys.push_back("T_C");  // in the dome T does not pin the enthalpy
        // A mass flow constraint is a candidate only in networks with a Source. Closed ones choose
        // from pressure, enthalpy and, outside the dome, temperature.
        if (open)
            keys.push_back("mdot_kg_s");
        const std::string key = keys[pick(keys.size())];
        std::string words;
        if (key == "P_kPa") {
            // Pressure is shifted by a share of its value, so the clash is clear at any level and
            // the result stays positive: 8000 kPa moved down by 0.1 gives 7200 kPa.
            c.constraints.set(key, st.P_kPa * (1.0 + sign * uniform(0.05, 0.3)));
            words = "P = ";
        } else if (key == "h_kJ_kg") {
            // Enthalpy is shifted by a fixed amount, not a share, because its zero is a matter of
            // convention and a share of a value near zero would hardly conflict. The same holds
            // for the Celsius temperature below.
            c.constraints.set(key, st.h_kJ_kg + sign * uniform(20.0, 150.0));
            words = "h = ";
        } else if (key == "T_C") {
            c.constraints.set(key, st.T_C + sign * uniform(5.0, 30.0));
            words = "T = ";
        } else {
            c.constraints.set(key, st.mdot_kg_s * (1.0 + sign * uniform(0.05, 0.3)));
            words = "ṁ = ";
        }
        variants.push_back({std::move(p), c.name, words});
    }
    while (variants.size() < 60) {
        Net n = duty_loop(uniform(50.0, 400.0));
        // Up to two more pipes in the loop, each with its own drop.
        const int extra = static_cast<int>(pick(3));
        for (int k = 0; k < extra; ++k) {
            Connection& last = n.state(static_cast<int>(n.p.connections.size()));
            // Copies the two ids before the connection is removed, since last refers to it and
            // must not be used afterwards.
            const std::string from = last.from_component, to = last.to_component;
            n.p.remove_connection(last.id);
            // The new pipe goes into the gap just cut, so each pass takes away one connection and
            // adds two: the loop grows from 4 states to 5 or 6 and stays closed.
            Component& pipe = n.add("Pipe", {{"pressure_drop_kPa", 0.0}});
            n.p.add_connection(from, 0, pipe.id, 0);
            n.p.add_connection(pipe.id, 0, to, 0);
        }
        const int count = static_cast<int>(n.p.connections.size());
        const int p_state = static_cast<int>(pick(static_cast<std::size_t>(count))) + 1;
        const int t_state = static_cast<int>(pick(static_cast<std::size_t>(count))) + 1;
        const bool drop_pressure = pick(2) == 1;
        // Sets the one constraint that remains instead of setting both and taking one away. With
        // drop_pressure true, only the enthalpy level is fixed and the pressure is the missing
        // quantity.
        if (!drop_pressure)
            n.state(p_state).constraints.set("P_kPa", uniform(200.0, 1000.0));
        else
            n.state(t_state).constraints.set("h_kJ_kg", uniform(100.0, 350.0));
        // The culprit is the state where the missing constraint would have been. The free level is
        // shared round the loop, so a good first line lists that state whichever one was drawn.
        const int culprit = drop_pressure ? p_state : t_state;
        // Takes the name while the network is still in n, because the next statement moves the
        // project out of it.
        const std::string culprit_name = n.state(culprit).name;
        variants.push_back({std::move(n.p), culprit_name,
                            drop_pressure ? "pressure is not fixed" : "enthalpy is not fixed"});
    }

    int named_first = 0;
    for (const Variant& v : variants) {
        const SolveResult r = solve_builtin(v.project);
        // A hit needs both the state and the quantity in the first line. The empty check has to
        // come first, as front() is not allowed on an empty list.
        const bool hit = !r.diagnosis.empty() && names_state(r.diagnosis.front(), v.state) &&
                         r.diagnosis.front().find(v.words) != std::string::npos;
        if (hit)
            ++named_first;
        else
            std::cout << "missed: " << v.project.title << " | " << v.state << " " << v.words
                      << " | " << r.status << "\n"
                      << joined(r.diagnosis);
    }
    std::cout << "first diagnosis line names the culprit in " << named_first << " of "
              << variants.size() << " variants\n";
    // Stores the count in the test report, so a slow decline can be seen while the threshold below
    // still passes.
    RecordProperty("culprit_named_first", named_first);
    // Asks for at least nine in ten, in whole numbers to avoid rounding: with 60 variants, 54 hits
    // give 540 against 540 and pass, while 53 give 530 and fail.
    EXPECT_GE(named_first * 10, static_cast<int>(variants.size()) * 9);
}

// ---------------------------------------------------------------------------
// Warnings

const SolveWarning* warning_for(const SolveResult& r, const std::string& key) {
    // Returns a pointer to the first warning with this key, valid as long as r lives, or null when
    // there is none.
    for (const SolveWarning& w : r.warnings)
        if (w.key == key)
            return &w;
    return nullptr;
}

TEST(Warnings, ClampedIgnoredAndFlooredInputs) {
    struct Case {
        Project project;
        std::string component, key;
        double given;
        // Empty when the input is ignored altogether, as with an outlet temperature in Duty mode;
        // otherwise the limit that took the place of the given value.
        std::optional<double> used;
        std::string message;
    };
    Project eta = examples::build_t2_real_rankine();
    named(eta, "Turbine").properties.set("eta_isentropic", 1.5);
    Project pressure = examples::build_t2_real_rankine();
    named(pressure, "Turbine").properties.set("P_out_kPa", -800.0);
    Project diameter = examples::build_f2_laminar_line();
    named(diameter, "Capillary Line").properties.set("diameter_m", 0.0);
    Project duty = examples::build_t8_open_brayton();
    named(duty, "Combustor").properties.set("T_out_C", 900.0);
    Case cases[] = {
        {std::move(eta), "Turbine", "eta_isentropic", 1.5, 1.0,
         "Turbine: Isentropic efficiency 1.5 is outside 0.0001 to 1; 1 was used."},
        {std::move(pressure), "Turbine", "P_out_kPa", -800.0, 0.05,
         "Turbine: Outlet pressure -800 kPa is below 0.05 kPa; 0.05 kPa was used."},
        {std::move(diameter), "Capillary Line", "diameter_m", 0.0, 1e-05,
         "Capillary Line: Inside diameter 0 m is below 1.0000e-05 m; 1.0000e-05 m was used."},
        {std::move(duty), "Combustor", "T_out_C", 900.0, std::nullopt,
         "Combustor: Outlet temperature 900 °C is ignored in Duty mode."},
    };
    for (const Case& c : cases) {
        const SolveResult r = solve_builtin(c.project);
        // Exactly one warning is required, so a clamp may not set off a second message. It is an
        // ASSERT because front() below needs an element.
        ASSERT_EQ(r.warnings.size(), 1u) << c.message;
        const SolveWarning& w = r.warnings.front();
        EXPECT_EQ(w.component, c.component);
        EXPECT_EQ(w.key, c.key);
        // Compared exactly: the warning must carry the input as the user gave it, not the value
        // after clamping.
        EXPECT_EQ(w.given, c.given);
        EXPECT_EQ(w.used, c.used);
        EXPECT_EQ(w.message, c.message);
        // Compares addresses, so the lookup by key must find this very warning and not merely an
        // equal one.
        EXPECT_EQ(warning_for(r, c.key), &w);
    }
}

TEST(Warnings, ASolveWithClampedInputsStillReportsItsStatus) {
    Project p = examples::build_t2_real_rankine();
    named(p, "Turbine").properties.set("eta_isentropic", 1.5);
    const SolveResult r = solve_builtin(p);
    EXPECT_TRUE(r.success);  // the clamped value solves; the warning says so
    EXPECT_EQ(r.status, SolveStatus::FullyConstrained);
    ASSERT_EQ(r.warnings.size(), 1u);
}

TEST(Warnings, MultiLoopWarningsCarryTheLoopName) {
    Project p = examples::build_t1_ideal_rankine();
    named(p, "Turbine").properties.set("eta_isentropic", 1.2);
    // The second loop is there to make the project a multi-loop one, which is what brings the loop
    // name into the message. A Source joined straight to a Sink is enough for that.
    const Loop& second = p.add_loop("Air Loop", "Air", 1.0);
    const Component& src = p.add_component("Source", 0, 0, "Intake", second.id);
    const Component& sink = p.add_component("Sink", 0, 0, "Exhaust", second.id);
    p.add_connection(src.id, 0, sink.id, 0);
    const SolveResult r = solve_builtin(p);
    // Only the warning counts here; the solve's message is printed on failure but its status is
    // not checked.
    ASSERT_EQ(r.warnings.size(), 1u) << r.message;
    EXPECT_EQ(r.warnings.front().message.rfind("Loop 1: Turbine: Isentropic efficiency 1.2", 0), 0u)
        << r.warnings.front().message;
}

}  // namespace
}  // namespace orvane
