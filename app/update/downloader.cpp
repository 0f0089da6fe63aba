/*
 * Downloads an update installer, proves that it is the file the manifest describes, and starts it.
 * The download streams into a ".partial" file while hashing it, and the file gets its final name
 * only once size, hash and header checks pass. The final path and its hash then go into a
 * process-wide, mutex-guarded register. The launch step looks the path up there, hashes the file
 * again and starts it only on a match, so without an explicit hash a launch needs an earlier
 * successful download in the same process. Failures surface as UpdateDownloadError with text for
 * the user.
 */
#include "update/downloader.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QUrl>
#include <algorithm>
#include <map>
#include <mutex>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace fs = std::filesystem;

namespace orvane::update {

namespace {

// Goes through wide strings on Windows because a narrow string would be read in the process code
// page there and could lose characters of a user name in the path.
fs::path to_path(const QString& text) {
#ifdef _WIN32
    return fs::path(text.toStdWString());
#else
    return fs::path(text.toStdString());
#endif
}

QString to_qstring(const fs::path& path) {
#ifdef _WIN32
    return QString::fromStdWString(path.wstring());
#else
    return QString::fromStdString(path.string());
#endif
}

// Brings a hash into the one form that can be compared with Qt's lower-case hex by plain string
// equality: " AB12\n" becomes "ab12". Text of whitespace alone gives an empty string; it needs its
// own branch because substr would throw at npos.
std::string normalized_sha(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n\f\v");
    const auto last = text.find_last_not_of(" \t\r\n\f\v");
    std::string out = first == std::string_view::npos
                          ? std::string()
                          : std::string(text.substr(first, last - first + 1));
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Content-Length as a whole number: missing or not a number counts as 0.
std::int64_t content_length_value(const std::optional<std::string>& header) {
    if (!header)
        return 0;
    const QString text = QString::fromStdString(*header).trimmed();
    bool ok = false;
    // A negative number such as "-5" parses and is returned as it is; download_steps refuses it.
    // "20000000000000000000" does not fit 64 bits, so parsing fails and the digit test below turns
    // it into a value just over the limit, which is refused too. "abc" ends as 0, meaning unknown.
    const qlonglong value = text.toLongLong(&ok);
    if (ok)
        return value;
    // Digits beyond the 64-bit range are still a number, and far too large.
    const QString digits = text.startsWith(QLatin1Char('+')) ? text.mid(1) : text;
    if (!digits.isEmpty() &&
        std::all_of(digits.begin(), digits.end(), [](QChar c) { return c.isDigit(); }))
        return MAX_INSTALLER_BYTES + 1;
    return 0;
}

// Characters no file name may hold on Windows, path separators included.
bool is_forbidden_in_name(char c) {
    // The cast matters where char is signed: the bytes of non-ASCII UTF-8 characters would be
    // negative there and count as control characters.
    return static_cast<unsigned char>(c) < 0x20 ||
           std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos;
}

// Accepts a name only if joining it to the staging folder stays directly inside that folder: no
// separators, no drive or stream colon, and neither "." nor "..".
bool is_plain_file_name(const std::string& name) {
    if (name.empty() || name == "." || name == "..")
        return false;
    return std::none_of(name.begin(), name.end(), is_forbidden_in_name);
}

// Guards the map below. It is not recursive, so code holding it must not call the register
// functions, and verified_register() may be used only while it is held.
std::mutex register_mutex;
std::map<fs::path, std::string>& verified_register() {
    static std::map<fs::path, std::string> entries;
    return entries;
}

// Gives one file one register key, however its path is spelled. weakly_canonical also accepts a
// path whose last parts do not exist yet; if it fails, the absolute path is used, and after that
// the path unchanged. Registering, looking up and forgetting must all go through here or their
// keys would not meet.
fs::path resolved(const fs::path& path) {
    std::error_code ec;
    fs::path out = fs::weakly_canonical(path, ec);
    if (ec)
        out = fs::absolute(path, ec);
    return ec ? path : out;
}

// Deletes every *.exe and *.partial in the staging folder; a file that cannot
// be deleted is left for the next download.
void prune_staging_dir(const fs::path& dir) {
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::string ext = it->path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (ext != ".exe" && ext != ".partial")
            continue;
        // Forgotten before the removal, so that a file that cannot be deleted has still lost its
        // verified status.
        forget_verified_installer(it->path());
        std::error_code remove_ec;
        fs::remove(it->path(), remove_ec);
    }
}

// Removes the partial download unless the download completed.
class PartialFileGuard {
  public:
    explicit PartialFileGuard(QFile& file) : file_(file) {}
    ~PartialFileGuard() {
        if (keep_)
            return;
        // Closed first because Windows does not delete a file that is still open through an
        // ordinary handle.
        file_.close();
        file_.remove();
    }
    void keep() { keep_ = true; }

