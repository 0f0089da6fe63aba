/*
 * Checks JSON writing and parsing against exact texts, exact values and refusals. Objects built in
 * memory go through the indented and the one-line writer, and what these write is fed back to the
 * parser, so the two directions are held to each other. Hand-written texts then probe the parser
 * at its limits: number spelling, nesting depth and broken syntax. A byte-level search for invalid
 * UTF-8 is tested on its own.
 */
#include "common/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orvane {
namespace {

TEST(WriteJson, LayoutAndEscapes) {
    JsonObject inner;
    inner.set("empty_list", JsonArray{});
    inner.set("empty_obj", JsonObject{});
    JsonObject o;
    o.set("whole", 2);
    o.set("real", 1.0);
    // Text outside ASCII leaves as hexadecimal escapes, and a character above U+FFFF as a
    // surrogate pair: U+1F600 less 0x10000 is 0xF600, whose upper bits 0x3D and lower ten bits
    // 0x200 give d83d and de00.
    o.set("text", "°C \"q\" \\ \n\t\x01 😀");
    o.set("list", JsonArray{JsonValue(0.05), JsonValue(nullptr), JsonValue(true)});
    o.set("inner", inner);
    o.set("nan", std::nan(""));
    o.set("inf", std::numeric_limits<double>::infinity());
    o.set("ninf", -std::numeric_limits<double>::infinity());
    const std::string expected =
        "{\n"
        "  \"whole\": 2,\n"
        "  \"real\": 1.0,\n"
        "  \"text\": \"\\u00b0C \\\"q\\\" \\\\ \\n\\t\\u0001 \\ud83d\\ude00\",\n"
        "  \"list\": [\n"
        "    0.05,\n"
        "    null,\n"
        "    true\n"
        "  ],\n"
        "  \"inner\": {\n"
        "    \"empty_list\": [],\n"
        "    \"empty_obj\": {}\n"
        "  },\n"
        "  \"nan\": NaN,\n"
        "  \"inf\": Infinity,\n"
        "  \"ninf\": -Infinity\n"
        "}";
    EXPECT_EQ(write_json(o), expected);
}

TEST(WriteJson, OneLineLayout) {
    JsonObject o;
    o.set("original_path", nullptr);
    o.set("title", "Plant \u00b0C");
    o.set("saved_at", 1700000000.25);
    o.set("list", JsonArray{JsonValue(1), JsonValue("a")});
    o.set("empty", JsonObject{});
    EXPECT_EQ(
        write_json_line(o),
        "{\"original_path\": null, \"title\": \"Plant \\u00b0C\", \"saved_at\": 1700000000.25, "
        "\"list\": [1, \"a\"], \"empty\": {}}");
    EXPECT_EQ(parse_json(write_json_line(o)), JsonValue(o));
}

TEST(ParseJson, RoundTripsWhatItWrites) {
    JsonObject o;
    o.set("a", JsonArray{JsonValue(1), JsonValue(1.5), JsonValue("x\u00e9\U0001F600")});
    o.set("b", JsonObject{{"c", JsonValue(nullptr)}, {"d", JsonValue(false)}});
    const JsonValue back = parse_json(write_json(o));
    EXPECT_EQ(back, JsonValue(o));
    // The number kind has to survive as well as the value: 1 comes back as an integer, 1.5 as a
    // double.
    EXPECT_TRUE(back.as_object().get("a")->as_array()[0].is_int());
    EXPECT_TRUE(back.as_object().get("a")->as_array()[1].is_double());
}

TEST(ParseJson, AcceptsNonFiniteTokens) {
    const JsonValue v = parse_json("[NaN, Infinity, -Infinity]");
    const auto& a = v.as_array();
    EXPECT_TRUE(std::isnan(a[0].as_double()));
    EXPECT_EQ(a[1].as_double(), std::numeric_limits<double>::infinity());
    EXPECT_EQ(a[2].as_double(), -std::numeric_limits<double>::infinity());
}

TEST(ParseJson, RefusesMalformedAndDeepDocuments) {
    const char* bad[] = {"", "{", "{\"a\": }", "[1, 2", "nul", "{\"a\" 1}", "\"\\ud800\""};
    for (const char* text : bad)
        EXPECT_THROW(parse_json(text), JsonParseError) << text;

    // A million nested brackets must be refused without exhausting the stack.
    const std::string deep(1'000'000, '[');
    try {
        parse_json(deep);
        FAIL() << "deep document accepted";
    } catch (const JsonParseError& e) {
        // The text also lacks its closing brackets, which is an error of the same type, so the
        // message has to show that depth was the reason.
        EXPECT_NE(std::string(e.what()).find("levels deep"), std::string::npos);
    }
    std::string ok_depth(MAX_JSON_DEPTH, '[');
    ok_depth += std::string(MAX_JSON_DEPTH, ']');
    EXPECT_NO_THROW(parse_json(ok_depth));
}

TEST(FindInvalidUtf8, FindsTheFirstBadByte) {
    struct Case {
        std::string bytes;
        std::size_t offset;
    };
    // The offset is where the faulty sequence starts, not where it breaks off: the truncated E2 82
    // gives 0. One literal is split before its C because the hex escape would take that letter as
    // a further digit.
    const Case cases[] = {
        {"plain", std::string::npos},
        {"\xC2\xB0"
         "C",
         std::string::npos},
        {"\xF0\x9F\x98\x80", std::string::npos},
        {"ab\xFF", 2},
        {"\xC0\xAF", 0},          // overlong slash
        {"x\xED\xA0\x80", 1},     // encoded surrogate
        {"\xE2\x82", 0},          // truncated
        {"\xF4\x90\x80\x80", 0},  // beyond U+10FFFF
    };
    for (const auto& c : cases)
        EXPECT_EQ(find_invalid_utf8(c.bytes), c.offset) << c.bytes;
}

}  // namespace
}  // namespace orvane

namespace orvane {
namespace {

TEST(ParseJson, NumbersAreExactAndKeepWholeness) {
    struct Case {
        const char* text;
        double value;
        bool whole;
    };
    // Spelling decides wholeness: 2.0 and 0.1e1 are doubles although their values are whole. An
    // integer too large for 64 bits also becomes a double, and 1e-400 underflows to zero, while
    // 1e400 below is refused.
    const Case cases[] = {
        {"0", 0.0, true},
        {"-7", -7.0, true},
        {"2.0", 2.0, false},
        {"0.30000000000000004", 0.1 + 0.2, false},
        {"2.2250738585072014e-308", 2.2250738585072014e-308, false},
        {"5e-324", 4.9406564584124654e-324, false},
        {"1e-400", 0.0, false},
        {"0.1e1", 1.0, false},
        {"99999999999999999999", 1e20, false},
        {"1.7976931348623157e308", 1.7976931348623157e308, false},
    };
    for (const auto& c : cases) {
        // Copied out, because the parsed array is a temporary that is gone after this statement.
        const JsonValue v = parse_json(std::string("[") + c.text + "]").as_array()[0];
        EXPECT_EQ(v.is_int(), c.whole) << c.text;
        EXPECT_EQ(v.as_double(), c.value) << c.text;
    }
    EXPECT_THROW(parse_json("[1e400]"), JsonParseError);
    EXPECT_THROW(parse_json("[01]"), JsonParseError);
    EXPECT_THROW(parse_json("[NaNa]"), JsonParseError);
}

}  // namespace
}  // namespace orvane
