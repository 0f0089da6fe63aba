// orvane-cli params, sweep, check and solve --csv, run as real processes.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cli_runner.h"
#include "common/json.h"
#include "domain/examples.h"
#include "test_files.h"

namespace orvane {
namespace {

// Each test starts the real binary through run_cli and judges it by exit status, stdout, stderr
// and the files it leaves behind. The fixture first has the binary write a sample project,
// r.orvane, which most commands here then read. CSV output is cut into rows by csv_lines, while
// JSON output is parsed and checked by key. The Ctrl+C test starts its own child on a
// pseudo-terminal instead, because run_cli sends stderr to a file. Tests of the diagnosis and the
// warnings save a deliberately wrong project built by misspecified_t2.
class AnalysisCli : public testing_support::TempDirTest {
  protected:
    // The base set-up runs before path() is used. A failed ASSERT here makes GoogleTest skip the
    // test body, so no test runs against a missing project.
    void SetUp() override {
        TempDirTest::SetUp();
        ASSERT_EQ(run_cli({"example", "RANKINE_SAMPLE", path("r.orvane")}).status, 0);
    }
};

// Returns the rows without their CRLF. Text after the last CRLF is dropped, so "a\r\nb" gives only
// "a" and an unterminated last row shows up as a wrong row count.
std::vector<std::string> csv_lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find("\r\n", start);
        if (end == std::string::npos)
            break;
        out.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return out;
}

TEST_F(AnalysisCli, ParamsListsIndexLabelAndValue) {
    const CliResult r = run_cli({"params", path("r.orvane")});
    EXPECT_EQ(r.status, 0);
    // rfind with position 0 can match only at the start, so a result of 0 means "begins with". The
    // same idiom is used for prefixes throughout these tests.
    EXPECT_EQ(
        r.out.rfind(
            "0\tSteam Loop: mass flow [kg/s]\t1.0\n1\tSteam Generator: Pressure drop [kPa]\t0.0\n",
            0),
        0u)
        << r.out;
    // outlet_mode holds text such as "Duty", not a number, so it must not appear among the values
    // a sweep can vary.
    EXPECT_EQ(r.out.find("outlet_mode"), std::string::npos);
}

// Both ends of the range are points: 1 to 4 in 4 steps gives 1, 2, 3 and 4, hence five lines with
// the header.
TEST_F(AnalysisCli, SweepOverMassFlowScalesNetWorkAndParallelRunIsIdentical) {
    const CliResult serial = run_cli(
        {"sweep", path("r.orvane"), "--param", "0", "--from", "1", "--to", "4", "--steps", "4"});
    ASSERT_EQ(serial.status, 0) << serial.err;
    const auto rows = csv_lines(serial.out);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0].rfind("Steam Loop: mass flow [kg/s],success,status,Net work [kW],", 0), 0u);
    // Net work is the fourth column. Each pass moves pos just behind the next comma, so three
    // passes skip the swept value, success and status; this relies on none of those three holding
    // a comma.
    auto net_work = [&](std::size_t row) {
        const std::string& line = rows[row];
        std::size_t pos = 0;
        for (int i = 0; i < 3; ++i)
            pos = line.find(',', pos) + 1;
        return std::stod(line.substr(pos, line.find(',', pos) - pos));
    };
    // Row 1 has a mass flow of 1, so the ratio to it must equal the row number: row 3, at 3 kg/s,
    // gives three times the net work.
    for (std::size_t i = 2; i <= 4; ++i)
        EXPECT_NEAR(net_work(i) / net_work(1), static_cast<double>(i), 1e-6);

    const CliResult parallel =
        run_cli({"sweep", path("r.orvane"), "--param", "0", "--from", "1", "--to", "4", "--steps",
                 "4", "--jobs", "2", "--out", path("s.csv")});
    ASSERT_EQ(parallel.status, 0) << parallel.err;
    // Comparing whole texts also proves that rows stay in sweep order whichever thread finishes
    // first, and that --out writes the same bytes as stdout.
    EXPECT_EQ(testing_support::read_text(path("s.csv")), serial.out);
}

