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

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace orvane {
namespace {

using CliTest = testing_support::TempDirTest;

// Checks how the binary creates, converts and lists projects, and what it leaves on disk when it
// succeeds or refuses. Tests prepare files in a temporary folder, run the command, then read the
// results back as raw bytes or through Project::load. Failures must give the right exit status and
// wording, and must not leave an output file. The last test reads a system call trace to check the
// order of the steps in a save.
TEST_F(CliTest, ExampleThenConvertGivesIdenticalBytes) {
    ASSERT_EQ(run_cli({"example", "T4", path("t4.orvane")}).status, 0);
    ASSERT_EQ(run_cli({"convert", path("t4.orvane"), path("t4b.orvane")}).status, 0);
    // Loading and saving again must not change a byte, so equal projects give equal files.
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
    // Every component of the old file must end up in the single loop that the conversion yields.
    EXPECT_EQ(p.components_in_loop(p.loops.front().id).size(), p.components.size());
}

TEST_F(CliTest, VersionAndExampleList) {
    const CliResult v = run_cli({"version"});
    EXPECT_EQ(v.status, 0);
    // The whole file is compared, so the output must match its line ending too.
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
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before any command reads it.
    std::ofstream(path("future.orvane")) << R"({"schema_version": 7})";
    std::ofstream(path("junk.orvane")) << "not json";
    // Status 2 stands for a wrong command line and 1 for a proper command whose work failed. The
    // last case names an existing folder as the output file, so the save itself fails.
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
        // "terminate" is how the C++ runtime reports an uncaught exception, so its absence shows
        // the error was handled.
        EXPECT_EQ(r.err.find("terminate"), std::string::npos) << r.err;
    }
    // One check after the loop covers all the failed converts, since they share this output name.
    EXPECT_FALSE(fs::exists(path("o.orvane")));
}

// convert writes through a link to the real file, refuses pipes and devices
// as targets and as inputs (a pipe as input must not hang), and never
// replaces them.
TEST_F(CliTest, ConvertWritesThroughLinksAndRefusesSpecialFiles) {
    ASSERT_EQ(run_cli({"example", "T4", path("t4.orvane")}).status, 0);
    const std::string bytes = read_text(path("t4.orvane"));
    std::ofstream(path("real.orvane")) << "old";
    // The relative target is resolved from the link's own folder, so it means the real.orvane
    // beside it.
    fs::create_symlink("real.orvane", path("link.orvane"));
    ASSERT_EQ(run_cli({"convert", path("t4.orvane"), path("link.orvane")}).status, 0);
    EXPECT_TRUE(fs::is_symlink(path("link.orvane")));
    EXPECT_EQ(read_text(path("real.orvane")), bytes);

    // Nothing opens the other end of this pipe, so a plain blocking open of it would wait forever.
    ASSERT_EQ(::mkfifo(path("pipe.orvane").c_str(), 0644), 0);
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    // /proc/self/status counts as a regular file, so it passes the check of the file type and is
    // refused only when its text is parsed.
    const Case cases[] = {
        {{"convert", path("t4.orvane"), path("pipe.orvane")}, "it is a pipe, not a regular file"},
        {{"convert", path("t4.orvane"), "/dev/null"}, "it is a device, not a regular file"},
        {{"convert", path("pipe.orvane"), path("o.orvane")}, "is a pipe, not a regular file"},
        {{"convert", "/proc/self/status", path("o.orvane")}, "not valid JSON"},
    };
    for (const auto& c : cases) {
        const CliResult r = run_cli(c.args);
        EXPECT_NE(r.status, 0) << c.args[1];
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    // Replacing a target by rename would have turned the pipe into a regular file.
    EXPECT_TRUE(fs::is_fifo(path("pipe.orvane")));
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    EXPECT_FALSE(fs::exists(path("o.orvane")));
}

// The new file is flushed before the rename and its folder after it, so a
// power cut after the command cannot bring back the old file. Watched with
// strace where it is installed.
TEST_F(CliTest, SavingSyncsTheFileBeforeAndTheFolderAfterTheRename) {
    if (std::system("command -v strace >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "strace is not installed";
    ASSERT_EQ(run_cli({"example", "T1", path("t1.orvane")}).status, 0);
    const std::string log = path("trace.log");
    // The strace command takes the place of the variable prefix and so wraps the binary. Its log
    // goes to a file of its own, which keeps stderr clean, and it passes on the binary's exit
    // status.
    const CliResult r =
        run_cli({"convert", path("t1.orvane"), path("out.orvane")},
                "strace -f -qq -e trace=openat,rename,renameat,renameat2,fsync,close -o " +
                    shell_quote(log));
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream lines(read_text(log));
    std::string line, temp_fd, folder_fd;
    bool synced_file = false, renamed = false, synced_folder = false;
    // Takes what follows the last "= ", the call's result: a line ending in "= 5" gives "5", the
    // descriptor to look for in later fsync calls.
    auto result_of = [](const std::string& l) { return l.substr(l.rfind("= ") + 2); };
    // With its quotes the name matches only the folder itself, not the files in it, whose paths go
    // on after the folder's name.
    std::string quoted_dir(1, '"');
    quoted_dir.append(dir_.string()).push_back('"');
    while (std::getline(lines, line)) {
        const bool opens = line.find("openat(") != std::string::npos;
        // The order is checked by the stage reached. Before the rename only the temporary file's
        // fsync counts; after it, only a folder opened and synced from then on. A folder synced
        // too early therefore leaves synced_folder false.
        if (!renamed) {
            if (opens && line.find(".orvane_save_") != std::string::npos)
                temp_fd = result_of(line);
            else if (!temp_fd.empty() && line.find("fsync(" + temp_fd + ")") != std::string::npos)
                synced_file = true;
            else if (line.find("rename") != std::string::npos &&
                     line.find("out.orvane") != std::string::npos)
                renamed = true;
        } else if (folder_fd.empty()) {
            if (opens && line.find("O_DIRECTORY") != std::string::npos &&
                line.find(quoted_dir) != std::string::npos)
                folder_fd = result_of(line);
        } else if (line.find("fsync(" + folder_fd + ")") != std::string::npos) {
            synced_folder = true;
        }
    }
    EXPECT_TRUE(synced_file);
    EXPECT_TRUE(renamed);
    EXPECT_TRUE(synced_folder) << read_text(log);
}

}  // namespace
}  // namespace orvane
