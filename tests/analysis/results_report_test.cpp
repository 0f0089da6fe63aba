/*
 * Pins the bytes of the results CSV and the text given for a failed solve. The CSV tests fill a
 * SolveResult by hand, write it to a string and compare that with a golden file whose version mark
 * is filled in on reading. A further test saves to a temporary directory and checks what a failed
 * export leaves behind. The last one works on the failure text alone and needs no project.
 */
#include "analysis/results_report.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <sstream>

#include "domain/examples.h"
#include "test_files.h"
#include "version/version.h"

namespace fs = std::filesystem;

namespace orvane {
namespace {

using testing_support::read_text;
using testing_support::write_text;

// Goes into the two-loop case with both signs, as an entropy and as a COP, to fix how infinite
// values are written.
constexpr double INF = std::numeric_limits<double>::infinity();

// Puts the current version in place of the 9 characters of "@VERSION@", so the golden files
// outlive a version change. One mark is replaced, and a file must contain it: otherwise find gives
// npos and replace throws std::out_of_range.
std::string golden(const char* name) {
    std::string text = read_text(fs::path(ORVANE_TEST_DATA) / "results_csv" / name);
    text.replace(text.find("@VERSION@"), 9, get_version());
    return text;
}

// Passes the same get_version() that golden() inserts, so the two sides cannot differ in the
// version.
std::string csv_of(const Project& p, const SolveResult& r) {
    std::ostringstream out;
    write_results_csv(out, p, r, get_version());
    return out.str();
}

// The numbers are positional and of one type, so the compiler does not notice a swap; the order is
// P, T, h, s, x, mass flow. std::nullopt for x means that the state has no quality, as for
// superheated vapor.
StateResult state(const char* name, const char* loop, const char* from, const char* to, double P,
                  double T, double h, double s, std::optional<double> x, double m,
                  const char* phase) {
    StateResult st;
    st.name = name;
    st.loop_name = loop;
    st.from_name = from;
    st.to_name = to;
    st.P_kPa = P;
    st.T_C = T;
    st.h_kJ_kg = h;
    st.s_kJ_kgK = s;
    st.x = x;
    st.mdot_kg_s = m;
    st.phase = phase;
    return st;
}

// Takes id, name and kind from the project's own component so that the result agrees with it. Flow
// figures such as the velocity stay unset unless the caller adds them.
ComponentResult component(const Component& c, const char* loop, double q, double w, double dp) {
    ComponentResult r;
    r.component_id = c.id;
    r.name = c.name;
    r.kind = c.kind;
    r.heat_kW = q;
    r.work_kW = w;
    r.pressure_drop_kPa = dp;
    r.loop_name = loop;
    return r;
}

// The golden files were written by hand from the file rules; the results here
// are made up to exercise them, not solved.
TEST(ResultsCsv, OneLoopMatchesGoldenFile) {
    Project p = examples::make_rankine_sample();
    // The comma makes the title a field that needs quoting in a CSV.
    p.title = "Rankine, sample";
    // The components are picked by position: the sample must list its boiler first and its turbine
    // second.
    auto it = p.components.begin();
    const Component& boiler = *it++;
    const Component& turbine = *it;
    SolveResult r;
    r.success = true;
    r.status = SolveStatus::FullyConstrained;
    r.states.set("s1", state("State 1", "Steam Loop", "Steam Generator", "Power Turbine", 15000,
                             500, 3308.5, 6.35, std::nullopt, 1.0, "superheated vapor"));
    r.states.set("s2", state("State 2", "Steam Loop", "Power Turbine", "Condenser", 10, 45.8,
                             2300.25, 7.1, 0.88, 1.0, "two-phase"));
    // The turbine goes in ahead of the boiler, the reverse of the project's order, so the golden
    // file also settles the order of the rows.
    r.components.set(turbine.id, component(turbine, "Steam Loop", 0.0, 1008.25, 14990));
    r.components.set(boiler.id, component(boiler, "Steam Loop", 3100, 0.0, 0.0));
    Summary s;
    s.computed = true;
    s.heat_input_kW = 3100.0;
    r.loop_summaries.set("Steam Loop", s);
    r.summary = s;
    EXPECT_EQ(csv_of(p, r), golden("one_loop.csv"));
}

TEST(ResultsCsv, TwoLoopsWithCombinedRowsMatchGoldenFile) {
    Project p({.title = "Two loops", .fluid = "Water", .mass_flow_kg_s = 0.05});
    p.loops.front().name = "Water Loop";
    Component& pipe = p.add_component("Pipe", 0, 0, "Pipe A");
    p.add_loop("Air Loop", "Air", 1234567.0);
    Component& fan = p.add_component("Compressor", 0, 0, "Fan");
    // The fan's loop id matches no loop of the project, while its result below names "Air Loop".
    // The export has to cope with a component whose loop cannot be found.
    fan.loop_id = "loop_not_in_project";
    // This loop gets no states, components or summary, which covers a loop without results.
    p.add_loop("Spare", "Nitrogen", 2.5);
    SolveResult r;
    r.success = true;
    r.status = SolveStatus::FullyConstrained;
    // These values are sensitive to the number format: very small and very large magnitudes that
    // call for an exponent, and a negative zero.
    r.states.set("a", state("State 1", "Water Loop", "Pump A", "Pipe A", 1e-05, 2.5e16, -0.0, 1e16,
                            1.0, 0.05, "compressed liquid"));
    // The quotation marks inside the phase have to be escaped in a CSV field.
    r.states.set("b", state("State 2", "Air Loop", "Fan", "Duct", 101.325, 20.5, 0.0001, INF,
                            std::nullopt, 12, "gas \"dry\""));
    ComponentResult pr = component(pipe, "Water Loop", -1.5, 0.0, 3.25);
    // The pipe gets the optional flow figures and the fan does not, so filled and unset values
    // both occur in one file.
    pr.velocity_out_m_s = 2.0;
    pr.reynolds = 320.0;
    pr.friction_factor = 0.2;
    pr.minor_loss_K = 0.5;
    r.components.set(pipe.id, pr);
    r.components.set(fan.id, component(fan, "Air Loop", 0.0, -7.0, -50.0));
    Summary water, air, combined;
    water.computed = air.computed = combined.computed = true;
    air.parasitic_work_kW = combined.parasitic_work_kW = 7.0;
    air.net_work_kW = combined.net_work_kW = -7.0;
    air.refrigeration_COP = -INF;
    r.loop_summaries.set("Water Loop", water);
    r.loop_summaries.set("Air Loop", air);
    r.summary = combined;
    EXPECT_EQ(csv_of(p, r), golden("two_loops.csv"));
}

class SaveResultsCsv : public testing_support::TempDirTest {};

TEST_F(SaveResultsCsv, FailedExportLeavesThePreviousFile) {
    const Project p = examples::make_rankine_sample();
    SolveResult r;
    r.status = SolveStatus::FullyConstrained;
    save_results_csv(dir_ / "out.csv", p, r, "1.2.3");
    const std::string first = read_text(dir_ / "out.csv");
    EXPECT_EQ(first.rfind("Orvane Studio results,1.2.3\r\n", 0), 0u);
    // A directory that already has the target's name cannot be replaced by a file, which makes the
    // export fail without relying on file permissions.
    fs::create_directories(dir_ / "taken.csv");
    EXPECT_THROW(save_results_csv(dir_ / "taken.csv", p, r, "1.2.3"), FileError);
    EXPECT_EQ(read_text(dir_ / "out.csv"), first);
    // Neither the good nor the failed save may leave a file whose name starts with ".orvane_".
    // rfind with position 0 returns 0 exactly when the name has that prefix.
    for (const auto& e : fs::directory_iterator(dir_))
        EXPECT_NE(e.path().filename().string().rfind(".orvane_", 0), 0u) << e.path();
}

TEST(FormatSolveFailure, ContractRowsAndTechnicalDetail) {
    SolveResult r;
    r.status = SolveStatus::IncompleteTopology;
    r.issues = {"Add at least one component."};
    // Having an issue to report is what adds the blank line and the technical detail below the
    // five fixed lines.
    EXPECT_EQ(format_solve_failure(r),
              "TAVRIN-SOLVE-001\n"
              "One or more required ports are not connected.\n"
              "Likely cause: A component has an inlet or outlet with nothing wired to it.\n"
              "Action: Connect every required inlet and outlet, then solve again.\n"
              "No project data was changed.\n"
              "\n"
              "Technical detail:\n"
              "- Add at least one component.");
    // A status without a failure contract of its own gets the default one.
    const std::pair<SolveStatus, const char*> codes[] = {
        {SolveStatus::Underconstrained, "TAVRIN-SOLVE-002"},
        {SolveStatus::Overconstrained, "TAVRIN-SOLVE-003"},
        {SolveStatus::SolverError, "TAVRIN-SOLVE-004"},
        {SolveStatus::FullyConstrained, "TAVRIN-SOLVE-000"},
    };
    for (const auto& [status, code] : codes) {
        SolveResult f;
        f.status = status;
        const std::string text = format_solve_failure(f);
        EXPECT_EQ(text.rfind(code, 0), 0u) << status;
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4)
            << status;  // five lines, no detail
    }
    // This status contradicts a failed solve, so the default text has to name it in words to be of
    // use.
    SolveResult odd;
    odd.status = SolveStatus::FullyConstrained;
    EXPECT_NE(
        format_solve_failure(odd).find("The model did not solve (status: Fully constrained)."),
        std::string::npos);
}

}  // namespace
}  // namespace orvane
