// orvane-cli solve: the readable report, the JSON object and exit statuses.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "cli_runner.h"
#include "common/json.h"
#include "domain/examples.h"
#include "domain/model.h"

namespace fs = std::filesystem;

namespace orvane {
namespace {

// Without CoolProp, so that the built-in models give the same figures here and elsewhere.
const std::string NO_COOLPROP = "ORVANE_COOLPROP_LIBRARY=/nonexistent/libCoolProp.so";

// Gives each test a folder named after the test itself, so tests of this suite do not see each
// other's files.
class SolveCliTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("orvane_solve_cli_" +
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Clears what an interrupted earlier run may have left, since TearDown does not run when
        // the process is killed.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string path(const char* name) const { return (dir_ / name).string(); }
    fs::path dir_;
};

// The lines are matched with their exact column spacing but searched for one by one, so their
// order in the report is not checked. The figures agree with each other: 13 equations for 12
// unknowns at rank 12 leave the one redundant constraint that the message counts.
TEST_F(SolveCliTest, ReportOfTheRankineSample) {
    const CliResult r = run_cli({"solve", "--example", "RANKINE_SAMPLE"}, NO_COOLPROP);
    EXPECT_EQ(r.status, 0) << r.err;
    for (const char* line :
         {"Status: Fully constrained\n",
          "Message: Solved with 1 consistent redundant constraint(s).\n",
          "Unknowns / equations: 12 / 13\n", "Jacobian rank: 12\n",
          "State    P [kPa]  T [deg C]  h [kJ/kg]  s [kJ/kg-K]  x        m-dot [kg/s]  Phase\n",
          "State 2  10       45.8056    1858.97    5.8761       0.68972  1             two-phase\n",
          "Idealized Rankine Cycle - Water\n", "  Heat Input [kW]: 2545.55\n",
          "  Thermal Efficiency: 0.345043\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    // A solve that succeeds without remarks leaves out the notes heading altogether, instead of
    // printing it above an empty list.
    EXPECT_EQ(r.out.find("Solver notes"), std::string::npos);
}

// The key order is part of the contract, so a new result field needs a deliberate place in this
// list as well as in the writer.
TEST_F(SolveCliTest, JsonHoldsTheResultFieldsInOrder) {
    const CliResult r = run_cli({"solve", "--example", "T8", "--json"}, NO_COOLPROP);
    ASSERT_EQ(r.status, 0) << r.err;
    const JsonValue doc = parse_json(r.out);
    ASSERT_TRUE(doc.is_object());
    std::vector<std::string> keys;
    for (const auto& [k, v] : doc.as_object())
        keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"success",
                                              "status",
                                              "message",
                                              "backend_name",
                                              "backend_note",
                                              "unknown_count",
                                              "equation_count",
                                              "jacobian_rank",
                                              "residual_rms",
                                              "states",
                                              "components",
                                              "summary",
                                              "loop_summaries",
                                              "issues",
                                              "residual_evaluations",
                                              "jacobian_evaluations",
                                              "solve_ms",
                                              "diagnosis",
                                              "warnings",
                                              "exergy"}));
    const JsonObject& o = doc.as_object();
    EXPECT_EQ(o.get("status")->as_string(), "Fully constrained");
    EXPECT_EQ(o.get("unknown_count")->as_double(), 12.0);
    const JsonArray& states = o.get("states")->as_array();
    // ASSERT stops the test here, because the lines below index into the array and would read past
    // its end if states were missing.
    ASSERT_EQ(states.size(), 4u);
    EXPECT_EQ(states[0].as_object().size(), 14u);
    // Quality does not apply to this state, and the field is null rather than left out, so the
    // count of 14 fields above still holds.
    EXPECT_TRUE(states[0].as_object().get("x")->is_null());
    EXPECT_NEAR(states[2].as_object().get("T_C")->as_double(), 817.472714, 1e-5);
    const JsonArray& comps = o.get("components")->as_array();
    ASSERT_EQ(comps.size(), 5u);
    EXPECT_EQ(comps[2].as_object().get("name")->as_string(), "Combustor");
    // A figure that a component does not have is null in the same way.
    EXPECT_TRUE(comps[0].as_object().get("reynolds")->is_null());
    EXPECT_NEAR(o.get("summary")->as_object().get("thermal_efficiency")->as_double(), 0.280574,
                1e-6);
    EXPECT_TRUE(o.get("loop_summaries")->as_object().contains("Loop 1"));
    // Work counts and timings vary with the solver and the machine, so only their sign is checked.
    // Zero milliseconds is accepted for a very quick solve.
    EXPECT_GT(o.get("residual_evaluations")->as_double(), 0.0);
    EXPECT_GE(o.get("solve_ms")->as_double(), 0.0);
}

// An undefined efficiency does not make the solve a failure: the exit status stays 0 and only that
// one figure is null.
TEST_F(SolveCliTest, NonFiniteNumbersAreNullInJson) {
    // An open pipe run: no heat input, so the efficiency is NaN.
    const CliResult r = run_cli({"solve", "--example", "F2", "--json"}, NO_COOLPROP);
    ASSERT_EQ(r.status, 0) << r.err;
    const JsonValue doc = parse_json(r.out);
    const JsonObject& o = doc.as_object();
    EXPECT_TRUE(o.get("summary")->as_object().get("thermal_efficiency")->is_null());
    // The raw text is searched as well, which catches a bare NaN in any field and not just in the
    // one read above.
    EXPECT_EQ(r.out.find("NaN"), std::string::npos);
}

// Covers two ways to fail with status 1: a fluid that has no model, and a model with too few
// equations. Both still print a full report on stdout, unlike the usage errors, which exit with 2.
TEST_F(SolveCliTest, FailedSolvesExitWithOne) {
    // The refrigeration sample needs CoolProp.
    const CliResult fluid =
        run_cli({"solve", "--example", "REFRIGERATION_SAMPLE", "--json"}, NO_COOLPROP);
    EXPECT_EQ(fluid.status, 1);
    const JsonValue doc = parse_json(fluid.out);
    const JsonObject& o = doc.as_object();
    EXPECT_EQ(o.get("status")->as_string(), "Solver error");
    EXPECT_EQ(o.get("message")->as_string().rfind(
                  "Unrecognized fluid 'R134a'. Without CoolProp installed", 0),
              0u);
    // The solver never reached a residual to report, and null says so where a zero would look like
    // a perfect solution.
    EXPECT_TRUE(o.get("residual_rms")->is_null());
    ASSERT_EQ(o.get("issues")->as_array().size(), 1u);

    // An underconstrained loop of two pipes, from a file.
    Project p;
    // Two pipes joined in a ring with no pressure drop. Nothing in the model fixes a pressure or a
    // temperature level, so the equations cannot settle the state.
    auto& a = p.add_component("Pipe", 0, 0);
    auto& b = p.add_component("Pipe", 0, 0);
    a.properties.set("pressure_drop_kPa", 0.0);
    b.properties.set("pressure_drop_kPa", 0.0);
    p.add_connection(a.id, 0, b.id, 0);
    p.add_connection(b.id, 0, a.id, 0);
    p.save(path("pipes.orvane"));
    const CliResult under = run_cli({"solve", path("pipes.orvane")}, NO_COOLPROP);
    EXPECT_EQ(under.status, 1);
    EXPECT_NE(under.out.find("Status: Underconstrained\n"), std::string::npos) << under.out;
    // The shortfall is given as a number, here 2, so that the user knows how many more values to
    // supply.
    EXPECT_NE(under.out.find("Solver notes\n- The model has 2 unresolved degree(s) of freedom."),
              std::string::npos)
        << under.out;
}

// These requests are turned down before any solving, and each must name its reason on stderr.
TEST_F(SolveCliTest, UsageAndUnreadableFilesExitWithTwo) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the command opens the file.
    std::ofstream(path("junk.orvane")) << "not json";
    struct Row {
        std::vector<std::string> args;
        const char* says;
    };
    // The files a.orvane, b.orvane and x.orvane are never created. Their rows expect a complaint
    // about the arguments, so the arguments have to be checked before a file is opened.
    const Row rows[] = {
        {{"solve"}, "solve needs a project file or --example ID."},
        {{"solve", "--example"}, "--example needs an example id."},
        {{"solve", "--example", "T99"}, "There is no example with the id 'T99'"},
        {{"solve", "--fast", "x.orvane"}, "Unknown option '--fast'."},
        {{"solve", "a.orvane", "b.orvane"}, "solve takes one project file or one --example."},
        {{"solve", path("missing.orvane")}, "Could not open"},
        {{"solve", path("junk.orvane")}, "not valid JSON"},
    };
    for (const auto& row : rows) {
        const CliResult r = run_cli(row.args, NO_COOLPROP);
        EXPECT_EQ(r.status, 2) << row.says;
        EXPECT_NE(r.err.find(row.says), std::string::npos) << r.err;
    }
}

