#include "ui/autosave.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>
#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>

#include "common/atomic_file.h"
#include "ui/app_identity.h"
#include "ui/project_document.h"
#include "version/version.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace orvane::ui {
namespace {

// The metadata is a few hundred bytes; anything far larger is not ours.
constexpr std::uintmax_t MAX_META_BYTES = 1 << 20;

// Far more instances than anyone runs at once.
constexpr int MAX_SLOTS = 1000;

std::string slot_stem(int slot) {
    return slot == 1 ? "autosave" : "autosave-" + std::to_string(slot);
}

fs::path snapshot_path(const fs::path& dir, int slot) {
    return dir / (slot_stem(slot) + ".orvane");
}
fs::path meta_path(const fs::path& dir, int slot) {
    return dir / (slot_stem(slot) + ".meta.json");
}
fs::path lock_path(const fs::path& dir, int slot) {
    return dir / (slot_stem(slot) + ".lock");
}

// The slot a recovery file name belongs to ("autosave" + suffix is slot 1,
// "autosave-{n}" + suffix slot n), or 0 for any other name.
int slot_of(const std::string& name, std::string_view suffix) {
    if (name.size() <= suffix.size() ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return 0;
    const std::string_view stem(name.data(), name.size() - suffix.size());
    if (stem == "autosave")
        return 1;
    constexpr std::string_view prefix = "autosave-";
    if (stem.substr(0, prefix.size()) != prefix)
        return 0;
    const std::string_view digits = stem.substr(prefix.size());
    int slot = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), slot);
    if (ec != std::errc() || end != digits.data() + digits.size() || slot < 2 ||
        slot >= MAX_SLOTS || digits[0] == '0')
        return 0;
    return slot;
}

}  // namespace

#ifndef _WIN32
// An exclusive flock on the slot's lock file, held on the open file for the
// instance's life. flock, not fcntl: a second open in the same process is
// refused too, and closing some other descriptor of the file keeps it.
class SlotLock {
  public:
    SlotLock(fs::path path, int fd) : _path(std::move(path)), _fd(fd) {}
    ~SlotLock() {
        ::unlink(_path.c_str());  // before the lock goes, so no one takes a removed file
        ::close(_fd);
    }
    SlotLock(const SlotLock&) = delete;
    SlotLock& operator=(const SlotLock&) = delete;

    static std::unique_ptr<SlotLock> try_take(const fs::path& path) {
        for (int attempt = 0; attempt < 10; ++attempt) {
            const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
            if (fd < 0)
                return nullptr;
            if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
                ::close(fd);
                return nullptr;  // a live instance holds it
            }
            // The holder before may have removed the file between our open and
            // our lock: then the lock is on a file nobody else will find.
            struct stat held {};
            struct stat named {};
            if (::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 &&
                held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
                // For people looking at the folder; nothing reads it.
                const std::string note = std::to_string(::getpid()) + "\n";
                if (::ftruncate(fd, 0) == 0)
                    (void)!::write(fd, note.data(), note.size());
                return std::make_unique<SlotLock>(path, fd);
            }
            ::close(fd);
        }
        return nullptr;
    }

  private:
    fs::path _path;
    int _fd;
};
#else
// Windows keeps an open lock file from being deleted or opened again; its
// holder's process is told by handle, not by the PID alone.
class SlotLock {
  public:
    explicit SlotLock(std::unique_ptr<QLockFile> lock) : _lock(std::move(lock)) {}
    static std::unique_ptr<SlotLock> try_take(const fs::path& path) {
        auto lock = std::make_unique<QLockFile>(QString::fromStdU16String(path.u16string()));
        lock->setStaleLockTime(0);
        if (!lock->tryLock(0))
            return nullptr;
        return std::make_unique<SlotLock>(std::move(lock));
    }

  private:
    std::unique_ptr<QLockFile> _lock;
};
#endif

namespace {

// The slot's lock when no live instance holds it. A lock is stale only when its
// process is gone, never because of its age: an instance may run for weeks.
std::unique_ptr<SlotLock> try_lock_slot(const fs::path& dir, int slot) {
    return SlotLock::try_take(lock_path(dir, slot));
}

bool present(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec);
}

