#include "common/atomic_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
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
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace orvane {
namespace {

std::string describe_errno(int err) {
    return std::generic_category().message(err);
}

#ifdef _WIN32
int open_exclusive(const fs::path& p) {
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
bool replace_file(const fs::path& from, const fs::path& to, std::string& why) {
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    why = std::system_category().message(static_cast<int>(GetLastError()));
    return false;
}
#else
int open_exclusive(const fs::path& p) {
    return ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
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
bool replace_file(const fs::path& from, const fs::path& to, std::string& why) {
    if (::rename(from.c_str(), to.c_str()) == 0)
        return true;
    why = describe_errno(errno);
    return false;
}
#endif

}  // namespace

void write_file_atomically(const fs::path& path, std::string_view bytes,
                           std::string_view temp_prefix) {
    std::error_code ec;
    fs::path target = fs::absolute(path, ec);
    if (ec)
        throw FileError("Could not save to " + path.string() + ": " + ec.message());
    fs::path folder = target.parent_path();
    if (folder.empty())
        folder = fs::current_path();
    if (!fs::exists(folder, ec)) {
        fs::create_directories(folder, ec);
        if (ec)
            throw FileError("Could not create the folder " + folder.string() + ": " + ec.message());
    }

    fs::path temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = folder / (std::string(temp_prefix) + random_hex(16) + ".tmp");
        fd = open_exclusive(temp);
        if (fd < 0 && errno != EEXIST)
            throw FileError("Could not save to " + target.string() + ": " + describe_errno(errno));
    }
    if (fd < 0)
        throw FileError("Could not create a temporary file in " + folder.string() + ".");

    auto fail = [&](const std::string& why) {
        if (fd >= 0)
            close_file(fd);
        fs::remove(temp, ec);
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
    const int closed = close_file(fd);
    fd = -1;
    if (closed != 0)
        fail(describe_errno(errno));
    std::string why;
    if (!replace_file(temp, target, why))
        fail(why);
}

std::string read_file_bytes(const fs::path& path, std::uintmax_t max_bytes) {
    std::error_code ec;
    const auto status = fs::status(path, ec);
    if (ec || !fs::exists(status))
        throw FileError("The file " + path.string() + " does not exist.");
    if (fs::is_directory(status))
        throw FileError(path.string() + " is a folder, not a file.");
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw FileError("The file " + path.string() +
                        " cannot be opened: " + describe_errno(errno));
    in.seekg(0, std::ios::end);
    const auto size = static_cast<std::uintmax_t>(in.tellg());
    in.seekg(0, std::ios::beg);
    if (size > max_bytes)
        throw FileError("The file " + path.string() + " is too large to be read (" +
                        std::to_string(size) + " bytes).");
    std::string bytes(static_cast<std::size_t>(size), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(size));
    if (!in)
        throw FileError("The file " + path.string() + " cannot be read.");
    return bytes;
}

}  // namespace orvane
