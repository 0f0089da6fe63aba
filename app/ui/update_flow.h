#pragma once

#include <QString>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "update/background.h"
#include "update/checker.h"
#include "update/downloader.h"
#include "update/transport.h"
#include "update/update_config.h"

namespace orvane::ui {

// The per-user setting that holds the version whose start-up announcement the
// user deferred with "Later".
inline constexpr const char* DISMISSED_VERSION_KEY = "updates/dismissed_version";

// What the window's update flow talks to: the build's hosts, the Qt Network
// client, the staging folder, a detached process and the desktop's browser.
// Tests replace any of them. The background threads are the last member, so
// they are cancelled and joined before anything else here goes away.
struct UpdateService {
    update::UpdateConfig config = update::default_update_config();
    std::string manifest_url = config.manifest_url();
    // Called on the background thread that then uses the transport.
    std::function<std::unique_ptr<update::HttpTransport>(std::shared_ptr<update::CancelToken>)>
        make_transport;
    std::optional<std::filesystem::path> staging_dir;  // absent: update::staging_dir()
    update::ProcessStarter start_process = update::start_detached_process;
    std::function<void(const QString& url)> open_url;
    update::BackgroundTasks tasks;

    UpdateService();
};

// "Orvane Studio {new} is available (you have {running})." and " — {notes}".
QString update_available_text(const update::UpdateInfo& info, const std::string& running_version);

// "Downloading… {percent}%"
QString downloading_text(int percent);

}  // namespace orvane::ui
