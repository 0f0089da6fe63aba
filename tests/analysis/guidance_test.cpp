/*
 * Pins how assess_setup turns a project and an optional solve result into a level, a headline, a
 * checklist, next steps and warnings. Projects are built in memory and most results are filled in
 * by hand, so the verdicts are checked without running the solver; just the last test solves an
 * example and compares the advice with analyse_exergy. The checks go from layouts with no result,
 * through failed results, to solved ones that carry warnings. Many texts are compared whole, so a
 * change of wording in the guidance has to be made here too.
 */
#include "analysis/guidance.h"

#include <gtest/gtest.h>

#include <cmath>

#include "analysis/exergy.h"
#include "common/number_format.h"
#include "domain/examples.h"
#include "solver/solve.h"

namespace orvane {
namespace {

using Strings = std::vector<std::string>;

// Reduces the checklist to its flags in display order, so that one comparison covers equipment,
// connections, knowns and the solve.
std::vector<bool> done_flags(const SetupGuidance& g) {
    std::vector<bool> out;
    for (const auto& item : g.checklist)
        out.push_back(item.done);
    return out;
}

// Boiler -> turbine -> condenser -> pump -> boiler, all four streams drawn.
Project closed_loop() {
    Project p;
    std::vector<std::string> ids;
    for (const char* kind : {"Boiler", "Turbine", "Condenser", "Pump"})
        ids.push_back(p.add_component(kind, 0, 0).id);
    // The modulo closes the ring: i = 3 joins ids[3], the pump, back to ids[0], the boiler.
    for (int i = 0; i < 4; ++i)
        p.add_connection(ids[i], 0, ids[(i + 1) % 4], 0);
    return p;
}

// Fills in a result without a solver run. success is not touched and keeps its default. The
// unknown count and the rank matter for the underconstrained texts, which are built from their
// difference.
SolveResult failed(SolveStatus status, int unknowns = 0, int rank = 0,
                   std::vector<std::string> issues = {}, std::string message = {}) {
    SolveResult r;
    r.status = status;
    r.unknown_count = unknowns;
    r.jacobian_rank = rank;
    r.issues = std::move(issues);
    r.message = std::move(message);
    return r;
}

TEST(Guidance, ChecklistLabelsAndHintsAreFixed) {
    // The order of the entries matters as much as the wording, because the other tests read entry
    // 2 as the knowns and entry 3 as the solve by index.
    const SetupGuidance g = assess_setup(Project());
    ASSERT_EQ(g.checklist.size(), 4u);
    EXPECT_EQ(g.checklist[0].label, "Add your equipment");
    EXPECT_EQ(g.checklist[1].label, "Connect every port");
    EXPECT_EQ(g.checklist[2].label, "Tell it what you know");
    EXPECT_EQ(g.checklist[3].label, "Solves cleanly");
    EXPECT_EQ(g.checklist[3].hint,
              "Click \u201cCheck my setup\u201d to test whether everything is defined.");
}

// A decorative component does not count as equipment: a project that holds just a Smiley Face gets
// the same verdict as one with nothing in it.
TEST(Guidance, EmptyAndDecorativeOnlyProjects) {
    Project decorated;
    decorated.add_component("Smiley Face", 0, 0);
    // nullptr stands for the project without components; the loop puts a fresh Project() in its
    // place.
    const Project* cases[] = {nullptr, &decorated};
    for (const Project* p : cases) {
        const SetupGuidance g = p ? assess_setup(*p) : assess_setup(Project());
        EXPECT_EQ(g.level, "empty");
        EXPECT_EQ(g.headline, "Start by adding your equipment");
        // No flag is set before there is real equipment, not even the one for the knowns.
        EXPECT_EQ(done_flags(g), (std::vector<bool>{false, false, false, false}));
        EXPECT_EQ(g.next_steps.size(), 2u);
        EXPECT_EQ(
            g.next_steps[0],
            "Open an example (File \u203a Open Example) to see a finished model you can change "
            "the numbers in.");
    }
}

// No solve result is passed at any stage, so the fourth flag stays false however complete the
// layout is.
TEST(Guidance, LayoutStages) {
    // Source -> pipe with the pipe's outlet open: one open port, the source is a known.
    Project open;
    auto& src = open.add_component("Source", 0, 0);
    auto& pipe = open.add_component("Pipe", 0, 0);
    open.add_connection(src.id, 0, pipe.id, 0);
    SetupGuidance g = assess_setup(open);
    EXPECT_EQ(g.level, "building");
    EXPECT_EQ(g.headline, "Connect the 1 open port(s)");
    // The flags do not wait for each other: the knowns are already ticked by the source while the
    // connections are still open.
    EXPECT_EQ(done_flags(g), (std::vector<bool>{true, false, true, false}));

    // A complete loop without a result: the machines' outlet pressures, the
    // boiler's outlet temperature and the loop's mass flow are knowns.
    Project loop = closed_loop();
    g = assess_setup(loop);
    EXPECT_EQ(g.level, "building");
    EXPECT_EQ(g.headline, "Ready to check \u2014 tell it what you know");
    EXPECT_EQ(done_flags(g), (std::vector<bool>{true, true, true, false}));
    EXPECT_EQ(g.next_steps,
              (Strings{"Click \u201cCheck my setup\u201d to see exactly what is still needed."}));

    // A ring of pipes whose flow the network sets knows nothing yet.
    Project ring;
    const std::string a = ring.add_component("Pipe", 0, 0).id;
    const std::string b = ring.add_component("Pipe", 0, 0).id;
    ring.add_connection(a, 0, b, 0);
    ring.add_connection(b, 0, a, 0);
    // A mass flow given on the loop would count as a known. Leaving the flow to the network takes
    // that away, which is what lets the third flag be false here.
    ring.loops.front().mass_flow_solved = true;
    g = assess_setup(ring);
    EXPECT_EQ(done_flags(g), (std::vector<bool>{true, true, false, false}));
    EXPECT_EQ(g.next_steps.size(), 2u);

    // One constrained stream (two constraints count once) leaves one next step.
    auto& s = ring.connections.front();
    // s refers into ring, so the next assess_setup sees both constraints. The flag tells that
    // something is known, not that enough is known to solve: pressure and temperature on a single
    // stream already set it.
    s.constraints.set("P_kPa", 100.0);
    s.constraints.set("T_C", 20.0);
    g = assess_setup(ring);
    EXPECT_EQ(g.next_steps,
              (Strings{"Click \u201cCheck my setup\u201d to see exactly what is still needed."}));
    EXPECT_TRUE(g.checklist[2].done);
}

// The project is the same closed loop for each result, so differences between the verdicts come
// from the result alone.
TEST(Guidance, SolverVerdicts) {
    const Project loop = closed_loop();
    struct Case {
        SolveResult result;
        const char* level;
        const char* headline;
        // Expected number of next steps. Their wording is checked after the table, for selected
        // results.
        std::size_t steps;
    };
    // A success without warnings is what earns "ready"; later tests show the same kind of result
    // held at "needs_info" once it carries a warning.
    SolveResult ok;
    ok.success = true;
    ok.status = SolveStatus::FullyConstrained;
    // Seven issues against five expected steps show that the list is cut. With "issue 5" as the
    // last step, it is the first five that are kept.
    std::vector<std::string> seven;
    for (int i = 1; i <= 7; ++i)
        seven.push_back("issue " + std::to_string(i));
    // The number of missing values is the unknown count minus the rank: 12 - 10 gives 2. For 12 -
    // 12 the difference is 0, yet the headline still asks for 1, so the count has a floor of one.
    const Case cases[] = {
        {ok, "ready", "Your setup is complete", 1},
        {failed(SolveStatus::Underconstrained, 12, 10), "needs_info",
         "The solver needs about 2 more known value(s)", 3},
        {failed(SolveStatus::Underconstrained, 12, 12), "needs_info",
         "The solver needs about 1 more known value(s)", 3},
        {failed(SolveStatus::Overconstrained), "conflict", "Two of your settings disagree", 2},
        {failed(SolveStatus::IncompleteTopology, 0, 0, seven), "building",
         "Finish the layout first", 5},
        {failed(SolveStatus::IncompleteTopology), "building", "Finish the layout first", 1},
        {failed(SolveStatus::SolverError, 0, 0, {"boom"}, "It broke."), "needs_info",
         "The solve did not complete", 1},
    };
    for (const auto& c : cases) {
        const SetupGuidance g = assess_setup(loop, &c.result);
        // Some rows share a status, so the printed status narrows a failure down to those rows and
        // not always to a single one.
        EXPECT_EQ(g.level, c.level) << c.result.status;
        EXPECT_EQ(g.headline, c.headline) << c.result.status;
        EXPECT_EQ(g.next_steps.size(), c.steps) << c.result.status;
        EXPECT_EQ(g.checklist.size(), 4u);
        // The last checklist entry follows success alone, whatever the status or the level.
        EXPECT_EQ(g.checklist[3].done, c.result.success);
    }
    const SolveResult topo = failed(SolveStatus::IncompleteTopology, 0, 0, seven);
    EXPECT_EQ(assess_setup(loop, &topo).next_steps.back(), "issue 5");
    // Without any issue to list there would be no advice at all, so one fixed sentence takes the
    // place of the list.
    const SolveResult empty_topo = failed(SolveStatus::IncompleteTopology);
    EXPECT_EQ(assess_setup(loop, &empty_topo).next_steps,
              (Strings{"Finish connecting every component before solving."}));
    // Neither a message nor an issue is given, so the detail and the next step both fall back to
    // fixed texts.
    const SolveResult quiet = failed(SolveStatus::SolverError);
    const SetupGuidance g = assess_setup(loop, &quiet);
    EXPECT_EQ(g.detail, "The solve did not complete.");
    EXPECT_EQ(g.next_steps, (Strings{"Review the Results tab for details."}));
    // A message from the solver takes the place of the fallback detail.
    const SolveResult loud = failed(SolveStatus::SolverError, 0, 0, {}, "It broke.");
    EXPECT_EQ(assess_setup(loop, &loud).detail, "It broke.");
    // 14 - 11 = 3 has to appear twice in the detail, once for what is open and once for what to
    // define.
    const SolveResult under = failed(SolveStatus::Underconstrained, 14, 11);
    EXPECT_EQ(assess_setup(loop, &under).detail,
              "You have built a valid model, but it still has 3 thing(s) it cannot pin down on its "
              "own. Define 3 more value(s) you know and it can solve for the rest.");
}

TEST(Guidance, WhatTheComponentsFixCountsAsKnown) {
    // The Rankine sample has no Source and no stream constraint, yet its
    // pump, turbine, boiler and loop fix enough to solve.
    const Project sample = examples::make_rankine_sample();
    SetupGuidance g = assess_setup(sample);
    EXPECT_EQ(done_flags(g), (std::vector<bool>{true, true, true, false}));
    // The advice has to agree with the checklist: once the knowns are ticked, no step may ask for
    // a first one. Searching for part of the sentence keeps the check independent of how the step
    // goes on.
    for (const std::string& step : g.next_steps)
        EXPECT_EQ(step.find("Give the solver at least one known"), std::string::npos);
    SolveResult ok;
    ok.success = true;
    g = assess_setup(sample, &ok);
    EXPECT_EQ(g.level, "ready");
    EXPECT_EQ(done_flags(g), (std::vector<bool>{true, true, true, true}));
    // A model that solves never shows the knowns unchecked.
    const Project ring = [] {
        // The same ring as in LayoutStages, where the third flag is false without a result. Here
        // the successful result is what ticks it. The lambda lets the finished project be const.
        Project p;
        const std::string a = p.add_component("Pipe", 0, 0).id;
        const std::string b = p.add_component("Pipe", 0, 0).id;
        p.add_connection(a, 0, b, 0);
        p.add_connection(b, 0, a, 0);
        p.loops.front().mass_flow_solved = true;
        return p;
    }();
    EXPECT_TRUE(assess_setup(ring, &ok).checklist[2].done);
}

// The solver ran with 1.0 in place of the 1.5 that was entered, so the answer belongs to another
// input than the user's. The level therefore drops to "needs_info", while the last checklist entry
// stays ticked because the solve itself succeeded.
TEST(Guidance, ASolveThatClampedAnInputIsNotComplete) {
    SolveResult r;
    r.success = true;
    r.status = SolveStatus::FullyConstrained;
    r.warnings.push_back({.component = "Turbine",
                          .field = "Isentropic efficiency",
                          .key = "eta_isentropic",
                          .given = 1.5,
                          .used = 1.0,
                          .message = "Turbine: Isentropic efficiency 1.5 is outside 0.0001 to 1; "
                                     "1 was used."});
    const SetupGuidance g = assess_setup(closed_loop(), &r);
    EXPECT_EQ(g.level, "needs_info");
    EXPECT_EQ(g.headline, "Solved, with 1 warning(s)");
    // Guidance carries the message text of a warning unchanged, not its fields.
    EXPECT_EQ(g.warnings, std::vector<std::string>{r.warnings.front().message});
    EXPECT_TRUE(g.checklist[3].done);
}

// The diagnosis names the exact state to fix, so it has to stand ahead of the general steps.
// Requiring at least two steps makes sure that it is added to them and does not replace them.
TEST(Guidance, TheSolversDiagnosisComesFirstAndWarningsAreCarried) {
    const Project loop = closed_loop();
    for (const SolveStatus status : {SolveStatus::Underconstrained, SolveStatus::Overconstrained}) {
        SolveResult r = failed(status, 12, 11);
        r.diagnosis = {"State 1: pressure is not fixed — set P at State 1"};
        r.warnings.push_back({.component = "Pump",
                              .field = "Isentropic efficiency",
                              .key = "eta_isentropic",
                              .given = 1.5,
                              .used = 1.0,
                              .message = "Pump: Isentropic efficiency 1.5 is outside 0.0001 to 1; "
                                         "1 was used."});
        const SetupGuidance g = assess_setup(loop, &r);
        ASSERT_GE(g.next_steps.size(), 2u) << status;
        EXPECT_EQ(g.next_steps.front(), r.diagnosis.front()) << status;
        EXPECT_EQ(g.warnings, std::vector<std::string>{r.warnings.front().message});
    }
}

TEST(Guidance, TemperatureCrossesLeadTheWarningsWhateverTheSolversOrder) {
    const Project loop = closed_loop();
    // An input warning of the same exchanger and key, ahead of the cross: only
    // the flag tells them apart.
    const SolveWarning ignored{.component = "HX",
                               .field = "Minimum temperature difference",
                               .key = "min_dT_K",
                               .given = 5.0,
                               .message = "HX: Minimum temperature difference 5 K is ignored."};
    const SolveWarning cross{.component = "HX",
                             .field = "Minimum temperature difference",
                             .key = "min_dT_K",
                             .given = -12.0,
                             .message = "HX: temperature cross.",
                             .temperature_cross = true};
    SolveResult solved;
    solved.success = true;
    solved.status = SolveStatus::FullyConstrained;
    // The cross is put second here, so finding it first in the guidance proves a reordering and
    // not just a copy.
    solved.warnings = {ignored, cross};
    const SetupGuidance g = assess_setup(loop, &solved);
    EXPECT_EQ(g.warnings, (Strings{cross.message, ignored.message}));
    EXPECT_EQ(g.temperature_crosses, 1u);
    // Solved, but not physical: not "ready".
    EXPECT_EQ(g.level, "needs_info");
    // The cross takes the headline ahead of the plain count, which would have read 2 warnings for
    // this result.
    EXPECT_EQ(g.headline, "Solved, but an exchanger's temperatures cross");

    // A failed solve keeps its own verdict; the cross still leads.
    SolveResult under = failed(SolveStatus::Underconstrained, 12, 11);
    under.warnings = {ignored, cross};
    const SetupGuidance f = assess_setup(loop, &under);
    // 12 - 11 = 1 missing value: the headline is the one an underconstrained result gets without
    // warnings.
    EXPECT_EQ(f.headline, "The solver needs about 1 more known value(s)");
    EXPECT_EQ(f.warnings, (Strings{cross.message, ignored.message}));
    EXPECT_EQ(f.temperature_crosses, 1u);

    // Without a cross no warning counts as one, but the verdict stays open.
    solved.warnings = {ignored};
    // solved still has its success and status from above and just the list was replaced, so the
    // changed headline comes from the missing cross.
    const SetupGuidance r = assess_setup(loop, &solved);
    EXPECT_EQ(r.level, "needs_info");
    EXPECT_EQ(r.headline, "Solved, with 1 warning(s)");
    EXPECT_EQ(r.temperature_crosses, 0u);
    EXPECT_EQ(r.warnings, Strings{ignored.message});
}

}  // namespace
}  // namespace orvane

