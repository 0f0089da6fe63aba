// orvane-cli fluids and state, run as real processes with and without a
// CoolProp library (the stand-in of tests/properties).

#include <gtest/gtest.h>

#include <filesystem>

#include "cli_runner.h"
#include "common/json.h"
#include "common/number_format.h"

namespace fs = std::filesystem;

namespace orvane {
namespace {

// A library path that exists nowhere: CoolProp counts as not installed.
const std::string WITHOUT_COOLPROP = "ORVANE_COOLPROP_LIBRARY=/nonexistent/orvane/libCoolProp.so";
// The quoting matters because this string is placed ahead of the command as shell text, just as
// the env -u prefix further down is. A build folder with a space in its name would otherwise split
// the assignment in two.
const std::string WITH_STAND_IN =
    std::string("ORVANE_COOLPROP_LIBRARY=") + shell_quote(ORVANE_COOLPROP_STAND_IN);

// Returns a copy, since the parsed document is a temporary that dies at the end of the statement.
// A bad exit status is recorded with EXPECT because gtest's ASSERT macros need a void function;
// parsing then goes on with whatever stdout holds.
JsonObject parse_state(const CliResult& r) {
    EXPECT_EQ(r.status, 0) << r.err;
    return parse_json(r.out).as_object();
}

TEST(PropertyCli, FluidsListsOneNamePerLine) {
    EXPECT_EQ(run_cli({"fluids"}, WITHOUT_COOLPROP).out,
              "Water\nAir\nNitrogen\nHelium\nCarbon Dioxide\nSodium\n");
    EXPECT_EQ(run_cli({"fluids"}, WITH_STAND_IN).out,
              "Air\nCO2\nn-Propane\nNitrogen\nWater\nxenon\nXenon\nSodium\n");
}

// Takes one two-phase state of water and feeds its own enthalpy and entropy back in, so the
// command is checked against itself and not only against fixed figures.
TEST(PropertyCli, StatePrintsTheNineFieldsAndTheBackend) {
    const JsonObject s =
        parse_state(run_cli({"state", "Water", "--P", "101.325", "--x", "0.5"}, WITHOUT_COOLPROP));
    std::vector<std::string> keys;
    for (const auto& [key, value] : s)
        keys.push_back(key);
    // The keys are compared as a sequence, so moving a field in the output fails here even when
    // its value is right.
    EXPECT_EQ(keys, (std::vector<std::string>{"P_kPa", "T_C", "h_kJ_kg", "s_kJ_kgK", "rho_kg_m3",
                                              "v_m3_kg", "x", "phase", "mu_Pa_s", "backend"}));
    EXPECT_EQ(s.get("backend")->as_string(), "Approximate water/steam");
    EXPECT_EQ(s.get("phase")->as_string(), "two-phase");
    EXPECT_EQ(s.get("x")->as_double(), 0.5);
    EXPECT_NEAR(s.get("T_C")->as_double(), 99.974, 5e-4);

    // Each way of fixing the second property reaches the same state.
    const double h = s.get("h_kJ_kg")->as_double();
    const double entropy = s.get("s_kJ_kgK")->as_double();
    // The enthalpy travels as text and the quality must come back as exactly 0.5, so the
    // formatting may not lose digits. Giving --h before --P also shows that the order of the
    // options is free.
    const JsonObject by_h = parse_state(
        run_cli({"state", "Water", "--h", format_shortest(h), "--P", "101.325"}, WITHOUT_COOLPROP));
    EXPECT_EQ(by_h.get("x")->as_double(), 0.5);
    const JsonObject by_s = parse_state(run_cli(
        {"state", "Water", "--P", "101.325", "--s", format_shortest(entropy)}, WITHOUT_COOLPROP));
    // Going through entropy leaves room for rounding in the last digits, hence a tolerance where
    // the enthalpy route has none.
    EXPECT_NEAR(by_s.get("x")->as_double(), 0.5, 1e-12);

    const JsonObject air =
        parse_state(run_cli({"state", "Air", "--P", "100", "--T", "25"}, WITHOUT_COOLPROP));
    // The ideal-gas model has no quality, yet the key is still present and holds null, so a reader
    // of the JSON finds the same fields for each fluid.
    EXPECT_TRUE(air.get("x")->is_null());
    EXPECT_EQ(air.get("backend")->as_string(), "Ideal-gas / Air");
}

// JSON has no way to write infinity, so such a figure becomes null while the finite pressure
// beside it keeps its value. The command still exits with 0, which parse_state checks.
TEST(PropertyCli, NonFiniteNumbersPrintAsNull) {
    // An absurd entropy drives the water model's superheat to infinity.
    const JsonObject s =
        parse_state(run_cli({"state", "Water", "--P", "100", "--s", "100000"}, WITHOUT_COOLPROP));
    EXPECT_TRUE(s.get("h_kJ_kg")->is_null());
    EXPECT_TRUE(s.get("T_C")->is_null());
    EXPECT_EQ(s.get("P_kPa")->as_double(), 100.0);
}

// The phase text depends on the backend: the library route gives "twophase", the built-in water
// model "two-phase". Code that compares phases has to allow for both spellings.
TEST(PropertyCli, StandInLibraryServesTheSameCommands) {
    const JsonObject s =
        parse_state(run_cli({"state", "Water", "--P", "101.325", "--x", "0.5"}, WITH_STAND_IN));
    EXPECT_EQ(s.get("backend")->as_string(), "CoolProp / Water");
    EXPECT_EQ(s.get("phase")->as_string(), "twophase");
    EXPECT_NEAR(s.get("x")->as_double(), 0.5, 1e-12);
    // The built-in name "Carbon Dioxide" has to reach the library's own CO2, so the user can keep
    // one name whether or not the library is installed.
    EXPECT_EQ(
        parse_state(run_cli({"state", "Carbon Dioxide", "--P", "100", "--T", "20"}, WITH_STAND_IN))
            .get("backend")
            ->as_string(),
        "CoolProp / CO2");
}

// Builds a throwaway installation root with the library under lib. The process id in its name
// keeps test runs going on at the same time out of each other's folder.
TEST(PropertyCli, LibraryInTheInstallationsLibFolderIsFound) {
    const fs::path root =
        fs::temp_directory_path() / ("orvane_cli_coolprop_root_" + std::to_string(getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "lib");
    fs::copy_file(ORVANE_COOLPROP_STAND_IN, root / "lib" / "libCoolProp.so");
    // The variable is unset for the child because a value inherited from the developer's shell
    // could name a library directly, and the search under ORVANE_ROOT would then not be what is
    // tested.
    const CliResult r =
        run_cli({"state", "Water", "--P", "200", "--T", "20"},
                "env -u ORVANE_COOLPROP_LIBRARY ORVANE_ROOT=" + shell_quote(root.string()));
    fs::remove_all(root);
    EXPECT_EQ(parse_state(r).get("backend")->as_string(), "CoolProp / Water");
}

// Status 2 marks a request that cannot be accepted, such as an unknown fluid, a missing option or
// a value out of range. Status 1 marks a well-formed request whose state could not be computed,
// here quality for an ideal gas.
TEST(PropertyCli, FailuresAndBadUsage) {
    struct Case {
        std::vector<std::string> args;
        std::string env;
        int status;
        // An entry that ends in a newline pins the whole first line of the message; one without it
        // leaves room for more text after the sentence.
        std::string err;  // the start of stderr
    };
    const Case cases[] = {
        {{"state", "R134a", "--P", "200", "--T", "0"},
         WITHOUT_COOLPROP,
         2,
         "Unrecognized fluid 'R134a'. Without CoolProp installed, Orvane Studio only has built-in "
         "property models for: Water, Air, Nitrogen, Helium, Carbon Dioxide, Sodium. Install "
         "CoolProp for real-fluid coverage of other fluids, or choose one of the supported fluid "
         "names above.\n"},
        {{"state", "R134a", "--P", "200", "--T", "0"},
         WITH_STAND_IN,
         2,
         "Unrecognized fluid 'R134a': CoolProp does not have a model for it, and it is not one of "
         "the built-in fallback fluids (Water, Air, Nitrogen, Helium, Carbon Dioxide, Sodium).\n"},
        {{"state", "Air", "--P", "100", "--x", "0.5"},
         WITHOUT_COOLPROP,
         1,
         "Could not compute the state of Air at P = 100 kPa and x = 0.5: quality is undefined for "
         "an ideal gas.\n"},
        // A quality outside the two-phase range is a mistake in the command, not a state.
        {{"state", "Water", "--P", "101.325", "--x", "1.5"},
         WITHOUT_COOLPROP,
         2,
         "--x needs a quality from 0 to 1, not '1.5'.\n"},
        {{"state", "Water", "--P", "101.325", "--x", "-0.5"},
         WITH_STAND_IN,
         2,
         "--x needs a quality from 0 to 1, not '-0.5'.\n"},
        {{"state", "Water", "--P", "-5", "--T", "20"},
         WITHOUT_COOLPROP,
         2,
         "--P needs an absolute pressure above 0 kPa, not '-5'.\n"},
        {{"state", "Water", "--P", "100", "--T", "-300"},
         WITHOUT_COOLPROP,
         2,
         "--T needs a temperature above -273.15 \u00b0C, not '-300'.\n"},
        {{"state", "Water", "--T", "20"},
         WITHOUT_COOLPROP,
         2,
         "state needs the pressure --P in kPa."},
        {{"state", "Water", "--P", "100"},
         WITHOUT_COOLPROP,
         2,
         "state needs one of --T, --h, --s and --x."},
        {{"state", "Water", "--P", "100", "--T", "20", "--h", "5"},
         WITHOUT_COOLPROP,
         2,
         "Give only one of --T, --h, --s and --x."},
        {{"state", "Water", "--P", "1e5x", "--T", "20"},
         WITHOUT_COOLPROP,
         2,
         "--P needs a finite number, not '1e5x'."},
        {{"state", "Water", "--P", "nan", "--T", "20"},
         WITHOUT_COOLPROP,
         2,
         "--P needs a finite number, not 'nan'."},
        {{"state", "Water", "--P", "100", "--T"}, WITHOUT_COOLPROP, 2, "--T needs a value."},
        {{"state", "--P", "100", "--T", "20"},
         WITHOUT_COOLPROP,
         2,
         "state needs a fluid name first."},
        {{"state", "Water", "--Q", "1"}, WITHOUT_COOLPROP, 2, "Unknown option '--Q'."},
        {{"fluids", "extra"}, WITHOUT_COOLPROP, 2, "fluids takes no arguments."},
    };
    for (const Case& c : cases) {
        const CliResult r = run_cli(c.args, c.env);
        EXPECT_EQ(r.status, c.status) << r.err;
        // When stderr is shorter than the expected text, substr returns what there is, so the
        // comparison fails and shows the message instead of throwing.
        EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
        // Failures leave stdout empty, so a script that pipes the JSON onward never receives half
        // an answer from these cases.
        EXPECT_EQ(r.out, "");
    }
}

}  // namespace
}  // namespace orvane
