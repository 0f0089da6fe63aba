/*
 * Turns JSON text into a JsonValue tree and back. Reading runs RapidJSON's event parser over the
 * text and lets its callbacks feed Builder, which hangs each value on the innermost open container
 * and stops the parse when a limit is passed; parse_json then turns the outcome into a tree or a
 * JsonParseError. Writing is one recursive walk, write_value, whose level argument selects the
 * indented or the one-line layout. Strings are escaped to ASCII on the way out by code that relies
 * on valid UTF-8, which find_invalid_utf8 can check for raw bytes.
 */
#include "common/json.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <system_error>

#include "common/number_format.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

namespace orvane {
namespace {

// Writes s as a quoted JSON string by alternating between two steps: copying a run of plain
// characters, then escaping the one character that ended it. Bytes are read as unsigned so that
// values from 0x80 up do not turn negative in the comparisons.
void append_escaped(std::string& out, std::string_view s) {
    static constexpr char hex[] = "0123456789abcdef";
    auto append_u = [&](unsigned cp) {
        out += "\\u";
        out += hex[(cp >> 12) & 0xF];
        out += hex[(cp >> 8) & 0xF];
        out += hex[(cp >> 4) & 0xF];
        out += hex[cp & 0xF];
    };
    out += '"';
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* end = p + s.size();
    while (p < end) {
        // Runs of printable ASCII go in one piece.
        const auto* run = p;
        while (run < end && *run >= 0x20 && *run < 0x7F && *run != '"' && *run != '\\')
            ++run;
        if (run != p) {
            out.append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(run - p));
            p = run;
            continue;
        }
        unsigned c = *p;
        if (c < 0x80) {
            switch (c) {
                case '"':
                    out += "\\\"";
                    break;
                case '\\':
                    out += "\\\\";
                    break;
                case '\n':
                    out += "\\n";
                    break;
                case '\r':
                    out += "\\r";
                    break;
                case '\t':
                    out += "\\t";
                    break;
                case '\b':
                    out += "\\b";
                    break;
                case '\f':
                    out += "\\f";
                    break;
                default:
                    if (c < 0x20)
                        append_u(c);
                    else
                        out += static_cast<char>(c);
            }
            ++p;
            continue;
        }
        // Decode one UTF-8 sequence; strings in memory are valid UTF-8 because
        // every reader validates its input.
        unsigned cp = 0;
        int extra = 0;
        if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            extra = 1;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            extra = 2;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            extra = 3;
        } else {
            cp = 0xFFFD;
        }
        ++p;
        // Each continuation byte adds six bits: C3 A9 gives 3, then 3 * 64 + 0x29 = 0xE9. The test
        // against end stops a sequence cut short from reading past the string.
        for (int i = 0; i < extra && p < end; ++i, ++p)
            cp = (cp << 6) | (*p & 0x3F);
        if (cp >= 0x10000) {
            cp -= 0x10000;
            append_u(0xD800 + (cp >> 10));
            append_u(0xDC00 + (cp & 0x3FF));
        } else {
            append_u(cp);
        }
    }
    out += '"';
}

void append_indent(std::string& out, int level) {
    out.append(static_cast<std::size_t>(level) * 2, ' ');
}

// level < 0 writes everything on one line with ", " between members and
// elements; otherwise the indented project-file layout.
void write_value(const JsonValue& v, std::string& out, int level) {
    const bool one_line = level < 0;
    std::visit(
        [&](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, std::nullptr_t>) {
                out += "null";
            } else if constexpr (std::is_same_v<T, bool>) {
                out += x ? "true" : "false";
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                out += std::to_string(x);
            } else if constexpr (std::is_same_v<T, double>) {
                // These three tokens are ones that RawNumber reads back. Finite reals keep a point
                // or an exponent, so 3.0 is written as 3.0 and reads back as a double, not as an
                // integer.
                if (std::isnan(x))
                    out += "NaN";
                else if (std::isinf(x))
                    out += x > 0 ? "Infinity" : "-Infinity";
                else
                    append_shortest(out, x);
            } else if constexpr (std::is_same_v<T, std::string>) {
                append_escaped(out, x);
            } else if constexpr (std::is_same_v<T, JsonArray>) {
                if (x.empty()) {
                    out += "[]";
                    return;
                }
                if (one_line) {
                    out += '[';
                    for (std::size_t i = 0; i < x.size(); ++i) {
                        if (i > 0)
                            out += ", ";
                        write_value(x[i], out, level);
                    }
                    out += ']';
                    return;
                }
                // The caller has already written the indent or key before this value, so the
                // opening bracket gets none; elements go one level deeper and the closing bracket
                // returns to this level. At level 0, [7] takes three lines: the bracket, two
                // blanks and 7, the bracket.
                out += "[\n";
                for (std::size_t i = 0; i < x.size(); ++i) {
                    append_indent(out, level + 1);
                    write_value(x[i], out, level + 1);
                    out += i + 1 < x.size() ? ",\n" : "\n";
                }
                append_indent(out, level);
                out += ']';
            } else {
                // The last branch takes whatever type is left, which is JsonObject; a new type in
                // the variant needs its own branch before it.
                if (x.empty()) {
                    out += "{}";
                    return;
                }
                if (one_line) {
                    out += '{';
                    bool first = true;
                    for (const auto& [key, member] : x) {
                        if (!first)
                            out += ", ";
                        first = false;
                        append_escaped(out, key);
                        out += ": ";
                        write_value(member, out, level);
                    }
                    out += '}';
                    return;
                }
                out += "{\n";
                std::size_t i = 0;
                for (const auto& [key, member] : x) {
                    append_indent(out, level + 1);
                    append_escaped(out, key);
                    out += ": ";
                    write_value(member, out, level + 1);
                    out += ++i < x.size() ? ",\n" : "\n";
                }
                append_indent(out, level);
                out += '}';
            }
        },
        v.value);
}