  private:
    QFile& file_;
    bool keep_ = false;
};

[[noreturn]] void fail(const std::string& message) {
    throw UpdateDownloadError(message);
}

// Does the whole download in an order that matters: the manifest fields are checked before
// anything touches disk or network, the stream is bounded and hashed while it is written, and the
// rename comes after the last check. Each failure leaves by exception, which lets the guard clean
// up.
fs::path download_steps(HttpTransport& transport, const UpdateConfig& config,
                        const UpdateInfo& info, const std::optional<fs::path>& dest_dir,
                        const DownloadProgress& progress) {
    if (!is_sha256_hex(info.sha256))
        fail("The update manifest has no valid integrity hash; use the download page instead.");
    if (!is_trusted_download_url(info.url, config))
        fail("The update manifest does not use the trusted HTTPS release host.");
    if (info.size_bytes < 0 || info.size_bytes > MAX_INSTALLER_BYTES)
        fail("The update manifest declares an invalid installer size.");
    const std::string expected_sha = normalized_sha(info.sha256);
    const std::int64_t declared = info.size_bytes;

    const fs::path dir = dest_dir ? *dest_dir : staging_dir();
    fs::create_directories(dir);
    // Runs before the new names are used, so a leftover partial file from an interrupted run does
    // not block the NewOnly open below. It applies to a caller's dest_dir as well, so other .exe
    // files in that folder go too.
    prune_staging_dir(dir);
    const fs::path final_path = dir / filename_for(info);
    fs::path partial_path = final_path;
    partial_path += ".partial";

    std::unique_ptr<HttpResponse> response;
    try {
        response = transport.open(HttpRequest{
            .url = info.url,
            .user_agent = config.user_agent(),
            .timeout = DOWNLOAD_TIMEOUT,
            // Every hop must itself be a trusted installer URL.
            .allow_redirect =
                [&](const std::string& next) { return is_trusted_download_url(next, config); },
        });
    } catch (const TransportError& e) {
        if (e.failure() == TransportFailure::RedirectRefused)
            fail("The installer download redirected away from the trusted HTTPS release host.");
        fail(std::string("Download failed: ") + e.what());
    }

    // A fresh file of our own: an existing file or link at this name is not reused.
    QFile file(to_qstring(partial_path));
    // NewOnly fails if the name exists. The guard is created only after this succeeds, so a file
    // that this call did not create is never deleted by it.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        fail("Download failed: " + file.errorString().toStdString());
    PartialFileGuard guard(file);

    if (!is_trusted_download_url(response->final_url(), config))
        fail("The installer download redirected away from the trusted HTTPS release host.");
    const std::int64_t content_length = content_length_value(response->content_length());
    if (content_length > MAX_INSTALLER_BYTES || content_length < 0)
        fail("The installer response exceeds the supported download limit.");
    if (declared > 0 && content_length > 0 && declared != content_length)
        fail("The installer response size does not match the update manifest.");
    // The manifest's size takes precedence over the header's, and 0 means neither is known. With 0
    // declared and a Content-Length of 5000000, both total and limit are 5000000; with neither,
    // total stays 0 for the progress callback while limit falls back to the overall maximum.
    const std::int64_t total = declared > 0 ? declared : content_length;
    const std::int64_t limit = total > 0 ? total : MAX_INSTALLER_BYTES;

    QCryptographicHash hash(QCryptographicHash::Sha256);
    std::string chunk(DOWNLOAD_CHUNK_BYTES, '\0');
    std::int64_t received = 0;
    while (true) {
        std::size_t n = 0;
        try {
            n = response->read(chunk.data(), chunk.size());
        } catch (const TransportError& e) {
            fail(std::string("Download failed: ") + e.what());
        }
        if (n == 0)
            break;
        received += static_cast<std::int64_t>(n);
        // Checked before the chunk is written, so the file on disk never grows beyond the limit
        // even when the server sends more than it announced.
        if (received > limit)
            fail("The installer download exceeded its declared size and was stopped.");
        hash.addData(QByteArrayView(chunk.data(), static_cast<qsizetype>(n)));
        if (file.write(chunk.data(), static_cast<qint64>(n)) != static_cast<qint64>(n))
            fail("Download failed: " + file.errorString().toStdString());
        // Runs on the downloading thread, so a slow callback slows the transfer. A standard
        // exception thrown from it aborts the download, and download_installer reports it as a
        // failed update.
        if (progress)
            progress(received, total);
    }
    response.reset();
    // Writes are buffered, so a full disk may show up only here; the hash covers the bytes
    // received and would not reveal it.
    if (!file.flush())
        fail("Download failed: " + file.errorString().toStdString());
    file.close();

    // The loop has already stopped anything too long, so this catches a connection that ended
    // early. When only Content-Length was known, a short body is caught by the hash instead.
    if (declared > 0 && received != declared)
        fail("The installer download ended before its declared size and was deleted.");
    if (hash.result().toHex().toStdString() != expected_sha)
        fail(
            "The downloaded installer failed integrity verification (SHA-256 mismatch). It has "
            "been deleted. Please use the download page instead.");
    if (received < MIN_INSTALLER_BYTES)
        fail("The downloaded file is too small to be a Orvane Studio installer.");

    // Reads the first two bytes back from disk: Windows executables begin with "MZ". The handle is
    // closed again before the rename, which an open handle could block on Windows.
    QFile check(to_qstring(partial_path));
    if (!check.open(QIODevice::ReadOnly))
        fail("Could not inspect the downloaded installer: " + check.errorString().toStdString());
    const QByteArray head = check.read(2);
    check.close();
    if (head != QByteArrayLiteral("MZ"))
        fail("The downloaded file is not a Windows executable and was deleted.");

    std::error_code ec;
    fs::rename(partial_path, final_path, ec);
    if (ec)
        fail("Could not finalize the download: " + ec.message());
    // From here the file lives under its final name and the guard has nothing left to delete.
    // Registering comes after the rename so that the key is resolved from the path the caller will
    // launch.
    guard.keep();
    register_verified_installer(final_path, expected_sha);
    return final_path;
}

}  // namespace

fs::path staging_dir() {
    const QString local = qEnvironmentVariable("LOCALAPPDATA");
    const fs::path base =
        local.isEmpty() ? to_path(QDir::homePath()) / "AppData" / "Local" : to_path(local);
    return base / "Orvane Studio" / "updates";
}

std::string filename_for(const UpdateInfo& info) {
    // Taking only the path drops a query, so "/files/App-2.1.exe?x=1" gives "App-2.1.exe". Staying
    // fully encoded keeps "%2F" as three harmless characters instead of turning it into a
    // separator.
    const QString path =
        QUrl(QString::fromStdString(info.url).trimmed(), QUrl::StrictMode).path(QUrl::FullyEncoded);
    const std::string name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1).toStdString();
    if (is_plain_file_name(name))
        return name;
    std::string version = info.version;
    // The version comes from the manifest as free text, so it is cleaned before it becomes part of
    // a file name: "2/1" gives "OrvaneStudio-2_1-Setup.exe".
    std::replace_if(version.begin(), version.end(), is_forbidden_in_name, '_');
    return "OrvaneStudio-" + version + "-Setup.exe";
}

