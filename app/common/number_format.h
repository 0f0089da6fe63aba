#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// Shortest decimal text that reads back as the same double, in the form used by
// project files and CSV: plain notation with at least one digit after the point
// when the decimal exponent lies in [-4, 15] (1.0, 0.05, 1000.0), exponent
// notation otherwise with a sign and two or more exponent digits (4.5e-05,
// 1e+16). Non-finite values give "nan", "inf" and "-inf"; callers that need
// other tokens (the JSON writer) handle them first.
std::string format_shortest(double value);

// Appends format_shortest(value) to out without a temporary string.
void append_shortest(std::string& out, double value);

// Display form of a number in result tables and summaries: "-" for NaN or an
// infinity; exponent form with four decimals (1.2346e+05, 5.0000e-05) for
// magnitudes of at least 100000 or greater than 0 and below 0.0001; otherwise
// `digits` significant digits with trailing zeros and a trailing point
// dropped (101.325, 12345.7, 1, 0).
std::string clean_number(double value, int digits = 6);
// printf-%g style text with `digits` significant digits (1.0 as 1, 0.05 as
// 0.05, 1234567 as 1.23457e+06), independent of the C locale.
std::string format_general(double value, int digits = 6);

// True when a decimal text whose value is out of a double's range is too small
// (reads as zero) rather than too large.
bool decimal_text_underflows(std::string_view text);

// An absent value shows as "-".
std::string clean_number(std::optional<double> value, int digits = 6);

// A result table's cell: `decimals` digits after the point, so that a column
// of one quantity lines up (1610.32, 3.87); "-" for NaN or an infinity. A
// value that would keep fewer than three significant digits, or that has ten
// or more before the point, shows three or six significant digits instead
// (0.00123, 1.23457e+10).
std::string format_fixed(double value, int decimals);
std::string format_fixed(std::optional<double> value, int decimals);

// Reads a whole text as a number the way a user would type it: surrounding
// blanks ignored, an optional sign, decimal or exponent notation with digits
// optionally grouped by single underscores between digits (1_000), and "nan",
// "inf" or "infinity" in any case. Absent when the text is not a number
// (the empty text included).
std::optional<double> parse_number(std::string_view text);

}  // namespace orvane
