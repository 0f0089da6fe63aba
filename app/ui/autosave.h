#pragma once

// Crash recovery: while unsaved changes exist the window's project is written
// every 30 s to a snapshot in the per-user application data folder; a save or
// a clean exit removes it, so a snapshot found at start-up means the previous
// run ended abnormally.

#include <QPointer>
#include <filesystem>
#include <optional>
#include <string>

#include "common/json.h"
#include "domain/model.h"

class QTimer;

namespace orvane::ui {

class ProjectDocument;

inline constexpr int AUTOSAVE_INTERVAL_MS = 30000;
inline constexpr const char* RECOVERY_FILE_NAME = "autosave.orvane";
inline constexpr const char* RECOVERY_META_FILE_NAME = "autosave.meta.json";
inline constexpr const char* AUTOSAVED_MESSAGE = "Autosaved recovery snapshot.";

// "recovery" in the application's per-user data folder; "recovery" in
// ".orvane_studio" in the home folder when Qt reports no such folder.
std::filesystem::path default_recovery_dir();

// The metadata document of a snapshot, on one line.
std::string recovery_metadata_text(const std::optional<std::string>& original_path,
                                   const std::string& title, double saved_at,
                                   const std::string& app_version);

class AutosaveManager {
  public:
    // Touches no file: the disk is used only after start() and by the queries.
    // Snapshots the document's project while the document is dirty.
    explicit AutosaveManager(ProjectDocument* document,
                             std::optional<std::filesystem::path> recovery_dir = std::nullopt,
                             int interval_ms = AUTOSAVE_INTERVAL_MS);
    ~AutosaveManager();
    AutosaveManager(const AutosaveManager&) = delete;
    AutosaveManager& operator=(const AutosaveManager&) = delete;

    void start();
    void stop();
    bool is_active() const { return _active; }

    // Writes a snapshot only while the document has unsaved changes.
    bool maybe_autosave();
    // The snapshot and then its metadata, each atomically; false on any failure.
    bool perform_autosave();
    // Deletes both recovery files; errors are ignored.
    void clear();
    // True only when both the snapshot and its metadata exist.
    bool has_recovery() const;
    // The metadata; empty when it cannot be read or is not a JSON object.
    JsonObject recovery_info() const;
    // The snapshot's project; errors go to the caller.
    Project load_recovery() const;

    ProjectDocument* document;
    std::filesystem::path recovery_dir;
    std::filesystem::path recovery_file;
    std::filesystem::path meta_file;
    bool _active = false;
    QPointer<QTimer> _timer;  // owned by the document
};

}  // namespace orvane::ui
