// orvane-cli over the real CoolProp library the build puts in lib/ beside
// bin/: found with no environment variable, and used from two threads by a
// parallel sweep without changing a byte.

#include <gtest/gtest.h>

#include "cli_runner.h"
#include "common/json.h"
#include "real_coolprop.h"
#include "test_files.h"

namespace orvane {
namespace {

// The lookup as a user's shell has it: no ORVANE_COOLPROP_LIBRARY at all.
const std::string NO_VARIABLE = "env -u ORVANE_COOLPROP_LIBRARY";
const std::string REAL_COOLPROP = std::string("ORVANE_COOLPROP_LIBRARY=") + ORVANE_REAL_COOLPROP;

class CoolPropCli : public testing_support::TempDirTest {
  protected:
    void SetUp() override {
        ORVANE_SKIP_WITHOUT_REAL_COOLPROP();
        TempDirTest::SetUp();
    }
};

TEST_F(CoolPropCli, SolvesTheRefrigerationExampleWithNoEnvironmentVariable) {
    const CliResult r = run_cli({"solve", "--example", "T5", "--json"}, NO_VARIABLE);
    ASSERT_EQ(r.status, 0) << r.err;
    const JsonObject o = parse_json(r.out).as_object();
    EXPECT_EQ(o.get("status")->as_string(), "Fully constrained");
    EXPECT_EQ(o.get("backend_name")->as_string(), "CoolProp / R134a");
    EXPECT_EQ(o.get("backend_note")->as_string(), "Real-fluid properties from CoolProp.");
    // CoolProp 8.0.0 reference, 1e-6 relative.
    const double cop = o.get("summary")->as_object().get("refrigeration_COP")->as_double();
    EXPECT_NEAR(cop, 3.34476754, 3.34476754e-6);

    // The fluid list and a single state come from CoolProp too.
    const CliResult fluids = run_cli({"fluids"}, NO_VARIABLE);
    EXPECT_NE(fluids.out.find("\nR134a\n"), std::string::npos);
    const CliResult state =
        run_cli({"state", "Water", "--P", "101.325", "--x", "0.5"}, NO_VARIABLE);
    ASSERT_EQ(state.status, 0) << state.err;
    EXPECT_EQ(parse_json(state.out).as_object().get("backend")->as_string(), "CoolProp / Water");
}

// States CoolProp cannot compute end with one sentence naming the fluid and
// the inputs as typed; its own text (routine names, SI values, the PropsSI
// call) never reaches the user, only a reason in plain words where it helps.
TEST_F(CoolPropCli, StatesCoolPropCannotComputeAreOnePlainSentence) {
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"state", "Water", "--P", "1e308", "--T", "20"},
         "Could not compute the state of Water at P = 1e308 kPa and T = 20 \u00b0C: the inputs lie "
         "outside the range of CoolProp's model.\n"},
        {{"state", "Water", "--P", "100", "--h", "1e6"},
         "Could not compute the state of Water at P = 100 kPa and h = 1e6 kJ/kg: the inputs lie "
         "outside the range of CoolProp's model.\n"},
        {{"state", "Water", "--P", "100", "--s", "100"},
         "Could not compute the state of Water at P = 100 kPa and s = 100 kJ/(kg\u00b7K): the "
         "inputs lie outside the range of CoolProp's model.\n"},
        {{"state", "R134a", "--P", "200", "--T", "-200"},
         "Could not compute the state of R134a at P = 200 kPa and T = -200 \u00b0C: the inputs lie "
         "outside the range of CoolProp's model.\n"},
        {{"state", "Water", "--P", "50000", "--x", "0.5"},
         "Could not compute the state of Water at P = 50000 kPa and x = 0.5: there is no two-phase "
         "state above its critical pressure of 22064 kPa.\n"},
    };
    for (const auto& [args, message] : cases) {
        const CliResult r = run_cli(args, REAL_COOLPROP);
        EXPECT_EQ(r.status, 1) << args[1] << " " << args[3];
        EXPECT_EQ(r.err, message);
        EXPECT_EQ(r.out, "");
    }
    // The ends of the quality range are states.
    for (const char* x : {"0", "1"})
        EXPECT_EQ(run_cli({"state", "Water", "--P", "101.325", "--x", x}, REAL_COOLPROP).status, 0);
}

TEST_F(CoolPropCli, ParallelSweepWritesTheSameBytesAsTheSerialOne) {
    // The transcritical CO2 heat pump and the refrigeration cycle: every point
    // is solved by CoolProp, on two threads at once in the parallel run.
    for (const char* example : {"T9", "T5"}) {
        SCOPED_TRACE(example);
        const std::string file = path((std::string(example) + ".orvane").c_str());
        ASSERT_EQ(run_cli({"example", example, file}).status, 0);
        const std::vector<std::string> sweep = {"sweep", file,   "--param", "0",       "--from",
                                                "0.5",   "--to", "2",       "--steps", "16"};
        const CliResult serial = run_cli(sweep, REAL_COOLPROP);
        ASSERT_EQ(serial.status, 0) << serial.err;
        EXPECT_NE(serial.out.find("Fully constrained"), std::string::npos) << serial.out;
        std::vector<std::string> parallel_args = sweep;
        parallel_args.insert(parallel_args.end(), {"--jobs", "2", "--out", path("p.csv")});
        const CliResult parallel = run_cli(parallel_args, REAL_COOLPROP);
        ASSERT_EQ(parallel.status, 0) << parallel.err;
        EXPECT_EQ(testing_support::read_text(path("p.csv")), serial.out);
    }
}

TEST_F(CoolPropCli, CombinedCycleHrsgTqDiagramHasItsTenKelvinPinch) {
    const CliResult r =
        run_cli({"diagram", "--example", "X1", "TQ", "--component", "HRSG"}, REAL_COOLPROP);
    ASSERT_EQ(r.status, 0) << r.err;
    const JsonObject o = parse_json(r.out).as_object();
    EXPECT_EQ(o.get("title")->as_string(), "HRSG - T-Q Diagram");
    EXPECT_NEAR(o.get("min_dT_K")->as_double(), 10.0, 1e-6);
    EXPECT_NEAR(o.get("min_dT_share")->as_double(), 0.35, 1e-12);
    const JsonObject hot = o.get("hot")->as_object();
    const JsonObject cold = o.get("cold")->as_object();
    EXPECT_EQ(hot.get("loop")->as_string(), "Gas Turbine");
    EXPECT_EQ(hot.get("fluid")->as_string(), "Air");
    EXPECT_EQ(cold.get("loop")->as_string(), "Steam Cycle");
    EXPECT_EQ(cold.get("fluid")->as_string(), "Water");
    EXPECT_NEAR(cold.get("T_out_C")->as_double(), 500.0, 1e-6);
    const JsonArray& curves = o.get("curves")->as_array();
    ASSERT_EQ(curves.size(), 3u);
    EXPECT_EQ(curves[2].as_object().get("name")->as_string(), "Pinch: \u0394T min 10 K");
}

}  // namespace
}  // namespace orvane