// Builds the document through RapidJSON's SAX interface: with the iterative
// parser nothing recurses, and the depth guard stops a file of a million
// brackets before it builds anything large.
class Builder {
  public:
    // Returning false from a callback makes the reader stop, which is how the limits below take
    // effect.
    bool Null() { return add(JsonValue(nullptr)); }
    bool Bool(bool b) { return add(JsonValue(b)); }
    // Numbers arrive as their text (kParseNumbersAsStringsFlag) and are
    // converted with from_chars, which rounds correctly and ignores the locale.
    bool Int(int) { return false; }
    bool Uint(unsigned) { return false; }
    bool Int64(std::int64_t) { return false; }
    bool Uint64(std::uint64_t) { return false; }
    bool Double(double) { return false; }
    bool RawNumber(const char* s, rapidjson::SizeType n, bool) {
        const std::string_view text(s, n);
        if (text == "NaN")
            return add(JsonValue(std::numeric_limits<double>::quiet_NaN()));
        if (text == "Infinity")
            return add(JsonValue(std::numeric_limits<double>::infinity()));
        if (text == "-Infinity")
            return add(JsonValue(-std::numeric_limits<double>::infinity()));
        const char* end = s + n;
        // Text with a point or exponent skips this, so 1.0 stays a double. A whole number beyond
        // the int64 range, such as 9223372036854775808, fails here and falls through to the double
        // conversion.
        if (text.find_first_of(".eE") == std::string_view::npos) {
            std::int64_t i = 0;
            auto r = std::from_chars(s, end, i);
            if (r.ec == std::errc() && r.ptr == end)
                return add(JsonValue(i));
        }
        double d = 0.0;
        auto r = std::from_chars(s, end, d);
        if (r.ec == std::errc::result_out_of_range) {
            // Too small for a double reads as zero; too large is refused.
            if (!decimal_text_underflows(text)) {
                number_too_large_ = true;
                return false;
            }
            return add(JsonValue(text[0] == '-' ? -0.0 : 0.0));
        }
        if (r.ec != std::errc() || r.ptr != end)
            return false;
        return add(JsonValue(d));
    }
    bool String(const char* s, rapidjson::SizeType n, bool) {
        return add(JsonValue(std::string(s, n)));
    }
    bool StartObject() { return open(JsonValue(JsonObject{})); }
    bool Key(const char* s, rapidjson::SizeType n, bool) {
        // One pending key is enough: the value that follows uses it, in add or open, before a
        // nested object can bring its own first key.
        pending_key_.assign(s, n);
        return true;
    }
    bool EndObject(rapidjson::SizeType) { return close(); }
    bool StartArray() { return open(JsonValue(JsonArray{})); }
    bool EndArray(rapidjson::SizeType) { return close(); }

    bool too_deep() const { return too_deep_; }
    bool too_many() const { return too_many_; }
    bool number_too_large() const { return number_too_large_; }
    JsonValue take() { return std::move(root_); }

