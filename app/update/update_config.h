#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace orvane::update {

// Where the updater looks and whom it trusts. The defaults come from the build
// settings; tests point the same rules at a server of their own.
struct UpdateConfig {
    std::string site_host;      // apex host of the product web site
    std::string manifest_host;  // host serving the manifest
    std::string download_host;  // the one release-download host
    // The only port a trusted URL may name; a URL without a port means 443.
    int https_port = 443;
    // The running application's version: compared with the manifest's and
    // sent in the User-Agent header.
    std::string app_version;

    // https://{manifest host}/api/version.json
    std::string manifest_url() const;
    // https://{site host}/#download
    std::string download_page_url() const;
    // "OrvaneStudio/{app version}"
    std::string user_agent() const;
    // Hosts trusted for the manifest and for pages: the site and manifest hosts.
    std::vector<std::string> page_hosts() const;
    // Hosts trusted for installers: the release-download host alone.
    std::vector<std::string> download_hosts() const;
};

// The build's hosts and the running version (get_version()).
UpdateConfig default_update_config();

// The installer's application id, which names its uninstall registry key.
std::string installer_app_id();

inline constexpr std::chrono::milliseconds MANIFEST_TIMEOUT{6000};
inline constexpr std::size_t MANIFEST_MAX_BYTES = 65536;

inline constexpr std::chrono::milliseconds DOWNLOAD_TIMEOUT{30000};
inline constexpr std::size_t DOWNLOAD_CHUNK_BYTES = 262144;
inline constexpr std::int64_t MIN_INSTALLER_BYTES = 1048576;
inline constexpr std::int64_t MAX_INSTALLER_BYTES = 1073741824;
inline constexpr std::size_t HASH_BLOCK_BYTES = 1048576;

}  // namespace orvane::update