double modification_time(const fs::path& p) {
    std::error_code ec;
    const auto t = fs::last_write_time(p, ec);
    if (ec)
        return 0.0;
    return std::chrono::duration<double>(std::chrono::file_clock::to_sys(t).time_since_epoch())
        .count();
}

JsonObject read_metadata(const fs::path& meta) {
    try {
        const JsonValue doc = parse_json(read_file_bytes(meta, MAX_META_BYTES));
        if (doc.is_object())
            return doc.as_object();
    } catch (const std::exception&) {
    }
    return {};
}

// The path a snapshot's note keeps: absolute and with links and "." / ".."
// resolved, so that a later start in another folder finds the same file.
std::string canonical_text(const std::string& utf8) {
    const fs::path given(std::u8string(utf8.begin(), utf8.end()));
    std::error_code ec;
    fs::path full = fs::absolute(given, ec);
    if (ec)
        return utf8;
    const fs::path canonical = fs::weakly_canonical(full, ec);
    if (!ec)
        full = canonical;
    const std::u8string text = full.lexically_normal().u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace

fs::path default_recovery_dir() {
    const QString chosen = QSettings(ORG_NAME, APP_NAME).value(RECOVERY_FOLDER_KEY).toString();
    if (!chosen.isEmpty())
        return fs::path(chosen.toStdU16String());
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
    use_slot(1);
    _timer = new QTimer(document);
    _timer->setObjectName(AUTOSAVE_TIMER_NAME);
    _timer->setInterval(interval_ms);
    QObject::connect(_timer, &QTimer::timeout, document, [this] { maybe_autosave(); });
    // A failing folder may be fixed at any moment: each change tries again.
    QObject::connect(document, &ProjectDocument::changed, _timer, [this] {
        if (_failure)
            maybe_autosave();
    });
}

AutosaveManager::~AutosaveManager() {
    delete _timer.data();  // a replaced manager must not keep ticking
}  // the slot's lock goes with the manager

void AutosaveManager::start() {
    _active = true;
    claim_slot();  // held while the instance runs; a failure is retried at each snapshot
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

void AutosaveManager::use_slot(int slot) {
    _slot = slot;
    recovery_file = snapshot_path(recovery_dir, slot);
    meta_file = meta_path(recovery_dir, slot);
}

std::optional<int> AutosaveManager::slot() const {
    if (_lock)
        return _slot;
    return std::nullopt;
}

// The lowest slot that no live instance holds and no orphaned snapshot fills.
bool AutosaveManager::claim_slot() {
    if (_lock)
        return true;
    std::error_code ec;
    fs::create_directories(recovery_dir, ec);
    if (ec || !fs::is_directory(recovery_dir, ec)) {
        _claim_error = fs::exists(recovery_dir, ec)
                           ? recovery_dir.string() + " is not a folder"
                           : "the folder " + recovery_dir.string() + " cannot be created";
        return false;
    }
    _claim_error =
        QFileInfo(QString::fromStdU16String(recovery_dir.u16string())).isWritable()
            ? "no lock file can be made in " + recovery_dir.string()
            : "you do not have permission to write in the folder " + recovery_dir.string();
    for (int slot = 1; slot < MAX_SLOTS; ++slot) {
        auto lock = try_lock_slot(recovery_dir, slot);
        if (!lock)
            continue;
        // An orphaned snapshot waits for its offer: never write over it.
        if (present(snapshot_path(recovery_dir, slot)) || present(meta_path(recovery_dir, slot)))
            continue;
        _lock = std::move(lock);
        use_slot(slot);
        return true;
    }
    return false;
}

bool AutosaveManager::adopt(int slot) {
    if (_lock && _slot == slot)
        return true;
    auto lock = try_lock_slot(recovery_dir, slot);
    if (!lock)
        return false;
    release_slot();
    _lock = std::move(lock);
    use_slot(slot);
    return true;
}

void AutosaveManager::release_slot() {
    _lock.reset();  // unlocking removes the lock file
}

std::vector<OrphanedSnapshot> AutosaveManager::orphaned_snapshots() const {
    std::vector<OrphanedSnapshot> out;
    std::error_code ec;
    for (fs::directory_iterator it(recovery_dir, ec), end; !ec && it != end; it.increment(ec)) {
        const int slot = slot_of(it->path().filename().string(), ".meta.json");
        if (slot == 0 || (_lock && slot == _slot) || !present(snapshot_path(recovery_dir, slot)))
            continue;
        if (!try_lock_slot(recovery_dir, slot))
            continue;  // its instance is running
        OrphanedSnapshot o;
        o.slot = slot;
        const JsonObject info = read_metadata(meta_path(recovery_dir, slot));
        if (const JsonValue* saved_at = info.get("saved_at"); saved_at && saved_at->is_number())
            o.saved_at = saved_at->as_double();
        else
            o.saved_at = modification_time(snapshot_path(recovery_dir, slot));
        out.push_back(o);
    }
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        return a.saved_at > b.saved_at || (a.saved_at == b.saved_at && a.slot < b.slot);
    });
    return out;
}

