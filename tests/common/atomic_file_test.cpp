#include "common/atomic_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/errors.h"
#include "test_files.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace orvane {
namespace {

using testing_support::read_text;

bool has_temp_files(const fs::path& dir) {
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().rfind(".orvane_save_", 0) == 0)
            return true;
    return false;
}

using AtomicFileTest = testing_support::TempDirTest;

TEST_F(AtomicFileTest, ReplacesExistingFileAndKeepsOwnerOnlyMode) {
    const fs::path target = dir_ / "p.orvane";
    write_file_atomically(target, "old");
    write_file_atomically(target, "new contents");
    EXPECT_EQ(read_text(target), "new contents");
    EXPECT_FALSE(has_temp_files(dir_));
    const auto perms = fs::status(target).permissions();
    EXPECT_EQ(perms & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
}

TEST_F(AtomicFileTest, CreatesMissingFolders) {
    const fs::path target = dir_ / "a" / "b" / "p.orvane";
    write_file_atomically(target, "x");
    EXPECT_EQ(read_text(target), "x");
}

TEST_F(AtomicFileTest, TargetThatIsAFolderFailsCleanly) {
    fs::create_directories(dir_ / "taken.orvane" / "inside");
    EXPECT_THROW(write_file_atomically(dir_ / "taken.orvane", "x"), FileError);
    EXPECT_TRUE(fs::is_directory(dir_ / "taken.orvane" / "inside"));
    EXPECT_FALSE(has_temp_files(dir_));
}

TEST_F(AtomicFileTest, ParentThatIsAFileFails) {
    write_file_atomically(dir_ / "plain", "x");
    EXPECT_THROW(write_file_atomically(dir_ / "plain" / "p.orvane", "y"), FileError);
    EXPECT_EQ(read_text(dir_ / "plain"), "x");
}

#ifndef _WIN32
TEST_F(AtomicFileTest, ReadOnlyFolderLeavesPreviousFileUntouched) {
    const fs::path target = dir_ / "p.orvane";
    write_file_atomically(target, "previous");
    // Root ignores permission bits, so as root the folder is made immutable instead.
    const bool root = geteuid() == 0;
    const std::string lock = "chattr +i '" + dir_.string() + "' 2>/dev/null";
    const std::string unlock = "chattr -i '" + dir_.string() + "' 2>/dev/null";
    if (root) {
        if (std::system(lock.c_str()) != 0)
            GTEST_SKIP() << "cannot make a folder read-only as root here";
    } else {
        fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
    }
    EXPECT_THROW(write_file_atomically(target, "replacement"), FileError);
    if (root)
        EXPECT_EQ(std::system(unlock.c_str()), 0);
    else
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
    EXPECT_EQ(read_text(target), "previous");
    EXPECT_FALSE(has_temp_files(dir_));
}
#endif

TEST_F(AtomicFileTest, ReadFileBytesRefusesMissingFolderAndOversize) {
    EXPECT_THROW(read_file_bytes(dir_ / "missing", 100), FileError);
    EXPECT_THROW(read_file_bytes(dir_, 100), FileError);
    write_file_atomically(dir_ / "big", std::string(101, 'x'));
    EXPECT_THROW(read_file_bytes(dir_ / "big", 100), FileError);
    EXPECT_EQ(read_file_bytes(dir_ / "big", 101).size(), 101u);
}

}  // namespace
}  // namespace orvane
