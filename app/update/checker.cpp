/*
 * Fetches an update manifest and turns it into an UpdateInfo, or into nothing when a step fails.
 * fetch_latest tests the address, reads a body of limited size and passes it to parse_manifest,
 * whose fields go through make_update_info. The window then compares versions with is_newer and
 * asks downloadable() whether to fetch the installer or offer a page. No state is kept between
 * calls.
 */
#include "update/checker.h"

#include <QString>
#include <QUrl>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "common/json.h"
#include "common/number_format.h"

namespace orvane::update {

namespace {

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && is_space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_space(text.back()))
        text.remove_suffix(1);
    return text;
}

// std::tolower is undefined for negative values, so bytes above 127 have to arrive as unsigned
// char.
std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// The same parse the transport makes before a request, so that the URL that
// is checked is the URL that is fetched.
QUrl parse_url(std::string_view url) {
    // White space around the address is forgiven; strict mode then rejects malformed text instead
    // of repairing it.
    const QString text =
        QString::fromUtf8(url.data(), static_cast<qsizetype>(url.size())).trimmed();
    return QUrl(text, QUrl::StrictMode);
}

// Manifest values are shown and compared as text whatever their JSON type.
std::string value_text(const JsonValue& value) {
    if (value.is_string())
        return value.as_string();
    if (value.is_int())
        return std::to_string(std::get<std::int64_t>(value.value));
    if (value.is_double())
        return format_shortest(value.as_double());
    if (value.is_bool())
        return std::get<bool>(value.value) ? "true" : "false";
    if (value.is_null())
        return "";
    // Only arrays and objects get this far, and they are kept as their JSON text.
    return write_json(value);
}

// A whole number from a number, or from text holding an optionally signed run
// of digits; anything else is 0. Values beyond the 64-bit range saturate, so
// they still fail the size limit.
std::int64_t value_whole_number(const JsonValue& value) {
    constexpr auto lo = std::numeric_limits<std::int64_t>::min();
    constexpr auto hi = std::numeric_limits<std::int64_t>::max();
    if (value.is_int())
        return std::get<std::int64_t>(value.value);
    if (value.is_bool())
        return std::get<bool>(value.value) ? 1 : 0;
    if (value.is_double()) {
        const double d = value.as_double();
        if (!std::isfinite(d))
            return 0;
        // The cut-off lies just under 2^63, about 9.223e18. Converting a double outside the 64-bit
        // range is undefined, so large values are settled before the cast.
        if (d >= 9.2e18)
            return hi;
        if (d <= -9.2e18)
            return lo;
        return static_cast<std::int64_t>(std::trunc(d));
    }
    if (!value.is_string())
        return 0;
    std::string_view text = trim(value.as_string());
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // One sign at most has been removed, so "+5" passes while "+-5", "12.5" and a lone "-" all
    // give 0.
    if (text.empty() ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return 0;
    std::uint64_t magnitude = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    (void)end;
    // The magnitude is parsed unsigned, so it can exceed the signed maximum without overflowing.
    // "-9223372036854775808" also takes this branch and gets the lowest value, which is exactly
    // right.
    if (ec == std::errc::result_out_of_range || magnitude > static_cast<std::uint64_t>(hi))
        return negative ? lo : hi;
    const auto n = static_cast<std::int64_t>(magnitude);
    return negative ? -n : n;
}

}  // namespace