void AutosaveManager::remove_leftovers() const {
    remove_stale_temp_files(recovery_dir);
    std::error_code ec;
    for (fs::directory_iterator it(recovery_dir, ec), end; !ec && it != end; it.increment(ec)) {
        const int slot = slot_of(it->path().filename().string(), ".lock");
        if (slot == 0 || (_lock && slot == _slot) || present(snapshot_path(recovery_dir, slot)) ||
            present(meta_path(recovery_dir, slot)))
            continue;
        (void)try_lock_slot(recovery_dir, slot);  // taking and dropping a stale lock removes it
    }
}

bool AutosaveManager::perform_autosave() {
    try {
        if (!claim_slot()) {
            report_failure(_claim_error);
            return false;
        }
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
        std::optional<std::string> original_path;
        if (document->file_path())
            original_path = canonical_text(*document->file_path());
        const std::string text =
            recovery_metadata_text(original_path, document->project().title, saved_at, version);
        write_file_atomically(meta_file, text, META_TEMP_PREFIX);
    } catch (const std::exception& e) {
        report_failure(e.what());  // the next tick or change tries again
        return false;
    }
    _failure.reset();
    emit document->snapshot_written();
    return true;
}

void AutosaveManager::report_failure(std::string reason) {
    // "Could not save to {file}: {why}" says no more than {why} here.
    for (const fs::path& file : {recovery_file, meta_file}) {
        const std::string prefix =
            "Could not save to " + resolve_write_target(file).string() + ": ";
        if (reason.rfind(prefix, 0) == 0)
            reason.erase(0, prefix.size());
    }
    while (!reason.empty() && (reason.back() == '.' || reason.back() == ' '))
        reason.pop_back();
    // The system's own words ("No space left on device") name no place.
    if (reason.find(recovery_dir.string()) == std::string::npos)
        reason += " (" + recovery_dir.string() + ")";
    // Lower-case the first word of a sentence, not a name such as "CoolProp".
    if (reason.size() > 1 && std::isupper(static_cast<unsigned char>(reason[0])) &&
        std::islower(static_cast<unsigned char>(reason[1])))
        reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
    const bool first = !_failure;
    _failure = std::move(reason);
    if (first)
        emit document->snapshots_failing(QString::fromStdString(*failure_message()));
}

std::optional<std::string> AutosaveManager::failure_message() const {
    if (!_failure)
        return std::nullopt;
    return SNAPSHOTS_FAILING_PREFIX + *_failure + ".";
}

void AutosaveManager::set_recovery_dir(const fs::path& dir) {
    clear();
    release_slot();
    recovery_dir = dir;
    use_slot(1);
    _failure.reset();
    maybe_autosave();
    if (_active)
        claim_slot();
}

void AutosaveManager::clear() {
    if (!_lock)
        return;  // without its lock the slot may be another instance's
    std::error_code ec;
    fs::remove(recovery_file, ec);
    fs::remove(meta_file, ec);
}

bool AutosaveManager::has_recovery() const {
    if (_lock && present(recovery_file) && present(meta_file))
        return true;
    return !orphaned_snapshots().empty();
}

JsonObject AutosaveManager::recovery_info() const {
    return read_metadata(meta_file);
}

Project AutosaveManager::load_recovery() const {
    return Project::load(recovery_file);
}

}  // namespace orvane::ui
