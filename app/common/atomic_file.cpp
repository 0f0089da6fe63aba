#include "common/atomic_file.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <system_error>

#include "common/errors.h"
#include "common/random.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace orvane {
namespace {

// Every prefix this program gives its temporary files; the random part is
// TEMP_RANDOM_DIGITS hexadecimal digits and the suffix ".tmp".
constexpr std::array<std::string_view, 4> OWN_TEMP_PREFIXES = {
    PROJECT_TEMP_PREFIX, META_TEMP_PREFIX, CSV_TEMP_PREFIX, IMAGE_TEMP_PREFIX};
constexpr std::size_t TEMP_RANDOM_DIGITS = 16;

#ifdef _WIN32
// Windows cannot tell a killed writer's file from one a live writer has just
// closed before its rename, so only files untouched this long count as stale.
constexpr auto STALE_TEMP_AGE = std::chrono::minutes(2);
#endif

// Symbolic links nested deeper than this are a loop (the kernel's own limit).
constexpr int MAX_LINK_HOPS = 40;

std::string describe_errno(int err) {
    return std::generic_category().message(err);
}

// "{prefix}{TEMP_RANDOM_DIGITS lower-case hex digits}.tmp"
bool is_temp_name(std::string_view name, std::string_view prefix) {
    if (name.size() != prefix.size() + TEMP_RANDOM_DIGITS + 4 || !name.starts_with(prefix) ||
        !name.ends_with(".tmp"))
        return false;
    const auto digits = name.substr(prefix.size(), TEMP_RANDOM_DIGITS);
    return std::all_of(digits.begin(), digits.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Why no file could be created in folder. Permission is the system's verdict
// for the user running the program: root may write into folders marked
// read-only, and is refused only by an immutable folder.
std::string why_no_temp_file(int err, const fs::path& folder) {
    if (err == EACCES || err == EPERM)
        return "you do not have permission to write in the folder " + folder.string() + ".";
#ifdef EROFS
    if (err == EROFS)
        return "the folder " + folder.string() + " is on a read-only file system.";
#endif
    return describe_errno(err);
}

bool is_own_temp_name(std::string_view name) {
    return std::any_of(OWN_TEMP_PREFIXES.begin(), OWN_TEMP_PREFIXES.end(),
                       [&](std::string_view prefix) { return is_temp_name(name, prefix); });
}

template <class IsStale>
int remove_temp_files_where(const fs::path& folder, IsStale is_stale_name) {
    int removed = 0;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& p = it->path();
        if (!is_stale_name(p.filename().string()))
            continue;
#ifdef _WIN32
        // A file still open in a live writer cannot be deleted on Windows.
        std::error_code time_ec, remove_ec;
        const auto written = fs::last_write_time(p, time_ec);
        if (time_ec || fs::file_time_type::clock::now() - written < STALE_TEMP_AGE)
            continue;
        if (fs::remove(p, remove_ec))
            ++removed;
#else
        // A live writer holds an exclusive lock on its file until the rename;
        // the lock dies with its process.
        const int fd = ::open(p.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::unlink(p.c_str()) == 0)
            ++removed;
        ::close(fd);
#endif
    }
    return removed;
}

const char* kind_of(fs::file_type type) {
    switch (type) {
        case fs::file_type::directory:
            return "a folder";
        case fs::file_type::fifo:
            return "a pipe";
        case fs::file_type::character:
        case fs::file_type::block:
            return "a device";
        case fs::file_type::socket:
            return "a socket";
        default:
            return "not a regular file";
    }
}

#ifdef _WIN32
struct ExistingFile {
    bool exists = false;
};

ExistingFile inspect_target(const fs::path& target) {
    std::error_code ec;
    const auto st = fs::status(target, ec);
    if (ec || !fs::exists(st))
        return {};
    if (st.type() != fs::file_type::regular)
        throw FileError("Could not save to " + target.string() + ": it is " + kind_of(st.type()) +
                        ", not a regular file.");
    if ((st.permissions() & fs::perms::owner_write) == fs::perms::none)
        throw FileError(target.string() + " is read-only.");
    return {true};
}

int create_temp(const fs::path& p, const ExistingFile&) {
    return _wopen(p.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
}
int write_some(int fd, const char* data, std::size_t n) {
    return _write(fd, data, static_cast<unsigned>(std::min<std::size_t>(n, 1u << 30)));
}
int sync_file(int fd) {
    return _commit(fd);
}
int close_file(int fd) {
    return _close(fd);
}
// Windows cannot rename an open file: the handle is closed first.
constexpr bool RENAME_WHILE_OPEN = false;
bool replace_file(const fs::path& from, const fs::path& to, std::string& why) {
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    why = std::system_category().message(static_cast<int>(GetLastError()));
    return false;
}
void sync_folder(const fs::path&) {
    // MOVEFILE_WRITE_THROUGH already waits for the rename to reach the disk.
}
#else
struct ExistingFile {
    bool exists = false;
    struct stat st {};
};

ExistingFile inspect_target(const fs::path& target) {
    ExistingFile out;
    if (::stat(target.c_str(), &out.st) != 0) {
        if (errno == ENOENT)
            return out;
        throw FileError("Could not save to " + target.string() + ": " + describe_errno(errno));
    }
    if (!S_ISREG(out.st.st_mode)) {
        std::error_code ec;
        throw FileError("Could not save to " + target.string() + ": it is " +
                        kind_of(fs::status(target, ec).type()) + ", not a regular file.");
    }
    // Root may write anything, so a file nobody may write counts as read-only too.
    if ((out.st.st_mode & 0222) == 0 || (::access(target.c_str(), W_OK) != 0 && errno != ENOENT))
        throw FileError(target.string() + " is read-only.");
    out.exists = true;
    return out;
}

// The temporary file holds an exclusive lock for its whole life, which is how
// remove_stale_temp_files tells a live writer's file from a killed one's.
int create_temp(const fs::path& p, const ExistingFile& existing) {
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                          existing.exists ? S_IRUSR | S_IWUSR : 0666);
    if (fd < 0)
        return fd;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        ::close(fd);
        errno = err;
        return -1;
    }
    // A cleaner may have taken the file for stale between open and flock.
    struct stat by_name {
    }, by_fd{};
    if (::stat(p.c_str(), &by_name) != 0 || ::fstat(fd, &by_fd) != 0 ||
        by_name.st_ino != by_fd.st_ino || by_name.st_dev != by_fd.st_dev) {
        ::close(fd);
        errno = EEXIST;  // try another name
        return -1;
    }
    if (existing.exists) {
        // The owner first: changing it may clear the set-id bits that fchmod restores.
        if (::fchown(fd, existing.st.st_uid, existing.st.st_gid) != 0)
            (void)!::fchown(fd, static_cast<uid_t>(-1), existing.st.st_gid);
        (void)!::fchmod(fd, existing.st.st_mode & 07777);
    }
    return fd;
}
ssize_t write_some(int fd, const char* data, std::size_t n) {
    return ::write(fd, data, n);
}
int sync_file(int fd) {
    return ::fsync(fd);
}
int close_file(int fd) {
    return ::close(fd);
}
// Renaming before closing keeps the lock until the name is gone.
constexpr bool RENAME_WHILE_OPEN = true;
bool replace_file(const fs::path& from, const fs::path& to, std::string& why) {
    if (::rename(from.c_str(), to.c_str()) == 0)
        return true;
    why = describe_errno(errno);
    return false;
}
// Without this a power cut shortly after the rename can bring the old file back.
void sync_folder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    (void)::fsync(fd);
    ::close(fd);
}
#endif

}  // namespace