TEST_F(AnalysisCli, CheckPrintsTheGuidanceAndItsJson) {
    const CliResult text = run_cli({"check", path("r.orvane")});
    EXPECT_EQ(text.status, 0);
    EXPECT_EQ(text.out.rfind("Ready to check \u2014 tell it what you know\n", 0), 0u) << text.out;
    EXPECT_NE(text.out.find("\u2611  Connect every port\n"), std::string::npos);
    // The sample's machines, boiler and loop flow are what it knows.
    EXPECT_NE(text.out.find("\u2611  Tell it what you know\n"), std::string::npos);
    // The advice for a model without any known must be absent, since the sample already has some.
    EXPECT_EQ(text.out.find("Give the solver at least one known"), std::string::npos);

    const CliResult json = run_cli({"check", path("r.orvane"), "--solve", "--json"});
    ASSERT_EQ(json.status, 0);
    const JsonObject o = parse_json(json.out).as_object();
    EXPECT_EQ(o.get("level")->as_string(), "ready");
    const auto& checklist = o.get("checklist")->as_array();
    ASSERT_EQ(checklist.size(), 4u);
    // Comparing with a JsonValue rather than a converted bool requires a real JSON true. This run
    // has --solve, and its last checklist step counts as done.
    EXPECT_EQ(*checklist[3].as_object().get("done"), JsonValue(true));
    std::vector<std::string> keys;
    for (const auto& [k, v] : o)
        keys.push_back(k);
    // Comparing vectors makes the order of the keys part of the contract, not just their presence.
    EXPECT_EQ(keys, (std::vector<std::string>{"level", "headline", "detail", "checklist",
                                              "next_steps", "warnings"}));
}

TEST_F(AnalysisCli, SolveCsvWritesOnlyASuccessfulSolve) {
    ASSERT_EQ(run_cli({"solve", path("r.orvane"), "--csv", path("r.csv")}).status, 0);
    const auto rows = csv_lines(testing_support::read_text(path("r.csv")));
    EXPECT_EQ(rows[1], "Project,Idealized Rankine Cycle");
    EXPECT_EQ(rows[3], "Loop,Steam Loop,Water,1 kg/s");

    // R134a without CoolProp: the solve fails and nothing is exported.
    const CliResult broken =
        run_cli({"solve", std::string(ORVANE_TEST_DATA) + "/project_file/schema1_r134a.tavrin.json",
                 "--csv", path("x.csv")});
    EXPECT_EQ(broken.status, 1);
    EXPECT_NE(broken.err.find("Solve the model successfully before exporting results."),
              std::string::npos);
    // A failed solve must not leave even an empty file behind.
    EXPECT_FALSE(std::filesystem::exists(path("x.csv")));
}

