#include "ui/autosave.h"

#include <QDir>
#include <QStandardPaths>
#include <QTimer>
#include <chrono>

#include "common/atomic_file.h"
#include "ui/project_document.h"
#include "version/version.h"

namespace fs = std::filesystem;

namespace orvane::ui {
namespace {

// The metadata is a few hundred bytes; anything far larger is not ours.
constexpr std::uintmax_t MAX_META_BYTES = 1 << 20;

}  // namespace

fs::path default_recovery_dir() {
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (!data.isEmpty())
        return fs::path(data.toStdU16String()) / "recovery";
    return fs::path(QDir::homePath().toStdU16String()) / ".orvane_studio" / "recovery";
}

std::string recovery_metadata_text(const std::optional<std::string>& original_path,
                                   const std::string& title, double saved_at,
                                   const std::string& app_version) {
    JsonObject meta;
    meta.set("original_path", original_path ? JsonValue(*original_path) : JsonValue(nullptr));
    meta.set("title", title);
    meta.set("saved_at", saved_at);
    meta.set("app_version", app_version);
    return write_json_line(meta);
}

AutosaveManager::AutosaveManager(ProjectDocument* doc, std::optional<fs::path> dir, int interval_ms)
    : document(doc), recovery_dir(dir ? *dir : default_recovery_dir()) {
    recovery_file = recovery_dir / RECOVERY_FILE_NAME;
    meta_file = recovery_dir / RECOVERY_META_FILE_NAME;
    _timer = new QTimer(document);
    _timer->setInterval(interval_ms);
    QObject::connect(_timer, &QTimer::timeout, document, [this] { maybe_autosave(); });
}

AutosaveManager::~AutosaveManager() {
    delete _timer.data();  // a replaced manager must not keep ticking
}

void AutosaveManager::start() {
    _active = true;
    _timer->start();
}

void AutosaveManager::stop() {
    _active = false;
    if (_timer)
        _timer->stop();
}

bool AutosaveManager::maybe_autosave() {
    if (!document->is_dirty())
        return false;
    return perform_autosave();
}

bool AutosaveManager::perform_autosave() {
    try {
        std::error_code ec;
        fs::create_directories(recovery_dir, ec);
        document->project().save(recovery_file);
        std::string version;
        try {
            version = get_version();
        } catch (const std::exception&) {
            // The snapshot is worth more than its version note.
        }
        const double saved_at =
            std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
                .count();
        const std::string text = recovery_metadata_text(
            document->file_path(), document->project().title, saved_at, version);
        // Written beside its final name, then renamed over it in one step.
        fs::path temp = meta_file;
        temp += ".tmp";
        {
            std::error_code remove_ec;
            fs::remove(temp, remove_ec);
        }
        write_file_atomically(temp, text, ".orvane_meta_");
        fs::rename(temp, meta_file);
    } catch (const std::exception&) {
        return false;  // the next tick tries again
    }
    emit document->snapshot_written();
    return true;
}

void AutosaveManager::clear() {
    std::error_code ec;
    fs::remove(recovery_file, ec);
    fs::remove(meta_file, ec);
}

bool AutosaveManager::has_recovery() const {
    std::error_code ec;
    return fs::exists(recovery_file, ec) && fs::exists(meta_file, ec);
}

JsonObject AutosaveManager::recovery_info() const {
    try {
        const JsonValue doc = parse_json(read_file_bytes(meta_file, MAX_META_BYTES));
        if (doc.is_object())
            return doc.as_object();
    } catch (const std::exception&) {
    }
    return {};
}

Project AutosaveManager::load_recovery() const {
    return Project::load(recovery_file);
}

}  // namespace orvane::ui