fs::path resolve_write_target(const fs::path& path) {
    std::error_code ec;
    fs::path target = fs::absolute(path, ec);
    if (ec)
        throw FileError("Could not save to " + path.string() + ": " + ec.message());
    for (int hop = 0; hop <= MAX_LINK_HOPS; ++hop) {
        const auto st = fs::symlink_status(target, ec);
        if (ec || st.type() != fs::file_type::symlink)
            return target;
        const fs::path link = fs::read_symlink(target, ec);
        if (ec)
            throw FileError("Could not save to " + path.string() + ": " + ec.message());
        target = link.is_absolute() ? link : target.parent_path() / link;
    }
    throw FileError("Could not save to " + path.string() +
                    ": its symbolic links form a loop or nest too deeply.");
}

void write_file_atomically(const fs::path& path, std::string_view bytes,
                           std::string_view temp_prefix) {
    const fs::path target = resolve_write_target(path);
    fs::path folder = target.parent_path();
    if (folder.empty())
        folder = fs::current_path();
    std::error_code ec;
    if (!fs::exists(folder, ec)) {
        fs::create_directories(folder, ec);
        if (ec)
            throw FileError("Could not create the folder " + folder.string() + ": " + ec.message());
    }
    const ExistingFile existing = inspect_target(target);

    fs::path temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = folder / (std::string(temp_prefix) + random_hex(TEMP_RANDOM_DIGITS) + ".tmp");
        fd = create_temp(temp, existing);
        if (fd < 0 && errno != EEXIST)
            throw FileError("Could not save to " + target.string() + ": " +
                            why_no_temp_file(errno, folder));
    }
    if (fd < 0)
        throw FileError("Could not create a temporary file in " + folder.string() + ".");

    auto fail = [&](const std::string& why) {
        if (!RENAME_WHILE_OPEN && fd >= 0) {
            close_file(fd);
            fd = -1;
        }
        fs::remove(temp, ec);  // while still locked where the lock matters
        if (fd >= 0)
            close_file(fd);
        throw FileError("Could not save to " + target.string() + ": " + why);
    };

    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        auto n = write_some(fd, data, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(describe_errno(errno));
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    if (sync_file(fd) != 0)
        fail(describe_errno(errno));
    if (!RENAME_WHILE_OPEN) {
        const int closed = close_file(fd);
        fd = -1;
        if (closed != 0)
            fail(describe_errno(errno));
    }
    std::string why;
    if (!replace_file(temp, target, why))
        fail(why);
    if (fd >= 0)
        close_file(fd);  // the data is already on disk
    sync_folder(folder);
    // What killed writes of this kind left here goes with the next one.
    remove_stale_temp_files(folder, temp_prefix);
}

