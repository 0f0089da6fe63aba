#pragma once

// Crash recovery: while unsaved changes exist the window's project is written
// every 30 s to a snapshot in the per-user application data folder; a save or
// a clean exit removes it, so a snapshot found at start-up means the run that
// wrote it ended abnormally.
//
// Every running instance has a snapshot of its own, a "slot": slot 1 is
// autosave.orvane with autosave.meta.json, slot n is autosave-n.orvane with
// autosave-n.meta.json. An instance holds the lock file of its slot
// (autosave.lock, autosave-n.lock) for as long as it runs, so a snapshot whose
// lock nobody holds belongs to an instance that is gone and can be offered.
// The lock is an advisory lock on the open file, which the system drops when
// the process ends: the PID written in the file decides nothing, since a new
// process may have been given it.

#include <QPointer>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "domain/model.h"

class QTimer;

namespace orvane::ui {

class ProjectDocument;
class SlotLock;

inline constexpr int AUTOSAVE_INTERVAL_MS = 30000;
inline constexpr const char* RECOVERY_FILE_NAME = "autosave.orvane";
inline constexpr const char* RECOVERY_META_FILE_NAME = "autosave.meta.json";
inline constexpr const char* AUTOSAVED_MESSAGE = "Autosaved recovery snapshot.";
// The object name of the snapshot timer, a child of the document.
inline constexpr const char* AUTOSAVE_TIMER_NAME = "autosave_timer";
// Starts the sentence that says why snapshots stopped; the reason follows.
inline constexpr const char* SNAPSHOTS_FAILING_PREFIX = "Recovery snapshots cannot be written: ";
// The settings key of a recovery folder the user chose instead of the default.
inline constexpr const char* RECOVERY_FOLDER_KEY = "recovery_folder";

// The folder the user chose (RECOVERY_FOLDER_KEY), else "recovery" in the
// application's per-user data folder; "recovery" in ".orvane_studio" in the
// home folder when Qt reports no such folder.
std::filesystem::path default_recovery_dir();

// The metadata document of a snapshot, on one line.
std::string recovery_metadata_text(const std::optional<std::string>& original_path,
                                   const std::string& title, double saved_at,
                                   const std::string& app_version);

// A snapshot left by an instance that is no longer running.
struct OrphanedSnapshot {
    int slot = 1;
    double saved_at = 0.0;  // from its metadata, else the snapshot's modification time
};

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
    // Claims a slot first when this instance holds none. The first failure
    // after a success emits the document's snapshots_failing; until a
    // snapshot is written again, every change to the project retries.
    bool perform_autosave();
    // "Recovery snapshots cannot be written: {reason}" while the last attempt failed.
    std::optional<std::string> failure_message() const;
    // Moves this instance's snapshots to another folder: its snapshot in the
    // old one goes, and one is written in the new one at once when the
    // project has unsaved changes.
    void set_recovery_dir(const std::filesystem::path& dir);
    // Deletes this instance's two recovery files (nothing while it holds no
    // slot); errors are ignored.
    void clear();
    // True when this instance's snapshot, or one whose instance is gone,
    // exists with both its files.
    bool has_recovery() const;
    // The metadata of this instance's snapshot; empty when it cannot be read
    // or is not a JSON object.
    JsonObject recovery_info() const;
    // The project of this instance's snapshot; errors go to the caller.
    Project load_recovery() const;

    // Snapshots with both files whose instance is gone, newest first.
    std::vector<OrphanedSnapshot> orphaned_snapshots() const;
    // Makes an orphaned snapshot this instance's own (its lock is taken, the
    // files stay); false when another instance was quicker.
    bool adopt(int slot);
    // Gives up this instance's slot and its lock; the files stay.
    void release_slot();
    // This instance's slot, or none before the first snapshot or adoption.
    std::optional<int> slot() const;
    // Removes what killed instances left in the recovery folder: temporary
    // files of interrupted writes and lock files without a snapshot. Files of
    // live instances and orphaned snapshots stay.
    void remove_leftovers() const;

    ProjectDocument* document;
    std::filesystem::path recovery_dir;
    std::filesystem::path recovery_file;  // of this instance's slot (slot 1 until one is held)
    std::filesystem::path meta_file;

  private:
    bool claim_slot();
    void use_slot(int slot);
    void report_failure(std::string reason);

    bool _active = false;
    QPointer<QTimer> _timer;  // owned by the document; named AUTOSAVE_TIMER_NAME
    int _slot = 1;
    std::unique_ptr<SlotLock> _lock;      // held while this instance owns _slot
    std::string _claim_error;             // why the last claim_slot found no slot
    std::optional<std::string> _failure;  // why the last snapshot was not written
};

}  // namespace orvane::ui
