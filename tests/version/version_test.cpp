/*
 * Checks that the reported version is three dotted numbers equal to the repository's VERSION file,
 * and that reading such a file trims it and throws FileError when it is missing or blank.
 */
#include "version/version.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

namespace fs = std::filesystem;

namespace orvane {
namespace {

TEST(Version, BuildTreeVersionIsTheRepositoryVersion) {
    const std::string v = get_version();
    EXPECT_TRUE(std::regex_match(v, std::regex(R"(\d+\.\d+\.\d+)"))) << v;
    // Two steps up must land on the directory holding VERSION; a trailing slash in the macro would
    // use up one.
    std::ifstream in(fs::path(ORVANE_TEST_DATA).parent_path().parent_path() / "VERSION");
    std::string repo;
    in >> repo;
    EXPECT_EQ(v, repo);
}

TEST(Version, ReadTrimsWhiteSpaceAndNamesAMissingFile) {
    const fs::path root = fs::temp_directory_path() / "orvane_version_test";
    // A VERSION left by an aborted run would defeat the missing-file case.
    fs::remove_all(root);
    fs::create_directories(root);
    try {
        read_version_file(root);
        FAIL() << "missing VERSION accepted";
    } catch (const FileError& e) {
        EXPECT_NE(std::string(e.what()).find((root / "VERSION").string()), std::string::npos);
    }
    std::ofstream(root / "VERSION") << "  1.2.3\r\n";
    EXPECT_EQ(read_version_file(root), "1.2.3");
    // White space alone trims to nothing, which must throw rather than give an empty version.
    std::ofstream(root / "VERSION") << "\n \n";
    EXPECT_THROW(read_version_file(root), FileError);
    fs::remove_all(root);
}

}  // namespace
}  // namespace orvane
