#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/errors.h"
#include "update/checker.h"
#include "update/transport.h"
#include "update/update_config.h"

namespace orvane::update {

// Every failure to fetch, verify or start an installer; the text is for the user.
class UpdateDownloadError : public OrvaneError {
  public:
    using OrvaneError::OrvaneError;
    const char* type_name() const noexcept override { return "UpdateDownloadError"; }
};

// {LOCALAPPDATA}\Orvane Studio\updates, where LOCALAPPDATA falls back to the
// home folder's AppData\Local when it is empty or unset.
std::filesystem::path staging_dir();

// The installer URL's last path segment, or "OrvaneStudio-{version}-Setup.exe"
// when that is empty or not a plain file name.
std::string filename_for(const UpdateInfo& info);

// Called from the download thread after every chunk: bytes received so far and
// the expected total (0 when unknown).
using DownloadProgress = std::function<void(std::int64_t received, std::int64_t total)>;

// A download's whole percentage, at most 100; absent while the total is unknown.
std::optional<int> download_percent(std::int64_t received, std::int64_t total);

// Downloads the installer into dest_dir as "{name}.partial", verifies size,
// SHA-256 and the executable header, renames it to its final name and records
// it as verified for this process. Throws UpdateDownloadError; on every failure
// the partial file is gone and nothing unverified sits under the final name.
std::filesystem::path download_installer(HttpTransport& transport, const UpdateConfig& config,
                                         const UpdateInfo& info,
                                         const std::optional<std::filesystem::path>& dest_dir = {},
                                         const DownloadProgress& progress = {});

// The verified-installer register: fully resolved path of a staged installer
// to its expected SHA-256, for this process only.
void register_verified_installer(const std::filesystem::path& path, const std::string& sha256);
std::optional<std::string> registered_sha256(const std::filesystem::path& path);
void forget_verified_installer(const std::filesystem::path& path);

// Lower-case hexadecimal SHA-256 of a file, read in blocks of 1 MiB. Throws
// FileError naming the reason when the file cannot be read.
std::string sha256_file(const std::filesystem::path& path);

// Starts a program detached from the application with the given arguments;
// throws UpdateDownloadError with the system's reason when it cannot start.
using ProcessStarter =
    std::function<void(const std::filesystem::path& program, const std::vector<std::string>& args)>;
void start_detached_process(const std::filesystem::path& program,
                            const std::vector<std::string>& args);

// The installer's arguments after its path: the scope switch when one is
// known, then /SILENT /SUPPRESSMSGBOXES /NORESTART /RELAUNCH=1.
std::vector<std::string> installer_arguments(const std::optional<std::string>& scope_switch);

// Hashes the staged installer again, and only when it still matches the hash
// verified in this process (or expected_sha256) starts it silently and
// detached. Throws UpdateDownloadError.
void launch_installer(const std::filesystem::path& path,
                      const std::optional<std::string>& expected_sha256 = {},
                      const ProcessStarter& start = start_detached_process);

// What the registry says about one hive's installation: absent when its
// uninstall entry does not exist, else its InstallLocation (possibly empty).
struct HiveInstall {
    std::optional<std::string> install_location;
};

// Which installer scope matches the running program. A hive whose location is
// the executable's path or one of its parent folders wins (current user
// first); with no match, the one present hive; otherwise none. Paths compare
// as Windows paths: case-insensitive, either slash, no trailing separator.
std::optional<std::string> choose_scope_switch(const std::string& running_executable,
                                               const HiveInstall& current_user,
                                               const HiveInstall& local_machine);

// The scope switch for this installation: on Windows from the uninstall
// entries of both hives; elsewhere none.
std::optional<std::string> install_scope_switch();

}  // namespace orvane::update