TEST_F(AnalysisCli, UsageErrors) {
    // says is a fragment that stderr must contain, so the text around it may change without
    // breaking the case.
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    // Every case must end with status 2. That includes a project that check cannot open, although
    // convert reports a missing input with status 1.
    const Case cases[] = {
        {{"sweep", path("r.orvane"), "--param", "0"}, "sweep needs a project file, --param"},
        {{"sweep", path("r.orvane"), "--param", "999", "--from", "1", "--to", "2", "--steps", "2"},
         "--param must be"},
        {{"sweep", path("r.orvane"), "--param", "0", "--from", "x", "--to", "2", "--steps", "2"},
         "--from needs a number"},
        {{"sweep", path("r.orvane"), "--param", "0", "--from", "1", "--to", "2", "--steps", "0"},
         "--steps needs a whole number"},
        // The upper limit is named, not only the lower one.
        {{"sweep", path("r.orvane"), "--param", "0", "--from", "1", "--to", "2", "--steps", "1e9"},
         "--steps needs a whole number from 1 to 1,000,000, not '1e9'.\n"},
        {{"params"}, "params needs one project file."},
        {{"check", path("missing.orvane")}, "Could not open"},
    };
    for (const auto& c : cases) {
        const CliResult r = run_cli(c.args);
        EXPECT_EQ(r.status, 2) << c.says << " / " << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
}

// An export killed halfway leaves its temporary file; the next export into
// the same folder removes it (saves' temporaries are left to the next save).
TEST_F(AnalysisCli, ExportsClearTheTemporariesOfKilledExports) {
    const std::filesystem::path exports = dir_ / "exports";
    std::filesystem::create_directories(exports);
    // Only the prefix differs between the two names, so it alone tells an export's leftover from a
    // save's.
    const std::string killed_export = ".orvane_csv_0123456789abcdef.tmp";
    const std::string killed_save = ".orvane_save_0123456789abcdef.tmp";
    const std::vector<std::string> sweep = {"sweep",   path("r.orvane"),
                                            "--param", "0",
                                            "--from",  "1",
                                            "--to",    "2",
                                            "--steps", "2",
                                            "--out",   (exports / "s.csv").string()};
    const std::vector<std::string> solve = {"solve", path("r.orvane"), "--csv",
                                            (exports / "r.csv").string()};
    // Both leftovers are written anew for each command. Otherwise solve would find the export's
    // file already removed by sweep and pass without clearing anything.
    for (const auto& command : {sweep, solve}) {
        SCOPED_TRACE(command[0]);
        testing_support::write_text(exports / killed_export, "half a row");
        testing_support::write_text(exports / killed_save, "{\"title\": \"half");
        const CliResult r = run_cli(command);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_FALSE(std::filesystem::exists(exports / killed_export));
        EXPECT_TRUE(std::filesystem::exists(exports / killed_save));
    }
}

// Both ends are finite, but their difference, -2e308, is beyond the largest double (about 1.8e308)
// and overflows to infinity. Checking the ends alone would let this range through.
TEST_F(AnalysisCli, SweepRefusesRangesWhosePointsAreNotFinite) {
    const CliResult r = run_cli({"sweep", path("r.orvane"), "--param", "0", "--from", "1e308",
                                 "--to", "-1e308", "--steps", "3"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("gives points that are not finite numbers."), std::string::npos) << r.err;
    // Empty stdout shows that the range is refused before the header is written.
    EXPECT_EQ(r.out, "");
}

// With too little address space for 128 thread stacks, the threads that could
// be started do the work; the result is the serial one.
TEST_F(AnalysisCli, SweepWithMoreJobsThanThreadsFallsBackToTheThreadsItHas) {
    const std::vector<std::string> args = {
        "sweep", path("r.orvane"), "--param", "0", "--from", "1", "--to", "4", "--steps", "40"};
    // run_cli puts this text unquoted before the binary. The shell first limits itself and its
    // children to 300000 KiB, leaving the test process alone, and the assignment after the
    // semicolon then applies to the binary.
    const std::string limited = "ulimit -v 300000; ORVANE_COOLPROP_LIBRARY=/nonexistent";
    // The serial run gets the same limit and library setting, so the number of jobs is the only
    // difference between the two.
    const CliResult serial = run_cli(args, limited);
    ASSERT_EQ(serial.status, 0) << serial.err;
    auto parallel_args = args;
    parallel_args.insert(parallel_args.end(), {"--jobs", "128"});
    const CliResult parallel = run_cli(parallel_args, limited);
    EXPECT_EQ(parallel.status, 0) << parallel.err;
    EXPECT_EQ(parallel.out, serial.out);
    EXPECT_EQ(parallel.err, "");  // stderr is no terminal here: no progress either
}

// On a terminal the sweep reports its progress on stderr; Ctrl+C stops it
// with the points solved so far written and the status 130.
TEST_F(AnalysisCli, SweepShowsProgressOnATerminalAndStopsCleanlyOnCtrlC) {
    // Both strings are built before the fork, so the child only has to pass on finished character
    // data.
    const std::string out = path("partial.csv");
    const std::string project = path("r.orvane");
    int terminal = -1;
    // The child gets the new terminal as stdin, stdout and stderr, and the parent holds the other
    // end in terminal.
    const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    // The child must never return into the test runner: it either becomes the binary or leaves
    // through _exit, which skips the exit handlers and buffers copied from the parent.
    if (pid == 0) {
        // Sending stdout to a file leaves only stderr on the terminal, so the rows and the
        // progress text can be checked apart.
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, STDOUT_FILENO);
        ::execl(ORVANE_CLI, ORVANE_CLI, "sweep", project.c_str(), "--param", "0", "--from", "1",
                "--to", "4", "--steps", "100000", "--jobs", "2", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    std::string seen;
    char buffer[4096];
    // Returns false at the end and on an error alike. Both matter, because on Linux reading the
    // parent's end fails with EIO once the child's end is closed.
    auto read_some = [&] {
        const ssize_t n = ::read(terminal, buffer, sizeof buffer);
        if (n > 0)
            seen.append(buffer, static_cast<std::size_t>(n));
        return n > 0;
    };
    // Waiting for the time estimate makes sure the sweep is under way before the signal is sent.
    // If the child ends early, read_some returns false and the loop still stops.
    while (seen.find(" left") == std::string::npos && read_some()) {
    }
    ::kill(pid, SIGINT);
    // Reading on until the child has gone collects its closing message and keeps it from blocking
    // on a full terminal buffer. Closing the terminal sooner would send it a hangup signal.
    while (read_some()) {
    }
    ::close(terminal);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // The process must leave by its own exit, not be killed by SIGINT; 130 is the usual 128 plus
    // signal number 2.
    ASSERT_TRUE(WIFEXITED(status)) << seen;
    EXPECT_EQ(WEXITSTATUS(status), 130) << seen;
    EXPECT_NE(seen.find("/100000 points, "), std::string::npos) << seen;
    EXPECT_NE(seen.find(" points/s, about "), std::string::npos) << seen;
    EXPECT_NE(seen.find("Interrupted: "), std::string::npos) << seen;

    // The points written are the first values, in order, each solved.
    const auto rows = csv_lines(read_text(out));
    ASSERT_GE(rows.size(), 2u);
    // A complete run would have 100001 rows with the header, so fewer proves that the sweep was
    // cut short.
    EXPECT_LT(rows.size(), 100001u);
    // Without the header, the rows in the file must match the count the message reports.
    EXPECT_NE(seen.find(std::to_string(rows.size() - 1) + " of 100000 points"), std::string::npos)
        << seen;
    EXPECT_EQ(rows[1].rfind("1.0,True,Fully constrained,", 0), 0u) << rows[1];
    // 100000 points have 99999 gaps between them, so each step is 3 / 99999, about 0.00003.
    const double step = 3.0 / 99999.0;
    // stod stops at the first comma and so reads just the swept value. Row 1 must be 1.0 and row 2
    // about 1.00003; a skipped or swapped point would fail.
    for (std::size_t i = 1; i < rows.size(); ++i)
        EXPECT_NEAR(std::stod(rows[i]), 1.0 + step * static_cast<double>(i - 1), 1e-12) << i;
}

// The T2 plant with its boiler switched to Duty while its outlet temperature
// is also constrained, and a turbine efficiency above 1.
Project misspecified_t2(bool conflict) {
    // The turbine's efficiency is wrong in both variants. Without conflict that is the only change
    // and the project still solves with a warning; with it, State 1 is fixed twice and the solve
    // fails.
    Project p = examples::build_t2_real_rankine();
    for (Component& c : p.components) {
        if (c.name == "Boiler" && conflict)
            c.properties.set("outlet_mode", std::string("Duty"));
        if (c.name == "Turbine")
            c.properties.set("eta_isentropic", 1.5);
    }
    // The first connection is the one the diagnosis calls State 1.
    if (conflict)
        p.connections.front().constraints.set("T_C", 540.0);
    return p;
}

TEST_F(AnalysisCli, SolveAndCheckShowTheDiagnosisAndTheWarnings) {
    misspecified_t2(true).save(path("bad.orvane"));
    const std::string first_line =
        "The Boiler's heat input 1000 kW and the T = 540 °C constraint on State 1 both fix State "
        "1's enthalpy";
    // The boiler's own temperature is ignored in Duty mode: a warning too.
    const std::string ignored = "Boiler: Outlet temperature 540 °C is ignored in Duty mode.";
    const std::string warning =
        "Turbine: Isentropic efficiency 1.5 is outside 0.0001 to 1; 1 was used.";

    const CliResult text = run_cli({"solve", path("bad.orvane")});
    EXPECT_EQ(text.status, 1);  // the exit follows the status, not the warnings
    EXPECT_NE(text.out.find("Diagnosis:\n- " + first_line), std::string::npos) << text.out;
    // The two warnings are matched as one block, so their order counts: the boiler's before the
    // turbine's.
    EXPECT_NE(text.out.find("Warnings:\n- " + ignored + "\n- " + warning + "\n"), std::string::npos)
        << text.out;

    const CliResult json = run_cli({"solve", path("bad.orvane"), "--json"});
    const JsonObject o = parse_json(json.out).as_object();
    const JsonArray& diagnosis = o.get("diagnosis")->as_array();
    ASSERT_FALSE(diagnosis.empty());
    EXPECT_EQ(diagnosis.front().as_string().rfind(first_line, 0), 0u);
    const JsonArray& warnings = o.get("warnings")->as_array();
    ASSERT_EQ(warnings.size(), 2u);
    // An ignored input has no replacement, so used is null. The efficiency of 1.5 was cut to its
    // upper limit, so its used value is 1.0.
    EXPECT_TRUE(warnings[0].as_object().get("used")->is_null());
    EXPECT_EQ(warnings[1].as_object().get("key")->as_string(), "eta_isentropic");
    EXPECT_EQ(warnings[1].as_object().get("used")->as_double(), 1.0);

    const CliResult check = run_cli({"check", path("bad.orvane"), "--solve"});
    // check succeeds by giving its advice, so it exits with 0 for the same project that makes
    // solve exit with 1.
    EXPECT_EQ(check.status, 0);
    EXPECT_NE(check.out.find("WHAT TO DO NEXT\n\u2192  " + first_line), std::string::npos)
        << check.out;
    EXPECT_NE(check.out.find("INPUTS NOT USED AS GIVEN\n\u26a0  " + ignored + "\n\u26a0  " +
                             warning + "\n"),
              std::string::npos)
        << check.out;
}

TEST_F(AnalysisCli, SweepMarksPointsWithWarnings) {
    misspecified_t2(false).save(path("eta.orvane"));
    const CliResult r = run_cli({"sweep", path("eta.orvane"), "--param", "0", "--from", "30",
                                 "--to", "35", "--steps", "2"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto rows = csv_lines(r.out);
    ASSERT_EQ(rows.size(), 3u);
    // 9 is the length of ",warnings", so this checks that warnings is the last column.
    EXPECT_EQ(rows[0].substr(rows[0].size() - 9), ",warnings");
    // A warning does not make a point fail: each row is still solved.
    for (std::size_t i = 1; i < rows.size(); ++i)
        EXPECT_NE(rows[i].find(",True,Fully constrained,"), std::string::npos) << rows[i];
    const std::string tail =
        "Turbine: Isentropic efficiency 1.5 is outside 0.0001 to 1; 1 was used.";
    // The message holds no comma, so it stands unquoted and ends the row exactly.
    EXPECT_EQ(rows[1].substr(rows[1].size() - tail.size()), tail);
}

}  // namespace
}  // namespace orvane
