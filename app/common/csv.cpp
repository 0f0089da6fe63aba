/*
 * Builds CSV text in memory, row by row, and hands the finished text to the atomic file writer;
 * nothing reaches the disk before a save is asked for.
 */
#include "common/csv.h"

#include "common/atomic_file.h"
#include "common/number_format.h"

namespace orvane {

void append_csv_field(std::string& out, std::string_view field) {
    if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
        out += field;
        return;
    }
    out += '"';
    // A quote inside the field is written twice so that it cannot end the field: a"b becomes
    // "a""b".
    for (char c : field) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

void CsvWriter::add_row(const std::vector<std::string>& fields) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
            text_ += ',';
        append_csv_field(text_, fields[i]);
    }
    text_ += "\r\n";
}

void CsvWriter::save(const std::filesystem::path& path) const {
    save_csv_text(path, text_);
}

void save_csv_text(const std::filesystem::path& path, std::string_view text) {
    write_file_atomically(path, text, CSV_TEMP_PREFIX);
}

std::string csv_number(double value) {
    return format_shortest(value);
}

}  // namespace orvane
