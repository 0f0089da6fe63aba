/*
 * Derives the updater's URLs, User-Agent and trusted host lists from the fields of one
 * UpdateConfig, so changing a field changes what is built from it. The defaults take their hosts
 * from build macros and the version from get_version(), whose FileError passes through to the
 * caller.
 */
#include "update/update_config.h"

#include "version/version.h"

namespace orvane::update {

namespace {

// Port 443 is left out as the https default: 443 gives "host", 8443 gives "host:8443".
std::string authority(const std::string& host, int port) {
    return port == 443 ? host : host + ":" + std::to_string(port);
}

}  // namespace

std::string UpdateConfig::manifest_url() const {
    return "https://" + authority(manifest_host, https_port) + "/api/version.json";
}

std::string UpdateConfig::download_page_url() const {
    return "https://" + authority(site_host, https_port) + "/#download";
}

std::string UpdateConfig::user_agent() const {
    return "OrvaneStudio/" + app_version;
}

std::vector<std::string> UpdateConfig::page_hosts() const {
    return {site_host, manifest_host};
}

std::vector<std::string> UpdateConfig::download_hosts() const {
    return {download_host};
}

UpdateConfig default_update_config() {
    return UpdateConfig{
        .site_host = ORVANE_UPDATE_SITE_HOST,
        .manifest_host = ORVANE_UPDATE_MANIFEST_HOST,
        .download_host = ORVANE_UPDATE_DOWNLOAD_HOST,
        .https_port = 443,
        .app_version = get_version(),
    };
}

std::string installer_app_id() {
    return ORVANE_INSTALLER_APP_ID;
}

}  // namespace orvane::update
