/*
 * Finds the installation root, from the environment or else from the running executable's path,
 * and reads the version text from the VERSION file there.
 */
#include "version/version.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#elif defined(__APPLE__)
#include <mach-o/dyld.h>
#endif

namespace fs = std::filesystem;

namespace orvane {
namespace {

fs::path executable_path() {
#ifdef _WIN32
    std::vector<wchar_t> buf(MAX_PATH);
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0)
            return {};
        // A result that fills the buffer means the path was cut off, so the buffer is doubled and
        // the call repeated.
        if (n < buf.size())
            return fs::path(std::wstring(buf.data(), n));
        buf.resize(buf.size() * 2);
    }
#elif defined(__APPLE__)
    uint32_t size = 0;
    // This first call only reports the size the buffer needs.
    _NSGetExecutablePath(nullptr, &size);
    std::vector<char> buf(size);
    if (_NSGetExecutablePath(buf.data(), &size) != 0)
        return {};
    std::error_code ec;
    return fs::canonical(buf.data(), ec);
#else
    std::error_code ec;
    return fs::read_symlink("/proc/self/exe", ec);
#endif
}

}  // namespace

fs::path installation_root() {
    if (const char* env = std::getenv("ORVANE_ROOT"); env && *env)
        return fs::path(env);
    // Drops the file name, then its folder: /opt/app/bin/tool gives /opt/app.
    return executable_path().parent_path().parent_path();
}

std::string read_version_file(const fs::path& root) {
    const fs::path path = root / "VERSION";
    std::ifstream in(path, std::ios::binary);
    // On some platforms a directory opens as a stream without error, so it is ruled out
    // separately.
    if (!in || fs::is_directory(path))
        throw FileError("The application version file " + path.string() +
                        " is missing or cannot be read.");
    std::ostringstream ss;
    ss << in.rdbuf();
    std::string text = ss.str();
    const auto first = text.find_first_not_of(" \t\r\n\f\v");
    const auto last = text.find_last_not_of(" \t\r\n\f\v");
    if (first == std::string::npos)
        throw FileError("The application version file " + path.string() + " is empty.");
    return text.substr(first, last - first + 1);
}

const std::string& get_version() {
    // Initialised once, even with several threads calling. If reading throws, nothing is kept and
    // the next call tries again.
    static const std::string version = read_version_file(installation_root());
    return version;
}

}  // namespace orvane