std::optional<int> download_percent(std::int64_t received, std::int64_t total) {
    if (total <= 0)
        return std::nullopt;
    // Both counts stay within the 1 GiB limit, far from overflowing.
    const std::int64_t percent = received * 100 / total;
    return static_cast<int>(std::clamp<std::int64_t>(percent, 0, 100));
}

fs::path download_installer(HttpTransport& transport, const UpdateConfig& config,
                            const UpdateInfo& info, const std::optional<fs::path>& dest_dir,
                            const DownloadProgress& progress) {
    try {
        return download_steps(transport, config, info, dest_dir, progress);
    } catch (const UpdateDownloadError&) {
        // Must come before the general handler, which would otherwise put "Update failed: " in
        // front of a message already worded for the user. The general one wraps the rest, such as
        // a filesystem error from create_directories.
        throw;
    } catch (const std::exception& e) {
        throw UpdateDownloadError(std::string("Update failed: ") + e.what());
    }
}

void register_verified_installer(const fs::path& path, const std::string& sha256) {
    std::lock_guard lock(register_mutex);
    verified_register()[resolved(path)] = normalized_sha(sha256);
}

std::optional<std::string> registered_sha256(const fs::path& path) {
    std::lock_guard lock(register_mutex);
    const auto& entries = verified_register();
    const auto it = entries.find(resolved(path));
    if (it == entries.end())
        return std::nullopt;
    return it->second;
}

