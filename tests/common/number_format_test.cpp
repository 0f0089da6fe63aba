/*
 * Pins down how numbers turn into text and back. Three output forms are compared with expected
 * strings: the shortest text that reads back to the same double, a compact display form, and a
 * form with a requested number of decimals. The reader is then tested on typed input, including
 * digit grouping and the special words. These are mainly tables of input and expected text; the
 * shortest form is also tried on random bit patterns.
 */
#include "common/number_format.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace orvane {
namespace {

struct Case {
    double value;
    const char* text;
};

// Expected texts follow the shortest round-trip rule: plain notation for decimal
// exponents -4..15, exponent notation with a sign and two digits otherwise.
TEST(FormatShortest, MatchesTheFileLayout) {
    const Case cases[] = {
        {1.0, "1.0"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {0.05, "0.05"},
        {4.5e-05, "4.5e-05"},
        {0.0001, "0.0001"},
        {0.00012345, "0.00012345"},
        {1e+16, "1e+16"},
        {1e15, "1000000000000000.0"},
        {123456789012345680.0, "1.2345678901234568e+17"},
        {1000.0, "1000.0"},
        {-273.15, "-273.15"},
        {0.1 + 0.2, "0.30000000000000004"},
        {2756.19776, "2756.19776"},
        {1e-300, "1e-300"},
        {1.5e300, "1.5e+300"},
        {std::numeric_limits<double>::denorm_min(), "5e-324"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {std::nan(""), "nan"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(format_shortest(c.value), c.text) << c.text;
}

TEST(FormatShortest, ReadsBackToTheSameDouble) {
    // The fixed seed repeats the same patterns on each run. Drawing the 64 bits directly spreads
    // the values over the whole exponent range, which a uniform range of doubles would not.
    std::mt19937_64 rng(12345);
    std::uniform_int_distribution<std::uint64_t> bits;
    for (int i = 0; i < 20000; ++i) {
        const std::uint64_t b = bits(rng);
        double v;
        std::memcpy(&v, &b, sizeof v);
        // An exponent field of all ones means NaN or infinity, about one pattern in 2048; those
        // texts have their own rows in the table above.
        if (!std::isfinite(v))
            continue;
        const std::string text = format_shortest(v);
        double back = 0;
        auto res = std::from_chars(text.data(), text.data() + text.size(), back);
        ASSERT_EQ(res.ec, std::errc()) << text;
        ASSERT_EQ(res.ptr, text.data() + text.size()) << text;
        // Comparing bytes also tells -0.0 from 0.0, which == treats as equal.
        ASSERT_EQ(std::memcmp(&back, &v, sizeof v), 0) << text;
    }
}

// Display form of result tables: the rule's own examples and its boundaries.
TEST(CleanNumber, TableOfCases) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Row {
        double value;
        const char* text;
    };
    // Plain form keeps six significant digits and drops trailing zeros, so 12345.6789 gives
    // 12345.7. From 100000 up and below 0.0001 in magnitude, zero excepted, four decimals and an
    // exponent are used.
    const Row cases[] = {
        {123456.0, "1.2346e+05"},
        {0.00005, "5.0000e-05"},
        {101.325, "101.325"},
        {12345.6789, "12345.7"},
        {1.0, "1"},
        {0.0, "0"},
        {100000.0, "1.0000e+05"},  // at the upper boundary: exponent form
        {99999.4, "99999.4"},
        {0.0001, "0.0001"},  // at the lower boundary: plain form
        {0.000099999, "9.9999e-05"},
        {-2545.551545, "-2545.55"},
        {-123456.0, "-1.2346e+05"},
        {0.345043, "0.345043"},
        {1e300, "1.0000e+300"},
        {std::nan(""), "-"},
        {inf, "-"},
        {-inf, "-"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(clean_number(c.value), c.text) << c.text;
    EXPECT_EQ(clean_number(3.14159265, 3), "3.14");
    EXPECT_EQ(clean_number(std::optional<double>{}), "-");
    EXPECT_EQ(clean_number(std::optional<double>{2.5}), "2.5");
}

TEST(FormatFixed, ColumnsLineUpAndSmallValuesKeepTheirDigits) {
    struct Row {
        double value;
        int decimals;
        const char* text;
    };
    // Small values that the requested decimals would wipe out switch to a general form: -0.001 at
    // two decimals would read -0.00 and is written -0.001 instead. A very large value such as
    // 2.5e10 switches to an exponent too, while 1234567 stays plain.
    const Row cases[] = {
        {1610.3241, 2, "1610.32"}, {3.86726, 4, "3.8673"},    {15000.0, 2, "15000.00"},
        {0.0, 2, "0.00"},          {-0.001, 2, "-0.001"},     {-0.0001, 4, "-0.0001"},
        {0.00123, 2, "0.00123"},   {1234567.0, 0, "1234567"}, {2.5e10, 2, "2.5e+10"},
        {-15.1, 2, "-15.10"},      {0.85, 4, "0.8500"},       {std::nan(""), 2, "-"},
        {-0.004, 1, "-0.004"},     {-0.00001, 4, "-1e-05"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(format_fixed(c.value, c.decimals), c.text) << c.value;
    EXPECT_EQ(format_fixed(std::optional<double>{}, 2), "-");
    // A value that rounds to zero carries no sign.
    EXPECT_EQ(format_fixed(-0.0, 2), "0.00");
}

TEST(ParseNumber, AcceptsTypedNumbersOnly) {
    struct Row {
        const char* text;
        std::optional<double> value;
    };
    // Surrounding blanks and a single sign are accepted, and a number too large for a double gives
    // infinity instead of a refusal. An empty optional means the text is refused.
    const Row cases[] = {
        {"1000", 1000.0},
        {" 2.5 ", 2.5},
        {"+4", 4.0},
        {"-0.5", -0.5},
        {"1e3", 1000.0},
        {".5", 0.5},
        {"5.", 5.0},
        {"1e999", std::numeric_limits<double>::infinity()},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"abc", std::nullopt},
        {"1.0kg", std::nullopt},
        {"--1", std::nullopt},
        {"+-1", std::nullopt},
        {"0x10", std::nullopt},
        // digit grouping: single underscores between two digits only
        {"1_000", 1000.0},
        {"1_000.000_5", 1000.0005},
        {"1e1_0", 1e10},
        {" -2_5 ", -25.0},
        {"_1", std::nullopt},
        {"1_", std::nullopt},
        {"1__0", std::nullopt},
        {"1_.5", std::nullopt},
        {"1._5", std::nullopt},
        {"1_e5", std::nullopt},
        {"in_f", std::nullopt},
        // only the three special words
        {"INF", std::numeric_limits<double>::infinity()},
        {"-iNfInItY", -std::numeric_limits<double>::infinity()},
        {"infin", std::nullopt},
        {"nan(1)", std::nullopt},
        {"nanx", std::nullopt},
        {"e5", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_number(c.text), c.value) << '"' << c.text << '"';
    // NaN equals nothing, itself included, so these inputs cannot go in the table.
    EXPECT_TRUE(std::isnan(*parse_number("nan")));
    EXPECT_TRUE(std::isnan(*parse_number(" -NaN ")));
    EXPECT_EQ(*parse_number("-Infinity"), -std::numeric_limits<double>::infinity());
}

}  // namespace
}  // namespace orvane