// Runs each example outside the coupled loops through the real process and expects either a full
// solve or a clear refusal, depending on its fluids. A new example is picked up without a change
// here, unless it uses another fluid that the built-in models lack.
TEST_F(SolveCliTest, EveryExampleFromTheCommandLine) {
    // Holds pointers into the two example lists, so nothing is copied and both kinds go through
    // the same loop.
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
        // R134a and CO2 are the fluids treated as needing the library. The built-in models know
        // carbon dioxide only under its full name, so "CO2" counts as unrecognized here. A project
        // without loops counts as built-in, because none_of is true for an empty range.
        const bool builtin = std::none_of(p.loops.begin(), p.loops.end(), [](const Loop& l) {
            return l.fluid == "R134a" || l.fluid == "CO2";
        });
        const CliResult r = run_cli({"solve", "--example", spec->example_id}, NO_COOLPROP);
        if (builtin) {
            EXPECT_EQ(r.status, 0) << spec->example_id << "\n" << r.out;
            // The status has to be the very first line of the report, which is what a find at
            // position 0 checks.
            EXPECT_EQ(r.out.rfind("Status: Fully constrained\n", 0), 0u) << spec->example_id;
        } else {
            // The message is expected to name the fluid of the last loop. An example that mixes
            // fluids must therefore keep the one without a built-in model in that place, or this
            // check looks for the wrong name.
            const std::string fluid = p.loops.back().fluid;
            EXPECT_EQ(r.status, 1) << spec->example_id;
            EXPECT_EQ(r.out.rfind("Status: Solver error\n", 0), 0u) << spec->example_id;
            EXPECT_NE(r.out.find("Unrecognized fluid '" + fluid + "'. Without CoolProp installed"),
                      std::string::npos)
                << r.out;
        }
    }
}

}  // namespace
}  // namespace orvane
