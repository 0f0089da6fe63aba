#pragma once

#include <string>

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

}  // namespace orvane