  private:
    // Counts scalars and containers alike, but not keys: [1,[2]] counts as 4. It runs before the
    // value is stored, so the first value past the limit is never added.
    bool count() {
        if (++values_ <= MAX_JSON_VALUES)
            return true;
        too_many_ = true;
        return false;
    }
    bool add(JsonValue v) {
        if (!count())
            return false;
        if (stack_.empty()) {
            root_ = std::move(v);
            return true;
        }
        JsonValue& parent = *stack_.back();
        if (parent.is_array())
            parent.as_array().push_back(std::move(v));
        else
            parent.as_object().set(pending_key_, std::move(v));
        return true;
    }
    // Stores the empty container in its parent first and then makes that stored object the current
    // parent, so children are written in place and closing needs no move. The depth test comes
    // before the push: with 200 containers open, the next one is refused.
    bool open(JsonValue container) {
        if (!count())
            return false;
        if (static_cast<int>(stack_.size()) >= MAX_JSON_DEPTH) {
            too_deep_ = true;
            return false;
        }
        JsonValue* slot = nullptr;
        if (stack_.empty()) {
            root_ = std::move(container);
            slot = &root_;
        } else {
            JsonValue& parent = *stack_.back();
            if (parent.is_array()) {
                parent.as_array().push_back(std::move(container));
                slot = &parent.as_array().back();
            } else {
                slot = &parent.as_object().set(pending_key_, std::move(container));
            }
        }
        stack_.push_back(slot);
        return true;
    }
    // Only the pointer is dropped; the container already sits in its parent or in root_. The
    // reader calls an end callback only after its matching start, so the stack is not empty here.
    bool close() {
        stack_.pop_back();
        return true;
    }

    // The pointers in stack_ lead into this tree, so the builder must not be copied or moved
    // during a parse.
    JsonValue root_;
    // Each entry points at the innermost open container; a container's slot
    // never moves while it is open because only its last child is appended to.
    std::vector<JsonValue*> stack_;
    std::string pending_key_;
    std::size_t values_ = 0;
    bool too_deep_ = false;
    bool too_many_ = false;
    bool number_too_large_ = false;
};

}  // namespace

// Walks the bytes one sequence at a time. On failure it returns the offset of the sequence's first
// byte, even when a later byte is the wrong one.
std::size_t find_invalid_utf8(std::string_view bytes) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        unsigned c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len = 0;
        unsigned cp = 0;
        // C0 and C1 could only start overlong forms, and F5 and above only code points past
        // U+10FFFF, so they are refused as first bytes, as are stray continuation bytes.
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07;
        } else
            return i;
        if (i + len > n)
            return i;
        for (std::size_t k = 1; k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80)
                return i;
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
        if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
            (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
            return i;
        i += len;
    }
    return std::string_view::npos;
}

// The text needs no terminating zero, because the stream is bounded by its size, and the input
// stream skips a leading UTF-8 byte-order mark. Anything but white space after the first value is
// an error, since the flags do not ask the reader to stop there.
JsonValue parse_json(std::string_view text) {
    Builder builder;
    rapidjson::Reader reader;
    rapidjson::MemoryStream ms(text.data(), text.size());
    rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> is(ms);
    constexpr unsigned flags = rapidjson::kParseIterativeFlag | rapidjson::kParseNanAndInfFlag |
                               rapidjson::kParseNumbersAsStringsFlag |
                               rapidjson::kParseValidateEncodingFlag;
    rapidjson::ParseResult ok = reader.Parse<flags>(is, builder);
    // The builder's own flags are checked before ok: when a callback returns false the reader
    // reports only a general termination error, which would hide the real reason.
    if (builder.too_deep()) {
        throw JsonParseError("The document nests arrays and objects more than " +
                             std::to_string(MAX_JSON_DEPTH) + " levels deep.");
    }
    if (builder.too_many()) {
        throw JsonParseError("The document holds more than " + std::to_string(MAX_JSON_VALUES) +
                             " values, far more than any project (at character " +
                             std::to_string(ok.Offset()) + ").");
    }
    if (builder.number_too_large()) {
        throw JsonParseError("The document holds a number too large for a double (at character " +
                             std::to_string(ok.Offset()) + ").");
    }
    if (!ok) {
        throw JsonParseError(std::string("The file is not valid JSON: ") +
                             rapidjson::GetParseError_En(ok.Code()) + " (at character " +
                             std::to_string(ok.Offset()) + ").");
    }
    return builder.take();
}

JsonValue number_or_null(std::optional<double> value) {
    return value && std::isfinite(*value) ? JsonValue(*value) : JsonValue(nullptr);
}

std::string write_json(const JsonValue& value) {
    std::string out;
    write_json(value, out);
    return out;
}

// Appends to out and does not clear it, so a caller can place the document after text it has
// already written.
void write_json(const JsonValue& value, std::string& out) {
    write_value(value, out, 0);
}

std::string write_json_line(const JsonValue& value) {
    std::string out;
    write_value(value, out, -1);
    return out;
}

}  // namespace orvane
