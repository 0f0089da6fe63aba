#include "common/number_format.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace orvane {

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
        if (*p != '.') digits[ndigits++] = *p;
        ++p;
    }
    int exponent = 0;
    if (p < end) std::from_chars(p + (p[1] == '+' ? 2 : 1), end, exponent);

    if (negative) out += '-';
    if (exponent >= -4 && exponent <= 15) {
        if (exponent < 0) {
            out += "0.";
            out.append(static_cast<std::size_t>(-exponent - 1), '0');
            out.append(digits, static_cast<std::size_t>(ndigits));
        } else {
            const int int_digits = exponent + 1;
            for (int i = 0; i < int_digits; ++i) out += i < ndigits ? digits[i] : '0';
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
        if (mag < 10) out += '0';
        out += std::to_string(mag);
    }
}

std::string format_shortest(double value) {
    std::string out;
    append_shortest(out, value);
    return out;
}

}  // namespace orvane
