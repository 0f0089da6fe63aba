/*
 * Compares the CSV writer's output byte for byte, once from memory and once read back from a saved
 * file.
 */
#include "common/csv.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace orvane {
namespace {

TEST(CsvWriter, QuotesOnlyWhenNeededAndEndsRowsWithCrLf) {
    CsvWriter w;
    w.add_row({"plain", "with,comma", "say \"hi\"", "two\nlines", ""});
    // 0.1 + 0.2 is not the double nearest to 0.3, so it takes 17 digits to write.
    w.add_row({csv_number(1.0), csv_number(4.5e-05), csv_number(0.1 + 0.2)});
    EXPECT_EQ(w.text(),
              "plain,\"with,comma\",\"say \"\"hi\"\"\",\"two\nlines\",\r\n"
              "1.0,4.5e-05,0.30000000000000004\r\n");
}

TEST(CsvWriter, SavesWithoutByteOrderMark) {
    const auto dir = std::filesystem::temp_directory_path() / "orvane_csv_test";
    std::filesystem::remove_all(dir);
    CsvWriter w;
    w.add_row({"T [°C]"});
    w.save(dir / "out.csv");
    // Binary mode keeps the stream from turning CRLF into LF on Windows.
    std::ifstream in(dir / "out.csv", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_EQ(ss.str(),
              "T [\xC2\xB0"
              "C]\r\n");
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace orvane
