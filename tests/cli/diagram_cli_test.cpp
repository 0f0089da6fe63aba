// orvane-cli diagram: the curve records as JSON, the same records the diagram
// dialog draws, an exchanger's T-Q diagram, and the usage errors.

#include <gtest/gtest.h>

#include <filesystem>

#include "cli_runner.h"
#include "common/json.h"
#include "diagrams/curve_json.h"
#include "diagrams/diagrams.h"
#include "diagrams/plot_geometry.h"
#include "diagrams/tq_diagram.h"
#include "domain/examples.h"
#include "domain/model.h"
#include "solver/solver.h"

namespace fs = std::filesystem;

namespace orvane {
namespace {

// The command and this process pick the same property backends: the
// environment passes on, and both run from the same bin/ folder.
std::vector<Curve> curves_here(const Project& project, PlotType plot_type) {
    // This solve in the test process gives the expected curves. A failed EXPECT does not leave the
    // helper, so the test goes on and reports the curve comparison as well.
    const SolveResult result = solve_project(project);
    EXPECT_TRUE(result.success) << result.status;
    return build_curves(project, result, plot_type);
}

// The command's JSON is compared with curves, titles and ticks computed here by the same library
// code, so the expected values need no stored copy.
TEST(DiagramCli, JsonHoldsTheDialogsCurvesForFilesAndExamples) {
    const fs::path file = fs::temp_directory_path() / "orvane_diagram_cli_t3.orvane";
    // One project is both saved for the command and kept as the expected model, so the file case
    // also covers saving and loading.
    const Project t3 = examples::build_t3_reheat_rankine();
    t3.save(file.string());
    struct Case {
        std::vector<std::string> args;
        Project project;
        PlotType plot_type;
        const char* plot_type_name;  // as the JSON names it
    };
    // The cases mix a file with built-in examples, and leave out --json in two of three: the
    // output is JSON either way.
    const Case cases[] = {
        {{"diagram", file.string(), "Ts"}, t3, PlotType::Ts, "Ts"},
        {{"diagram", "--example", "T8", "Hs", "--json"},
         examples::build_t8_open_brayton(),
         PlotType::Hs,
         "Hs"},
        {{"diagram", "--example", "T7", "Pv"},
         examples::build_t7_recuperated_brayton(),
         PlotType::Pv,
         "Pv"},
    };
    for (const Case& c : cases) {
        const CliResult r = run_cli(c.args);
        ASSERT_EQ(r.status, 0) << r.err;
        const JsonValue doc = parse_json(r.out);
        const JsonObject& o = doc.as_object();
        EXPECT_EQ(o.get("plot_type")->as_string(), c.plot_type_name);
        EXPECT_EQ(o.get("title")->as_string(),
                  c.project.title + " - " + axis_definition(c.plot_type).title);
        EXPECT_EQ(o.get("xlabel")->as_string(), axis_definition(c.plot_type).xlabel);
        // The comparison is exact, so numbers must survive being written as JSON and read back
        // without loss.
        EXPECT_EQ(curves_from_json(doc), curves_here(c.project, c.plot_type)) << c.plot_type_name;
        // After the curves: the frame and the ticks the picture draws.
        std::vector<std::string> keys;
        for (const auto& [key, value] : o)
            keys.emplace_back(key);
        // Without at least four keys, keys.end() - 4 below would point before the start, so this
        // check has to stop the test.
        ASSERT_GE(keys.size(), 4u);
        EXPECT_EQ(std::vector<std::string>(keys.end() - 4, keys.end()),
                  (std::vector<std::string>{"x_range", "y_range", "x_ticks", "y_ticks"}));
        const AxisDefinition axes = axis_definition(c.plot_type);
        // The ranges are computed from the curves with the axes' own log settings; the result may
        // be empty and is checked before it is used.
        const auto ranges =
            plot_ranges(curves_here(c.project, c.plot_type), axes.log_x, axes.log_y);
        ASSERT_TRUE(ranges);
        // Ticks depend on the size of the picture as well as the ranges. The JSON's ticks must
        // equal those of a 760 by 620 plot, so changing the size on one side can break this test.
        const PlotMapping m(plot_area(760, 620), *ranges, axes.log_x, axes.log_y);
        const JsonArray& x_ticks = o.get("x_ticks")->as_array();
        // The sizes must agree before the loop indexes both lists with one counter.
        ASSERT_EQ(x_ticks.size(), m.x_ticks().major.size()) << c.plot_type_name;
        for (std::size_t i = 0; i < x_ticks.size(); ++i)
            EXPECT_EQ(x_ticks[i].as_double(), m.x_ticks().major[i]) << c.plot_type_name;
        const JsonArray& y_range = o.get("y_range")->as_array();
        ASSERT_EQ(y_range.size(), 2u);
        // The range is written with its lower end first.
        EXPECT_LT(y_range[0].as_double(), y_range[1].as_double());
        EXPECT_EQ(o.get("y_ticks")->as_array().size(), m.y_ticks().major.size());
    }
    fs::remove(file);
}

TEST(DiagramCli, RefusesWhatItCannotDraw) {
    // An empty project does not solve.
    const fs::path file = fs::temp_directory_path() / "orvane_diagram_cli_empty.orvane";
    Project().save(file.string());
    // The command line is correct but the model cannot be solved, so the status is 1, unlike the 2
    // for the wrong arguments below.
    const CliResult unsolved = run_cli({"diagram", file.string(), "Ts"});
    EXPECT_EQ(unsolved.status, 1);
    EXPECT_NE(unsolved.err.find("Solve the model successfully"), std::string::npos);
    fs::remove(file);

    // In turn: no diagram type, an unknown type, an option the command does not take, an unknown
    // example and a missing file. The vector type is spelled out because a range-for cannot deduce
    // an element type from bare nested braces.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"diagram", "--example", "T1"},
          std::vector<std::string>{"diagram", "--example", "T1", "Tx"},
          std::vector<std::string>{"diagram", "--example", "T1", "Ts", "--png", "t.png"},
          std::vector<std::string>{"diagram", "--example", "NOPE", "Ts"},
          std::vector<std::string>{"diagram", "/nonexistent/x.orvane", "Ts"}}) {
        const CliResult r = run_cli(args);
        EXPECT_EQ(r.status, 2) << args.back();
        // Empty stdout matters to scripts, which must not receive half a document along with an
        // error.
        EXPECT_TRUE(r.out.empty());
        EXPECT_FALSE(r.err.empty());
    }
    // Asking for a picture file is refused, but the message points to the program that can draw
    // one.
    EXPECT_NE(run_cli({"diagram", "--example", "T1", "Ts", "--svg", "t.svg"})
                  .err.find("orvane --diagram"),
              std::string::npos);