bool is_sha256_hex(std::string_view text) {
    const std::string_view t = trim(text);
    return t.size() == 64 && std::all_of(t.begin(), t.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

// Both parts are needed: the address decides where the installer may come from, and the hash is
// what its content can be checked against. A release lacking either is offered through its page.
bool UpdateInfo::downloadable(const UpdateConfig& config) const {
    return is_sha256_hex(sha256) && is_trusted_download_url(url, config);
}

// Replaces a page address that fails its test with the configured one. The installer's url is left
// alone, because downloadable() judges it later.
UpdateInfo make_update_info(UpdateInfo fields, const UpdateConfig& config) {
    fields.sha256 = lower(fields.sha256);
    if (!is_trusted_page_url(fields.page_url, config))
        fields.page_url = config.download_page_url();
    return fields;
}

// A URL passes only if every test holds. Hosts are compared whole, so a listed host does not admit
// its subdomains, and the entries must be in lower case because the parsed host is lowered first.
bool is_trusted_url(std::string_view url, const std::vector<std::string>& hosts, int https_port,
                    bool require_exe) {
    const QUrl parsed = parse_url(url);
    if (!parsed.isValid() || parsed.isRelative())
        return false;
    if (parsed.scheme().toLower() != QLatin1String("https"))
        return false;
    // The encoded form turns an international host name into its ASCII "xn--" spelling, so a
    // look-alike letter cannot match a listed name.
    const std::string host = lower(parsed.host(QUrl::FullyEncoded).toStdString());
    if (host.empty() || std::find(hosts.begin(), hosts.end(), host) == hosts.end())
        return false;
    if (!parsed.userName().isEmpty() || !parsed.password().isEmpty())
        return false;
    const int port = parsed.port();
    // QUrl gives -1 when the URL names no port. That counts as 443, so with https_port set to 8443
    // the URL must spell out ":8443".
    if (!(port == https_port || (port == -1 && https_port == 443)))
        return false;
    const QString path = parsed.path(QUrl::FullyEncoded);
    if (!path.startsWith(QLatin1Char('/')))
        return false;
    // The path excludes the query: "/setup.exe?x=1" passes, while "/get?file=setup.exe" does not.
    if (require_exe && !path.toLower().endsWith(QLatin1String(".exe")))
        return false;
    return true;
}

bool is_trusted_download_url(std::string_view url, const UpdateConfig& config) {
    return is_trusted_url(url, config.download_hosts(), config.https_port, true);
}

bool is_trusted_page_url(std::string_view url, const UpdateConfig& config) {
    return is_trusted_url(url, config.page_hosts(), config.https_port, false);
}

bool is_file_url(std::string_view url) {
    const QUrl parsed = parse_url(url);
    // A file on another machine (file://server/share) would be a request to
    // an untrusted host.
    const QString host = parsed.host().toLower();
    return parsed.isValid() && parsed.scheme().toLower() == QLatin1String("file") &&
           (host.isEmpty() || host == QLatin1String("localhost"));
}

// Takes the leading digits of each dot-separated piece and stops at the first piece without any.
// "1.4.0-beta" gives 1, 4, 0; "1.x.3" gives 1; "v2" gives an empty list.
std::vector<std::uint64_t> parse_version(std::string_view text) {
    std::vector<std::uint64_t> key;
    std::string_view rest = trim(text);
    while (true) {
        const std::size_t dot = rest.find('.');
        const std::string_view piece = rest.substr(0, dot);
        std::size_t digits = 0;
        while (digits < piece.size() && piece[digits] >= '0' && piece[digits] <= '9')
            ++digits;
        if (digits == 0)
            break;
        std::uint64_t number = 0;
        auto [end, ec] = std::from_chars(piece.data(), piece.data() + digits, number);
        (void)end;
        // A number too large for 64 bits becomes the maximum, so it still sorts as a high version
        // instead of as 0.
        if (ec == std::errc::result_out_of_range)
            number = std::numeric_limits<std::uint64_t>::max();
        key.push_back(number);
        if (dot == std::string_view::npos)
            break;
        rest.remove_prefix(dot + 1);
    }
    return key;
}

// The lists are compared number by number, so 1.10 is newer than 1.9, which a text comparison
// would get wrong. A candidate without a leading number gives an empty list and is never newer.
bool is_newer(std::string_view candidate, std::string_view current) {
    return parse_version(current) < parse_version(candidate);
}

std::optional<UpdateInfo> parse_manifest(std::string_view bytes, const UpdateConfig& config) {
    if (find_invalid_utf8(bytes) != std::string_view::npos)
        return std::nullopt;
    JsonValue document;
    try {
        document = parse_json(bytes);
    } catch (const JsonParseError&) {
        return std::nullopt;
    }
    if (!document.is_object())
        return std::nullopt;
    const JsonObject& object = document.as_object();
    // The one key a manifest must have; the others fall back to defaults below.
    const JsonValue* version = object.get("version");
    if (version == nullptr)
        return std::nullopt;

    // The fallback serves a missing key only. A key holding null gives empty text, which for
    // page_url fails the test in make_update_info and is replaced there.
    auto text_or = [&](const char* key, std::string fallback) {
        const JsonValue* value = object.get(key);
        return value != nullptr ? value_text(*value) : fallback;
    };
    const JsonValue* size = object.get("size_bytes");
    return make_update_info(
        UpdateInfo{
            .version = value_text(*version),
            .url = text_or("url", config.download_page_url()),
            .notes = text_or("notes", ""),
            .sha256 = text_or("sha256", ""),
            .size_bytes = size != nullptr ? value_whole_number(*size) : 0,
            .page_url = text_or("page_url", config.download_page_url()),
        },
        config);
}

// A file address is accepted as the starting point, but redirects are held to the page hosts, so a
// server cannot steer the check to a local file.
std::optional<UpdateInfo> fetch_latest(HttpTransport& transport, const UpdateConfig& config,
                                       const std::string& url, std::chrono::milliseconds timeout) {
    auto allowed = [&](const std::string& u) {
        return is_file_url(u) || is_trusted_page_url(u, config);
    };
    if (!allowed(url))
        return std::nullopt;
    try {
        HttpRequest request{
            .url = url,
            .user_agent = config.user_agent(),
            .timeout = timeout,
            // A manifest is small: a server trickling bytes must not hold a
            // check open for longer than the time-out either.
            .total_timeout = timeout,
            // A redirect may only lead to another trusted manifest host.
            .allow_redirect =
                [&](const std::string& next) { return is_trusted_page_url(next, config); },
        };
        const std::unique_ptr<HttpResponse> response = transport.open(request);
        // The address that finally answered is tested again before any of its body is read.
        if (!allowed(response->final_url()))
            return std::nullopt;

        // One byte past the limit tells an oversized manifest from one that fits.
        std::string body;
        body.resize(MANIFEST_MAX_BYTES + 1);
        std::size_t received = 0;
        while (received < body.size()) {
            // A read may return less than was asked for, so the loop goes on until a read of 0
            // marks the end or the buffer is full.
            const std::size_t n = response->read(body.data() + received, body.size() - received);
            if (n == 0)
                break;
            received += n;
        }
        if (received > MANIFEST_MAX_BYTES)
            return std::nullopt;
        // Drops the unused tail, whose zero bytes would otherwise reach the parser as part of the
        // manifest.
        body.resize(received);
        return parse_manifest(body, config);
    } catch (const std::exception&) {
        // Any standard exception on the way becomes the same empty result, so callers have a
        // single failure case to handle.
        return std::nullopt;
    }
}

std::optional<UpdateInfo> fetch_latest(HttpTransport& transport, const UpdateConfig& config) {
    return fetch_latest(transport, config, config.manifest_url(), MANIFEST_TIMEOUT);
}

}  // namespace orvane::update