int remove_stale_temp_files(const fs::path& folder) {
    return remove_temp_files_where(folder,
                                   [](const std::string& name) { return is_own_temp_name(name); });
}

int remove_stale_temp_files(const fs::path& folder, std::string_view temp_prefix) {
    return remove_temp_files_where(
        folder, [&](const std::string& name) { return is_temp_name(name, temp_prefix); });
}

bool names_special_file(const fs::path& path) {
    std::error_code ec;
    const auto st = fs::status(path, ec);
    return !ec && fs::exists(st) && st.type() != fs::file_type::regular;
}

#ifdef _WIN32
std::string read_file_bytes(const fs::path& path, std::uintmax_t max_bytes) {
    std::error_code ec;
    const auto status = fs::status(path, ec);
    if (ec || !fs::exists(status))
        throw FileError("The file " + path.string() + " does not exist.");
    if (fs::is_directory(status))
        throw FileError(path.string() + " is a folder, not a file.");
    if (!fs::is_regular_file(status))
        throw FileError(path.string() + " is " + kind_of(status.type()) +
                        ", not a regular file; only regular files can be read.");
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw FileError("The file " + path.string() +
                        " cannot be opened: " + describe_errno(errno));
    std::string bytes;
    char buffer[1 << 16];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        bytes.append(buffer, static_cast<std::size_t>(in.gcount()));
        if (bytes.size() > max_bytes)
            throw FileError("The file " + path.string() + " is too large to be read (more than " +
                            std::to_string(max_bytes) + " bytes).");
    }
    return bytes;
}
#else
std::string read_file_bytes(const fs::path& path, std::uintmax_t max_bytes) {
    // The type is checked before opening: opening a pipe for reading waits for
    // a writer, and opening some devices has side effects.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            throw FileError("The file " + path.string() + " does not exist.");
        throw FileError("The file " + path.string() +
                        " cannot be opened: " + describe_errno(errno));
    }
    auto refuse_type = [&](mode_t mode) {
        if (S_ISDIR(mode))
            throw FileError(path.string() + " is a folder, not a file.");
        if (!S_ISREG(mode)) {
            std::error_code ec;
            throw FileError(path.string() + " is " + kind_of(fs::status(path, ec).type()) +
                            ", not a regular file; only regular files can be read.");
        }
    };
    refuse_type(st.st_mode);
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw FileError("The file " + path.string() +
                        " cannot be opened: " + describe_errno(errno));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    // Whatever was opened is checked again, in case the name changed meanwhile.
    if (::fstat(fd, &st) != 0)
        throw FileError("The file " + path.string() + " cannot be read: " + describe_errno(errno));
    refuse_type(st.st_mode);
    auto too_large = [&](std::uintmax_t size) {
        return FileError("The file " + path.string() + " is too large to be read (" +
                         std::to_string(size) + " bytes).");
    };
    if (static_cast<std::uintmax_t>(st.st_size) > max_bytes)
        throw too_large(static_cast<std::uintmax_t>(st.st_size));
    // The reported size is a hint only: /proc files report 0 and files may grow.
    std::string bytes;
    bytes.resize(static_cast<std::size_t>(st.st_size) + 1);
    std::size_t used = 0;
    for (;;) {
        if (used == bytes.size()) {
            if (used > max_bytes)
                throw too_large(used);
            bytes.resize(
                std::max<std::size_t>(4096, std::min<std::uintmax_t>(used * 2, max_bytes + 1)));
        }
        const ssize_t n = ::read(fd, bytes.data() + used, bytes.size() - used);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw FileError("The file " + path.string() +
                            " cannot be read: " + describe_errno(errno));
        }
        if (n == 0)
            break;
        used += static_cast<std::size_t>(n);
    }
    if (used > max_bytes)
        throw too_large(used);
    bytes.resize(used);
    return bytes;
}
#endif

}  // namespace orvane
