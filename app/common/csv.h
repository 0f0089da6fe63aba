#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// The one CSV form of results and sweep files: UTF-8 without byte-order mark,
// comma-separated, a field quoted only when it holds a comma, a double quote or
// a line break (inner quotes doubled), every row ending with CR LF. Numbers go
// in through csv_number so they keep the shortest round-trip form.
class CsvWriter {
  public:
    void add_row(const std::vector<std::string>& fields);
    const std::string& text() const { return text_; }
    // Writes the rows atomically to path.
    void save(const std::filesystem::path& path) const;

  private:
    std::string text_;
};

// Writes finished CSV text atomically to path, as every CSV export does.
void save_csv_text(const std::filesystem::path& path, std::string_view text);

// Appends one field, quoted only when needed.
void append_csv_field(std::string& out, std::string_view field);

// A number as CSV text: shortest round-trip digits ("nan", "inf" for non-finite).
std::string csv_number(double value);

}  // namespace orvane
