#pragma once

#include <string>

#include "update/update_config.h"

namespace orvane::update::testing {

// The build's hosts with a fixed running version, so that the rules are tested
// against whatever hosts a release build names.
inline UpdateConfig test_config() {
    UpdateConfig config = default_update_config();
    config.app_version = "0.5.0";
    return config;
}

inline std::string download_url(const UpdateConfig& c, const std::string& path) {
    return "https://" + c.download_host + path;
}
inline std::string site_url(const UpdateConfig& c, const std::string& path) {
    return "https://" + c.site_host + path;
}
inline std::string manifest_host_url(const UpdateConfig& c, const std::string& path) {
    return "https://" + c.manifest_host + path;
}

}  // namespace orvane::update::testing
