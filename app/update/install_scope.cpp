/*
 * Works out which scope switch the installer needs so that an update lands in the same
 * installation as the running program. On Windows, the uninstall entries of both registry hives
 * are read and handed, with the executable's resolved path, to a platform-independent chooser that
 * compares locations. Elsewhere there is no switch.
 */
#include <algorithm>
#include <vector>

#include "update/downloader.h"
#include "update/update_config.h"

#ifdef _WIN32
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#endif

namespace orvane::update {

namespace {

// Windows compares paths without regard to case or slash direction.
std::string windows_path_key(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    std::transform(path.begin(), path.end(), path.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Stops at one character, so a lone "\" survives. "C:/Apps/" and "c:\apps" both become
    // "c:\apps".
    while (path.size() > 1 && path.back() == '\\')
        path.pop_back();
    return path;
}

// The executable's own path, then each folder above it.
std::vector<std::string> path_and_parents(const std::string& executable) {
    std::vector<std::string> out;
    std::string key = windows_path_key(executable);
    // Each pass cuts at the last backslash, so the key shrinks and the loop ends.
    // "C:\Apps\tool.exe" yields "c:\apps\tool.exe", "c:\apps" and "c:"; a location of "C:\" also
    // normalizes to "c:" and so matches.
    while (!key.empty()) {
        out.push_back(key);
        const std::size_t slash = key.rfind('\\');
        if (slash == std::string::npos)
            break;
        key.resize(slash);
    }
    return out;
}

#ifdef _WIN32
// One hive's uninstall entry, through the 64-bit, then the 32-bit, then the
// default registry view; the first view in which the entry exists answers.
HiveInstall read_hive(const QString& hive) {
    const QString key = hive + "\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" +
                        QString::fromStdString(installer_app_id()) + "_is1";
    for (QSettings::Format format :
         {QSettings::Registry64Format, QSettings::Registry32Format, QSettings::NativeFormat}) {
        QSettings entry(key, format);
        // QSettings opens a missing key without complaint, so an entry without values counts as
        // absent. One that merely lacks InstallLocation counts as present with an empty location.
        if (entry.allKeys().isEmpty())
            continue;
        return HiveInstall{entry.value("InstallLocation").toString().toStdString()};
    }
    return HiveInstall{};
}
#endif

}  // namespace

std::optional<std::string> choose_scope_switch(const std::string& running_executable,
                                               const HiveInstall& current_user,
                                               const HiveInstall& local_machine) {
    const std::vector<std::string> candidates = path_and_parents(running_executable);
    std::vector<std::string> present;
    for (const auto& [hive, scope] :
         {std::pair{&current_user, "/CURRENTUSER"}, std::pair{&local_machine, "/ALLUSERS"}}) {
        if (!hive->install_location)
            continue;
        // Recorded before the location is examined, so a hive with an empty or different location
        // can still win below as the only one present.
        present.emplace_back(scope);
        if (hive->install_location->empty())
            continue;
        const std::string location = windows_path_key(*hive->install_location);
        if (std::find(candidates.begin(), candidates.end(), location) != candidates.end())
            return std::string(scope);
    }
    // With both hives present and neither matching, guessing could update the wrong installation,
    // so no switch is given.
    if (present.size() == 1)
        return present.front();
    return std::nullopt;
}

std::optional<std::string> install_scope_switch() {
#ifdef _WIN32
    QFileInfo exe(QCoreApplication::applicationFilePath());
    // canonicalFilePath resolves links but is empty when the file does not exist, hence the
    // absolute path as a fallback.
    const QString resolved =
        exe.canonicalFilePath().isEmpty() ? exe.absoluteFilePath() : exe.canonicalFilePath();
    return choose_scope_switch(QDir::toNativeSeparators(resolved).toStdString(),
                               read_hive("HKEY_CURRENT_USER"), read_hive("HKEY_LOCAL_MACHINE"));
#else
    return std::nullopt;
#endif
}

}  // namespace orvane::update