    // Type names are exact; anything else is refused by name, never drawn as some default.
    for (const char* type : {"Tx", "ts", "PH", "T-s", "Ts "}) {
        const CliResult r = run_cli({"diagram", "--example", "T1", type});
        EXPECT_EQ(r.status, 2) << type;
        EXPECT_TRUE(r.out.empty()) << type;
        EXPECT_NE(r.err.find("The diagram type is one of Ts, Pv, Ph and Hs."), std::string::npos)
            << type << ": " << r.err;
    }
}

// Covers both kinds of component that have this diagram, a heat exchanger acting as condenser and
// a recuperator, one from a file and one from an example.
TEST(DiagramCli, TqJsonIsTheDiagramTheWindowDraws) {
    const fs::path file = fs::temp_directory_path() / "orvane_diagram_cli_x3.orvane";
    const Project x3 = examples::find_example("X3")->build();
    x3.save(file.string());
    struct Case {
        std::vector<std::string> args;
        Project project;
        const char* component;
    };
    // The second case puts --component before TQ and the first after it, so the order of the
    // arguments must not matter.
    const Case cases[] = {
        {{"diagram", file.string(), "TQ", "--component", "Condenser"}, x3, "Condenser"},
        {{"diagram", "--example", "T7", "--component", "Recuperator", "TQ", "--json"},
         examples::build_t7_recuperated_brayton(),
         "Recuperator"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.component);
        const CliResult r = run_cli(c.args);
        ASSERT_EQ(r.status, 0) << r.err;
        const SolveResult result = solve_project(c.project);
        // The diagram is built from this result, so an unsolved project has to stop the test here.
        ASSERT_TRUE(result.success);
        const TqDiagram here = build_tq_diagram(c.project, result, c.component);
        // The whole output is compared as text, including key order, number format and the single
        // newline at the end.
        EXPECT_EQ(r.out, write_json(tq_diagram_to_json(here)) + "\n");
        // The text match alone would still hold if the command and the library changed together.
        // The checks from here on pin names and labels that scripts may rely on.
        const JsonValue doc = parse_json(r.out);
        const JsonObject& o = doc.as_object();
        EXPECT_EQ(o.get("plot_type")->as_string(), "TQ");
        EXPECT_EQ(o.get("xlabel")->as_string(), "Heat transferred, Q [kW]");
        EXPECT_EQ(o.get("ylabel")->as_string(), "Temperature, T [deg C]");
        // The component's name is carried along, so a saved document still tells which exchanger
        // it belongs to.
        EXPECT_EQ(o.get("component")->as_string(), c.component);
        // Scripts read the curves the same way as any other diagram's.
        EXPECT_EQ(curves_from_json(doc), here.curves);
        EXPECT_EQ(o.get("profile")->as_array().size(), 21u);
    }
    fs::remove(file);
}

