#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/errors.h"
#include "common/ordered_map.h"

namespace orvane {

struct JsonValue;
using JsonArray = std::vector<JsonValue>;
using JsonObject = OrderedMap<JsonValue>;

// A JSON document in memory. Whole numbers written without a point (port
// indices, the schema version) are kept apart from real numbers so the writer
// can reproduce them exactly.
struct JsonValue {
    std::variant<std::nullptr_t, bool, std::int64_t, double, std::string, JsonArray, JsonObject>
        value = nullptr;

    JsonValue() = default;
    JsonValue(std::nullptr_t) {}
    JsonValue(bool b) : value(b) {}
    JsonValue(int i) : value(std::int64_t{i}) {}
    JsonValue(std::int64_t i) : value(i) {}
    JsonValue(double d) : value(d) {}
    JsonValue(const char* s) : value(std::string(s)) {}
    JsonValue(std::string s) : value(std::move(s)) {}
    JsonValue(JsonArray a) : value(std::move(a)) {}
    JsonValue(JsonObject o) : value(std::move(o)) {}

    bool is_null() const { return std::holds_alternative<std::nullptr_t>(value); }
    bool is_bool() const { return std::holds_alternative<bool>(value); }
    bool is_int() const { return std::holds_alternative<std::int64_t>(value); }
    bool is_double() const { return std::holds_alternative<double>(value); }
    bool is_number() const { return is_int() || is_double(); }
    bool is_string() const { return std::holds_alternative<std::string>(value); }
    bool is_array() const { return std::holds_alternative<JsonArray>(value); }
    bool is_object() const { return std::holds_alternative<JsonObject>(value); }

    // The number as a double, whether stored whole or real.
    double as_double() const {
        return is_int() ? static_cast<double>(std::get<std::int64_t>(value))
                        : std::get<double>(value);
    }
    const std::string& as_string() const { return std::get<std::string>(value); }
    const JsonArray& as_array() const { return std::get<JsonArray>(value); }
    const JsonObject& as_object() const { return std::get<JsonObject>(value); }
    JsonArray& as_array() { return std::get<JsonArray>(value); }
    JsonObject& as_object() { return std::get<JsonObject>(value); }

    friend bool operator==(const JsonValue& a, const JsonValue& b) { return a.value == b.value; }
};

// A document that is not well-formed JSON, that nests deeper than
// MAX_JSON_DEPTH or holds more than MAX_JSON_VALUES values; the text says
// where and why.
class JsonParseError : public OrvaneError {
  public:
    using OrvaneError::OrvaneError;
    const char* type_name() const noexcept override { return "JsonParseError"; }
};

// Deeper nesting than any project needs; refusing it keeps every later
// recursive walk of the document far from the stack limit.
inline constexpr int MAX_JSON_DEPTH = 200;

// More values than any project or manifest holds (2000 components make about
// 50,000). Each value takes some 40 bytes in memory against as little as two
// characters in the text, so this bound, not the file size, is what keeps a
// document of millions of tiny numbers from taking gigabytes.
inline constexpr std::size_t MAX_JSON_VALUES = 2'000'000;

// Parses JSON text with NaN, Infinity and -Infinity accepted. Integers become
// int64 values, everything else with a point or exponent becomes a double.
JsonValue parse_json(std::string_view text);

// Writes the project-file layout: two blanks per level, one member or element
// per line, ": " after keys, pure ASCII with \uXXXX escapes, whole numbers
// without a point, reals in shortest round-trip form, NaN/Infinity/-Infinity
// tokens and no final line break.
// A number, or null where it is absent or not finite (JSON has no NaN).
JsonValue number_or_null(std::optional<double> value);

std::string write_json(const JsonValue& value);
void write_json(const JsonValue& value, std::string& out);

// The same values and escapes on a single line: ", " between members and
// elements, ": " after keys, no line break at the end.
std::string write_json_line(const JsonValue& value);

// Checks that bytes are well-formed UTF-8; returns the offset of the first bad
// byte, or npos.
std::size_t find_invalid_utf8(std::string_view bytes);

}  // namespace orvane
