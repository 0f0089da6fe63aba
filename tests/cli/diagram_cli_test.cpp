// orvane-cli diagram: the curve records as JSON, the same records the diagram
// dialog draws, and the usage errors.

#include <gtest/gtest.h>

#include <filesystem>

#include "cli_runner.h"
#include "common/json.h"
#include "diagrams/curve_json.h"
#include "diagrams/diagrams.h"
#include "domain/examples.h"
#include "domain/model.h"
#include "solver/solver.h"

namespace fs = std::filesystem;

namespace orvane {
namespace {

// The command and this process pick the same property backends: the
// environment passes on, and both run from the same bin/ folder.
std::vector<Curve> curves_here(const Project& project, PlotType plot_type) {
    const SolveResult result = solve_project(project);
    EXPECT_TRUE(result.success) << result.status;
    return build_curves(project, result, plot_type);
}

TEST(DiagramCli, JsonHoldsTheDialogsCurvesForFilesAndExamples) {
    const fs::path file = fs::temp_directory_path() / "orvane_diagram_cli_t3.orvane";
    const Project t3 = examples::build_t3_reheat_rankine();
    t3.save(file.string());
    struct Case {
        std::vector<std::string> args;
        Project project;
        PlotType plot_type;
        const char* plot_type_name;  // as the JSON names it
    };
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
        EXPECT_EQ(curves_from_json(doc), curves_here(c.project, c.plot_type)) << c.plot_type_name;
    }
    fs::remove(file);
}

TEST(DiagramCli, RefusesWhatItCannotDraw) {
    // An empty project does not solve.
    const fs::path file = fs::temp_directory_path() / "orvane_diagram_cli_empty.orvane";
    Project().save(file.string());
    const CliResult unsolved = run_cli({"diagram", file.string(), "Ts"});
    EXPECT_EQ(unsolved.status, 1);
    EXPECT_NE(unsolved.err.find("Solve the model successfully"), std::string::npos);
    fs::remove(file);

    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"diagram", "--example", "T1"},
          std::vector<std::string>{"diagram", "--example", "T1", "Tx"},
          std::vector<std::string>{"diagram", "--example", "T1", "Ts", "--png", "t.png"},
          std::vector<std::string>{"diagram", "--example", "NOPE", "Ts"},
          std::vector<std::string>{"diagram", "/nonexistent/x.orvane", "Ts"}}) {
        const CliResult r = run_cli(args);
        EXPECT_EQ(r.status, 2) << args.back();
        EXPECT_TRUE(r.out.empty());
        EXPECT_FALSE(r.err.empty());
    }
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

}  // namespace
}  // namespace orvane