void forget_verified_installer(const fs::path& path) {
    std::lock_guard lock(register_mutex);
    verified_register().erase(resolved(path));
}

std::string sha256_file(const fs::path& path) {
    QFile file(to_qstring(path));
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(file.errorString().toStdString());
    QCryptographicHash hash(QCryptographicHash::Sha256);
    while (true) {
        const QByteArray block = file.read(static_cast<qint64>(HASH_BLOCK_BYTES));
        // An empty block means either the end of the file or a read error. Without the error test,
        // a failed read would return the hash of only the part read so far.
        if (block.isEmpty()) {
            if (file.error() != QFileDevice::NoError)
                throw FileError(file.errorString().toStdString());
            break;
        }
        hash.addData(block);
    }
    return hash.result().toHex().toStdString();
}

std::vector<std::string> installer_arguments(const std::optional<std::string>& scope_switch) {
    std::vector<std::string> args;
    if (scope_switch)
        args.push_back(*scope_switch);
    for (const char* s : {"/SILENT", "/SUPPRESSMSGBOXES", "/NORESTART", "/RELAUNCH=1"})
        args.emplace_back(s);
    return args;
}

void start_detached_process(const fs::path& program, const std::vector<std::string>& args) {
    QProcess process;
    process.setProgram(to_qstring(program));
    QStringList arguments;
    for (const std::string& a : args)
        arguments << QString::fromStdString(a);
    process.setArguments(arguments);
#ifdef _WIN32
    // Its own process group, no console of ours and none of our handles, so the
    // installer outlives the application it replaces.
    process.setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments* a) {
        a->flags |= CREATE_NEW_PROCESS_GROUP | DETACHED_PROCESS;
        a->inheritHandles = FALSE;
    });
#endif
    if (!process.startDetached()) {
        const QString why = process.errorString();
        throw UpdateDownloadError(why.isEmpty() ? "the program could not be started"
                                                : why.toStdString());
    }
}

// Verifies at the moment of use, since the file may have sat on disk since the download. An
// explicit expected hash takes precedence over the register, and a malformed one is refused
// without falling back to it.
void launch_installer(const fs::path& path, const std::optional<std::string>& expected_sha256,
                      const ProcessStarter& start) {
    const std::optional<std::string> expected =
        expected_sha256 ? expected_sha256 : registered_sha256(path);
    if (!expected || !is_sha256_hex(*expected))
        throw UpdateDownloadError(
            "The staged installer is not verified for this app session; download it again.");
    std::string actual;
    try {
        actual = sha256_file(path);
    } catch (const std::exception& e) {
        // A file that cannot be read, perhaps only for the moment, stays on disk and in the
        // register, so the launch can be tried again.
        throw UpdateDownloadError(std::string("Could not re-verify the staged installer: ") +
                                  e.what());
    }
    if (actual != normalized_sha(*expected)) {
        // A mismatch is final: the entry and the file both go, and only a new download can restore
        // them.
        forget_verified_installer(path);
        std::error_code ec;
        fs::remove(path, ec);
        throw UpdateDownloadError(
            "The staged installer changed after download and was not launched. Download the "
            "update again.");
    }
    start(path, installer_arguments(install_scope_switch()));
    // Reached only if start did not throw, so a failed start keeps the entry for another attempt,
    // while a successful one uses it up.
    forget_verified_installer(path);
}

}  // namespace orvane::update