// Status 1 means the command was well formed but the project has no such diagram; status 2 means
// the arguments do not fit together.
TEST(DiagramCli, TqRefusesWithOneSentence) {
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* message;
    };
    // The second message names the component's type and the types that would work. In the last
    // case --component ends the line, so there is no name left to read.
    const Case cases[] = {
        {{"diagram", "--example", "T7", "TQ", "--component", "Intercooler"},
         1,
         "There is no component named 'Intercooler' in this project.\n"},
        {{"diagram", "--example", "T7", "TQ", "--component", "Turbine"},
         1,
         "'Turbine' is a Turbine: only a Counterflow Heat Exchanger or a Recuperator has a T-Q "
         "diagram.\n"},
        {{"diagram", "--example", "T7", "TQ"}, 2, "The T-Q diagram needs --component NAME.\n"},
        {{"diagram", "--example", "T7", "Ts", "--component", "Recuperator"},
         2,
         "--component goes with the T-Q diagram (TQ) only.\n"},
        {{"diagram", "--example", "T7", "TQ", "--component"},
         2,
         "--component needs a component name.\n"},
    };
    for (const Case& c : cases) {
        const CliResult r = run_cli(c.args);
        EXPECT_EQ(r.status, c.status) << c.message;
        EXPECT_TRUE(r.out.empty()) << c.message;
        // Only as many characters as the message has are compared, because the usage text follows
        // it when the status is 2.
        EXPECT_EQ(r.err.substr(0, std::string(c.message).size()), c.message);
        // Usage help belongs to argument mistakes; for status 1 only the message is checked.
        if (c.status == 2) {
            // Both forms of the command follow, the cycle diagrams' first.
            EXPECT_NE(r.err.find("Usage: orvane-cli diagram (FILE | --example ID) Ts|Pv|Ph|Hs "
                                 "[--json]\n       orvane-cli diagram (FILE | --example ID) TQ "
                                 "--component NAME [--json]\n"),
                      std::string::npos)
                << r.err;
        }
    }
    // The list of commands names the T-Q form right after the cycle diagrams'.
    EXPECT_NE(
        run_cli({"--help"})
            .out.find("  orvane-cli diagram (FILE | --example ID) Ts|Pv|Ph|Hs [--json]\n"
                      "  orvane-cli diagram (FILE | --example ID) TQ --component NAME [--json]\n"),
        std::string::npos);
}

}  // namespace
}  // namespace orvane
