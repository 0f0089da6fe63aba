// Runs the real orvane-cli binary and checks its output, files and exit codes.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli_runner.h"
#include "domain/model.h"
#include "test_files.h"

namespace fs = std::filesystem;

namespace orvane {
namespace {

using CliTest = testing_support::TempDirTest;

TEST_F(CliTest, ExampleThenConvertGivesIdenticalBytes) {
    ASSERT_EQ(run_cli({"example", "T4", path("t4.orvane")}).status, 0);
    ASSERT_EQ(run_cli({"convert", path("t4.orvane"), path("t4b.orvane")}).status, 0);
    EXPECT_EQ(read_text(path("t4.orvane")), read_text(path("t4b.orvane")));
    EXPECT_EQ(Project::load(path("t4b.orvane")).title,
              "Regenerative Rankine, Open FWH (verified T4)");
}

TEST_F(CliTest, ConvertReadsSchemaOneLegacyFiles) {
    const std::string in =
        std::string(ORVANE_TEST_DATA) + "/project_file/schema1_r134a.tavrin.json";
    ASSERT_EQ(run_cli({"convert", in, path("new.orvane")}).status, 0);
    Project p = Project::load(path("new.orvane"));
    ASSERT_EQ(p.loops.size(), 1u);
    EXPECT_EQ(p.loops.front().name, "Loop 1");
    EXPECT_EQ(p.fluid(), "R134a");
    EXPECT_EQ(p.components_in_loop(p.loops.front().id).size(), p.components.size());
}

TEST_F(CliTest, VersionAndExampleList) {
    const CliResult v = run_cli({"version"});
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.out, read_text(std::string(ORVANE_TEST_DATA) + "/../../VERSION"));
    const CliResult list = run_cli({"examples"});
    EXPECT_EQ(list.status, 0);
    EXPECT_EQ(list.out.rfind("T1\tPower Cycles\tIdeal Rankine Cycle\n", 0), 0u);
    EXPECT_NE(list.out.find("BRAYTON_SAMPLE\tSamples\tHelium Brayton Microreactor\n"),
              std::string::npos);
}

TEST_F(CliTest, ErrorsAreOneSentenceWithExitStatus) {
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* says;
    };
    std::ofstream(path("future.orvane")) << R"({"schema_version": 7})";
    std::ofstream(path("junk.orvane")) << "not json";
    const Case cases[] = {
        {{}, 2, "Usage:"},
        {{"frobnicate"}, 2, "Unknown command 'frobnicate'."},
        {{"example", "T99", path("x.orvane")}, 2, "There is no example with the id 'T99'"},
        {{"example", "T1"}, 2, "Usage: orvane-cli example ID OUT"},
        {{"convert", path("missing.orvane"), path("o.orvane")}, 1, "does not exist"},
        {{"convert", path("junk.orvane"), path("o.orvane")}, 1, "not valid JSON"},
        {{"convert", path("future.orvane"), path("o.orvane")},
         1,
         "This project file uses schema version 7, which is newer than this build of Orvane Studio "
         "supports (2)."},
        {{"example", "T1", dir_.string()}, 1, "Could not save project"},
    };
    for (const auto& c : cases) {
        const CliResult r = run_cli(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("terminate"), std::string::npos) << r.err;
    }
    EXPECT_FALSE(fs::exists(path("o.orvane")));
}

}  // namespace
}  // namespace orvane
