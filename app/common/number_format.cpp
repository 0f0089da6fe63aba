/*
 * Converts doubles to text and typed text back to doubles, with a point as the decimal separator
 * whatever the C locale says, because it builds on to_chars and from_chars. append_shortest keeps
 * enough digits to read back the same value, and the JSON and CSV writers use it. clean_number,
 * format_general and format_fixed round to a chosen precision for reading; the first and last of
 * them show "-" for a missing or non-finite value.
 */
#include "common/number_format.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <system_error>

namespace orvane {

// Collects the digits without sign and point, reads the exponent, and lays the number out anew.
// 1234.5 arrives as 1.2345e+03: digits 12345 and exponent 3, so four digits go before the point.
void append_shortest(std::string& out, double value) {
    if (std::isnan(value)) {
        out += "nan";
        return;
    }
    if (std::isinf(value)) {
        out += value > 0 ? "inf" : "-inf";
        return;
    }
    // The scientific form of to_chars gives the shortest round-trip digits;
    // the layout is then chosen from the decimal exponent.
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    const char* p = buf;
    const char* end = res.ptr;
    bool negative = false;
    if (*p == '-') {
        negative = true;
        ++p;
    }
    char digits[32];
    int ndigits = 0;
    while (p < end && *p != 'e') {
        if (*p != '.')
            digits[ndigits++] = *p;
        ++p;
    }
    // from_chars accepts a minus but no plus, so the plus of e+03 is skipped together with the e.
    int exponent = 0;
    if (p < end)
        std::from_chars(p + (p[1] == '+' ? 2 : 1), end, exponent);

    if (negative)
        out += '-';
    // Exponents from -4 to 15 use plain notation with a point: 0.00012 gets three zeros after
    // "0.", and 100.0 is one digit padded to three, then ".0". Beyond that range, 1e16 becomes
    // 1e+16.
    if (exponent >= -4 && exponent <= 15) {
        if (exponent < 0) {
            out += "0.";
            out.append(static_cast<std::size_t>(-exponent - 1), '0');
            out.append(digits, static_cast<std::size_t>(ndigits));
        } else {
            const int int_digits = exponent + 1;
            for (int i = 0; i < int_digits; ++i)
                out += i < ndigits ? digits[i] : '0';
            out += '.';
            if (ndigits > int_digits)
                out.append(digits + int_digits, static_cast<std::size_t>(ndigits - int_digits));
            else
                out += '0';
        }
    } else {
        out += digits[0];
        if (ndigits > 1) {
            out += '.';
            out.append(digits + 1, static_cast<std::size_t>(ndigits - 1));
        }
        out += 'e';
        out += exponent < 0 ? '-' : '+';
        const int mag = std::abs(exponent);
        if (mag < 10)
            out += '0';
        out += std::to_string(mag);
    }
}

std::string format_shortest(double value) {
    std::string out;
    append_shortest(out, value);
    return out;
}

std::string clean_number(double value, int digits) {
    if (!std::isfinite(value))
        return "-";
    const double magnitude = std::abs(value);
    // Zero is kept out of the scientific branch and prints as 0. That branch ignores digits and
    // has four decimals: 123456 gives 1.2346e+05.
    if (magnitude >= 100000.0 || (magnitude > 0.0 && magnitude < 0.0001)) {
        // to_chars follows printf's %.4e but never the C locale's decimal comma.
        char buf[64];
        auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 4);
        return std::string(buf, res.ptr);
    }
    return format_general(value, digits);
}

std::string format_general(double value, int digits) {
    // Like printf's %g (trailing zeros and point dropped), independent of the locale.
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general,
                             std::max(digits, 1));
    return std::string(buf, res.ptr);
}

std::string format_fixed(double value, int decimals) {
    if (!std::isfinite(value))
        return "-";
    const double magnitude = std::fabs(value);
    if (magnitude >= 1e10)
        return format_general(value, 6);
    // Below this limit a fixed layout would show fewer than three significant digits. With 4
    // decimals the limit is 0.01, so 0.00123 stays 0.00123 instead of becoming 0.0012.
    if (magnitude != 0.0 && magnitude < std::pow(10.0, 2 - decimals))
        return format_general(value, 3);
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed,
                             std::max(decimals, 0));
    std::string text(buf, res.ptr);
    // No "-0.00" for a value that rounds to zero.
    if (text.front() == '-' && text.find_first_not_of("-0.") == std::string::npos)
        text.erase(0, 1);
    return text;
}

std::string format_fixed(std::optional<double> value, int decimals) {
    return value ? format_fixed(*value, decimals) : std::string("-");
}

// Tells too small from too large by spelling alone, since from_chars reports both as out of range.
// Call it only after such a result: it also answers true for an ordinary number like 0.5.
bool decimal_text_underflows(std::string_view text) {
    if (!text.empty() && (text.front() == '-' || text.front() == '+'))
        text.remove_prefix(1);
    return text.find("e-") != std::string_view::npos || text.find("E-") != std::string_view::npos ||
           text.substr(0, 2) == "0." || text.substr(0, 1) == ".";
}

std::string clean_number(std::optional<double> value, int digits) {
    return value ? clean_number(*value, digits) : std::string("-");
}

std::optional<double> parse_number(std::string_view text) {
    auto blank = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    if (text.empty())
        return std::nullopt;
    bool negative = false;
    // The sign is taken off first and applied at the end, so -1e-400 gives -0.0 and -1e400 gives
    // negative infinity. Blanks after the sign are not trimmed, so "- 5" is refused.
    if (text.front() == '+' || text.front() == '-') {
        negative = text.front() == '-';
        text.remove_prefix(1);
        // from_chars takes no sign of its own; a second sign is not a number.
        if (text.empty() || text.front() == '+' || text.front() == '-')
            return std::nullopt;
    }
    // Only the three special words, never "nan(...)" or other spellings.
    const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
    if (!text.empty() && !is_digit(text.front()) && text.front() != '.') {
        std::string word(text);
        for (char& c : word)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (word == "inf" || word == "infinity")
            return negative ? -std::numeric_limits<double>::infinity()
                            : std::numeric_limits<double>::infinity();
        if (word == "nan")
            return std::numeric_limits<double>::quiet_NaN();
        return std::nullopt;
    }
    // Digits may be grouped by single underscores between two digits (1_000).
    std::string ungrouped;
    if (text.find('_') != std::string_view::npos) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] != '_') {
                ungrouped += text[i];
                continue;
            }
            if (i == 0 || i + 1 == text.size() || !is_digit(text[i - 1]) || !is_digit(text[i + 1]))
                return std::nullopt;
        }
        // text is a view into ungrouped from here on, so that string is declared outside this
        // block and must outlive the conversion.
        text = ungrouped;
    }
    double value = 0.0;
    const auto res = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it cannot use, so leftover text, as in 12abc or
    // 0x10, shows as a pointer short of the end and is refused.
    if (res.ec != std::errc() || res.ptr != text.data() + text.size()) {
        // Out-of-range magnitudes read as an infinity or zero, as typed numbers do.
        if (res.ec == std::errc::result_out_of_range && res.ptr == text.data() + text.size()) {
            value = decimal_text_underflows(text) ? 0.0 : std::numeric_limits<double>::infinity();
        } else {
            return std::nullopt;
        }
    }
    return negative ? -value : value;
}

}  // namespace orvane
