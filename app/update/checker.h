#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "update/transport.h"
#include "update/update_config.h"

namespace orvane::update {

// The newest release as the manifest describes it. Build it with
// make_update_info so that page_url is always a trusted page.
struct UpdateInfo {
    std::string version;          // "MAJOR.MINOR.PATCH" of the newest release
    std::string url;              // installer URL; older manifests point it at a page
    std::string notes;            // one-line release note for the banner
    std::string sha256;           // expected SHA-256 of the installer, lower case
    std::int64_t size_bytes = 0;  // declared installer size; 0 when not declared
    std::string page_url;         // page opened when the installer cannot be fetched in-app

    // A valid SHA-256 and a trusted installer URL: the release can be
    // downloaded and verified in-app.
    bool downloadable(const UpdateConfig& config) const;
};

// Lower-cases sha256 and replaces an untrusted page_url by the download page.
UpdateInfo make_update_info(UpdateInfo fields, const UpdateConfig& config);

// True when text, trimmed and lower-cased, is 64 hexadecimal digits.
bool is_sha256_hex(std::string_view text);

// The trusted-URL rule: https, a host exactly one of `hosts` (lower case, no
// suffix matching), no user information, no port but the configured HTTPS
// port, a path beginning with "/", and with require_exe a path ending ".exe".
bool is_trusted_url(std::string_view url, const std::vector<std::string>& hosts, int https_port,
                    bool require_exe);
bool is_trusted_download_url(std::string_view url, const UpdateConfig& config);
bool is_trusted_page_url(std::string_view url, const UpdateConfig& config);
// A file URL on this machine: no host, or "localhost".
bool is_file_url(std::string_view url);

// "1.0.0rc1" gives 1, 0, 0; "1.x.2" gives 1: the leading digits of each
// dot-separated piece, up to the first piece without any.
std::vector<std::uint64_t> parse_version(std::string_view text);
// Lexicographic comparison of the parsed versions; a prefix is smaller.
bool is_newer(std::string_view candidate, std::string_view current);

// The manifest's JSON object as an UpdateInfo; absent for anything but a JSON
// object with a "version", or for bytes that are not UTF-8.
std::optional<UpdateInfo> parse_manifest(std::string_view bytes, const UpdateConfig& config);

// Fetches and parses the manifest. Every failure (untrusted source or final
// URL, a refused redirect, network error, time-out, HTTP error, a body over
// 65536 bytes, bad JSON) gives no answer. A `file` URL is read as well.
std::optional<UpdateInfo> fetch_latest(HttpTransport& transport, const UpdateConfig& config,
                                       const std::string& url,
                                       std::chrono::milliseconds timeout = MANIFEST_TIMEOUT);
// The same from the configured manifest URL.
std::optional<UpdateInfo> fetch_latest(HttpTransport& transport, const UpdateConfig& config);

}  // namespace orvane::update