namespace orvane {
namespace {

// After a good solve the last step names the component that destroys the most
// exergy, with its figures as the exergy analysis gives them.
TEST(Guidance, ASolvedCycleNamesItsLargestExergyDestroyer) {
    // An id added here must solve, have an exergy analysis and end at the ready level; the
    // assertions stop the test otherwise.
    for (const char* id : {"T3"}) {
        const Project project = examples::find_example(id)->build();
        const SolveResult result = solve_project(project);
        ASSERT_TRUE(result.success) << id;
        const ExergyAnalysis exergy = analyse_exergy(project, result);
        ASSERT_TRUE(exergy.available) << id;
        // front() needs at least one component in the analysis. The strict comparison below keeps
        // the earlier component when two destroy the same amount.
        const ExergyComponent* largest = &exergy.components.front();
        for (const ExergyComponent& c : exergy.components)
            if (c.destruction_kW > largest->destruction_kW)
                largest = &c;
        const SetupGuidance g = assess_setup(project, &result);
        ASSERT_EQ(g.level, LEVEL_READY) << id;
        // Both figures are rounded to whole numbers, and the share is taken from the unrounded
        // destruction over the plant's total. With 123.4 kW out of 200 kW they would be 123 and,
        // from 61.7, 62.
        EXPECT_EQ(g.next_steps.back(),
                  "The " + largest->name + " destroys the most exergy (" +
                      clean_number(std::round(largest->destruction_kW)) + " kW, " +
                      clean_number(std::round(100.0 * largest->destruction_kW /
                                              exergy.plant.destruction_kW)) +
                      " % of the total) - look there first to improve the cycle.")
            << id;
    }
}

}  // namespace
}  // namespace orvane
