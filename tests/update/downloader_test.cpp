/*
 * These tests follow an installer from the manifest's promise to its launch: the checks before the
 * request, those on the response, the move from a .partial file to the final name, and the second
 * hash check right before the program starts. The Download fixture scripts the transport and
 * records progress and launches, so only the last POSIX test starts a real process. Download and
 * launch are linked by a registry of verified hashes keyed by path, kept in the process: a
 * successful download adds an entry, and launching uses it up. Failures arrive as
 * UpdateDownloadError, whose text is part of what is tested.
 */
#include "update/downloader.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "installer_fixtures.h"
#include "scripted_transport.h"
#include "test_config.h"

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace orvane::update {
namespace {

using testing::fake_installer;
using testing::ok;
using testing::read_text;
using testing::ScriptedReply;
using testing::ScriptedTransport;
using testing::sha256_hex;
using testing::write_text;

// These texts are compared in full with what the downloader throws, so a change of wording there
// has to be made here as well. They also tell the checks apart: a case passes only if the intended
// check was the one that fired.
const std::string NO_HASH =
    "The update manifest has no valid integrity hash; use the download page instead.";
const std::string UNTRUSTED_HOST =
    "The update manifest does not use the trusted HTTPS release host.";
const std::string BAD_SIZE = "The update manifest declares an invalid installer size.";
const std::string REDIRECTED =
    "The installer download redirected away from the trusted HTTPS release host.";
const std::string OVER_LIMIT = "The installer response exceeds the supported download limit.";
const std::string SIZE_MISMATCH = "The installer response size does not match the update manifest.";
const std::string EXCEEDED = "The installer download exceeded its declared size and was stopped.";
const std::string ENDED_EARLY =
    "The installer download ended before its declared size and was deleted.";
const std::string HASH_MISMATCH =
    "The downloaded installer failed integrity verification (SHA-256 mismatch). It has been "
    "deleted. Please use the download page instead.";
const std::string TOO_SMALL = "The downloaded file is too small to be a Orvane Studio installer.";
const std::string NOT_EXE = "The downloaded file is not a Windows executable and was deleted.";
const std::string NOT_VERIFIED =
    "The staged installer is not verified for this app session; download it again.";
const std::string CHANGED =
    "The staged installer changed after download and was not launched. Download the update again.";

// What the launcher callback was given, recorded in place of starting a process.
struct Launch {
    fs::path program;
    std::vector<std::string> args;
};

// Members are initialized in the order they are declared, and several depend on earlier ones: dest
// needs temp, url needs config, and info needs both url and installer. Keep that order when adding
// members. By default info describes installer correctly, so a test changes only the part it wants
// to be wrong.
class Download : public ::testing::Test {
  protected:
    UpdateConfig config = testing::test_config();
    ScriptedTransport transport;
    QTemporaryDir temp;
    // The folder does not exist yet; creating it is left to the downloader.
    fs::path dest = testing::temp_path(temp) / "staging";
    std::string installer = fake_installer(1200000);
    std::string url = testing::download_url(config, "/OrvaneStudio-1.0.0-Setup.exe");
    UpdateInfo info{.version = "1.0.0",
                    .url = url,
                    .sha256 = sha256_hex(installer),
                    .size_bytes = static_cast<std::int64_t>(installer.size())};
    std::vector<std::pair<std::int64_t, std::int64_t>> progress_calls;
    std::vector<Launch> launches;

    // Computed on each call because one test points dest somewhere else.
    fs::path final_path() const { return dest / "OrvaneStudio-1.0.0-Setup.exe"; }

    // Asks for is_regular_file rather than exists because one test deliberately puts a folder
    // under the final name. When a test downloads twice, the check also shows that the earlier
    // installer is gone before new data arrives.
    fs::path download() {
        return download_installer(transport, config, info, dest,
                                  [this](std::int64_t received, std::int64_t total) {
                                      // Nothing ever sits under the final name before it is
                                      // verified.
                                      EXPECT_FALSE(fs::is_regular_file(final_path()));
                                      progress_calls.emplace_back(received, total);
                                  });
    }

    // The download fails with exactly `message` and leaves no file behind.
    void expect_failure(const std::string& message) {
        try {
            download();
            ADD_FAILURE() << "expected: " << message;
        } catch (const UpdateDownloadError& e) {
            EXPECT_EQ(e.what(), message);
        }
        std::vector<std::string> left;
        std::error_code ec;
        // The error code keeps a missing staging folder from throwing: the iterator is then simply
        // at its end and nothing counts as left behind, which suits failures that come before the
        // folder is created.
        for (const auto& entry : fs::directory_iterator(dest, ec))
            left.push_back(entry.path().filename().string());
        // left.front() is evaluated only when the expectation fails, and then the list has an
        // entry. Moved out of the streamed message, it would be undefined behaviour on an empty
        // list.
        EXPECT_TRUE(left.empty()) << "left behind: " << left.front();
        // A failed download must not leave a hash registered either, or a file put under that name
        // later could pass as verified by this process.
        EXPECT_FALSE(registered_sha256(final_path()));
    }

    // With expected left empty, the hash registered by an earlier download is what counts.
    void launch(const fs::path& path, const std::optional<std::string>& expected = {}) {
        launch_installer(path, expected,
                         [this](const fs::path& program, const std::vector<std::string>& args) {
                             launches.push_back({program, args});
                         });
    }
};

TEST_F(Download, RefusesBadManifestsBeforeAnyRequest) {
    struct Case {
        std::string sha256, url;
        std::int64_t size;
        std::string message;
    };
    const std::string good = info.sha256;
    // Each row spoils one field and keeps the others acceptable. Size 0 means that no size is
    // declared and is allowed, while -1 and one byte above the maximum are not. good.substr(1) is
    // one digit short of a full hash.
    const std::vector<Case> cases = {
        {"PENDING_SHA256", url, 0, NO_HASH},
        {"", url, 0, NO_HASH},
        {good.substr(1), url, 0, NO_HASH},
        {good, testing::site_url(config, "/OrvaneStudio-1.0.0-Setup.exe"), 0, UNTRUSTED_HOST},
        {good, "https://evil-" + config.download_host + "/OrvaneStudio-1.0.0-Setup.exe", 0,
         UNTRUSTED_HOST},
        {good, "http://" + config.download_host + "/OrvaneStudio-1.0.0-Setup.exe", 0,
         UNTRUSTED_HOST},
        {good, testing::download_url(config, "/OrvaneStudio-1.0.0-Setup.zip"), 0, UNTRUSTED_HOST},
        {good, url, -1, BAD_SIZE},
        {good, url, MAX_INSTALLER_BYTES + 1, BAD_SIZE},
    };
    // A valid reply is ready, so the empty log at the end proves that the manifest was refused
    // before any request.
    transport.replies[url] = ok(installer);
    for (const Case& k : cases) {
        info.sha256 = k.sha256;
        info.url = k.url;
        info.size_bytes = k.size;
        expect_failure(k.message);
    }
    EXPECT_TRUE(transport.requested.empty());
}

TEST_F(Download, ResponseChecksFailAndDeleteThePartialFile) {
    struct Case {
        std::string name;
        std::int64_t declared;
        ScriptedReply reply;
        std::string message;
    };
    const auto size = static_cast<std::int64_t>(installer.size());
    // Sets the length header apart from the body, so the two can disagree; an empty optional
    // stands for a response without the header.
    auto with_length = [&](std::string body, std::optional<std::string> length) {
        ScriptedReply r = ok(std::move(body));
        r.content_length = std::move(length);
        return r;
    };
    ScriptedReply not_found;
    not_found.status = 404;
    not_found.reason = "Not Found";
    ScriptedReply timed_out;
    timed_out.fail_on_open = true;
    timed_out.failure = TransportFailure::Timeout;
    ScriptedReply broken = ok(installer);
    broken.fail_after = 300000;
    ScriptedReply foreign_final = ok(installer);
    foreign_final.reported_final_url = "https://evil.example/OrvaneStudio-1.0.0-Setup.exe";

    const std::string tiny = fake_installer(900000);
    const std::string not_exe = fake_installer(1200000, "PK");
    std::string altered = installer;
    // Flips one bit and leaves the length alone, so the size checks pass and only the hash can
    // tell the difference.
    altered[700000] ^= 1;

    // Declared size 0 switches off the comparison with the manifest, so the limit rows reach the
    // check on the length header alone. The first of them is 2^30 + 1 bytes. A length that
    // disagrees with the manifest fails as a mismatch; with no header, or with one that the body
    // outgrows, the surplus is noticed only by counting the received bytes. Five extra bytes are
    // enough for that.
    const std::vector<Case> cases = {
        {"length over the limit", 0, with_length(installer, "1073741825"), OVER_LIMIT},
        {"huge length", 0, with_length(installer, "99999999999999999999999"), OVER_LIMIT},
        {"negative length", 0, with_length(installer, "-1"), OVER_LIMIT},
        {"length differs from manifest", size, with_length(installer, std::to_string(size - 1)),
         SIZE_MISMATCH},
        {"longer than declared", size, with_length(installer + "extra", std::nullopt), EXCEEDED},
        {"longer than its length", 0, with_length(installer + "extra", std::to_string(size)),
         EXCEEDED},
        {"shorter than declared", size, with_length(installer.substr(0, 1000000), std::nullopt),
         ENDED_EARLY},
        {"altered in transit", size, ok(altered), HASH_MISMATCH},
        {"HTTP error", size, not_found, "Download failed: HTTP Error 404: Not Found"},
        {"time-out", size, timed_out, "Download failed: scripted failure"},
        {"broken transfer", size, broken, "Download failed: scripted failure"},
        {"untrusted final URL", size, foreign_final, REDIRECTED},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        info.size_bytes = k.declared;
        transport.replies[url] = k.reply;
        expect_failure(k.message);
    }

    // Bytes that verify but cannot be an installer.
    for (const auto& [bytes, message] : {std::pair{tiny, TOO_SMALL}, std::pair{not_exe, NOT_EXE}}) {
        SCOPED_TRACE(message);
        info.sha256 = sha256_hex(bytes);
        info.size_bytes = static_cast<std::int64_t>(bytes.size());
        transport.replies[url] = ok(bytes);
        expect_failure(message);
    }
}

TEST_F(Download, SizeMismatchStopsBeforeReadingTheBody) {
    ScriptedReply reply = ok(installer);
    reply.content_length = "5";
    transport.replies[url] = reply;
    expect_failure(SIZE_MISMATCH);
    // Progress is reported while the body is read, so no call means the download stopped at the
    // header.
    EXPECT_TRUE(progress_calls.empty());
}

TEST_F(Download, RedirectsAreCheckedAtEveryHop) {
    const std::string evil = "https://evil.example/OrvaneStudio-1.0.0-Setup.exe";
    const std::string page = testing::download_url(config, "/latest");
    const std::string mirror =
        testing::download_url(config, "/mirror/OrvaneStudio-1.0.0-Setup.exe");

    // Three redirects from the same start: to a foreign host, to the right host but a path without
    // .exe, and to an installer on the right host. Only the last satisfies the download rule,
    // which applies to every hop and not just to the manifest's URL.
    transport.replies[url] = ScriptedReply{.redirect_to = evil};
    transport.replies[evil] = ok(installer);
    expect_failure(REDIRECTED);
    transport.replies[url] = ScriptedReply{.redirect_to = page};
    transport.replies[page] = ok(installer);
    expect_failure(REDIRECTED);
    // Both refused targets had a complete installer scripted. They are missing from the log
    // because a hop is checked before it is requested, not after its data has arrived.
    EXPECT_EQ(std::count(transport.requested.begin(), transport.requested.end(), evil), 0);
    EXPECT_EQ(std::count(transport.requested.begin(), transport.requested.end(), page), 0);

    transport.replies[url] = ScriptedReply{.redirect_to = mirror};
    transport.replies[mirror] = ok(installer);
    EXPECT_EQ(download(), final_path());
}

TEST_F(Download, VerifiedInstallerIsStagedAndRegistered) {
    transport.replies[url] = ok(installer);
    // Pieces much smaller than the installer give the loop below several progress values to
    // compare.
    transport.piece_bytes = 250000;
    const fs::path path = download();

    EXPECT_EQ(path, final_path());
    EXPECT_EQ(read_text(path), installer);
    EXPECT_FALSE(fs::exists(dest / "OrvaneStudio-1.0.0-Setup.exe.partial"));
    // The entry made here is what later allows a launch without an explicit hash.
    EXPECT_EQ(registered_sha256(path), info.sha256);
    ASSERT_EQ(transport.requests.size(), 1u);
    EXPECT_EQ(transport.requests[0].user_agent, "OrvaneStudio/0.5.0");
    EXPECT_EQ(transport.requests[0].timeout, std::chrono::milliseconds(30000));
    EXPECT_FALSE(transport.requests[0].total_timeout);  // a large installer may take long

    ASSERT_FALSE(progress_calls.empty());
    // The total stays the same throughout and the received count rises strictly, so a progress bar
    // never jumps back or repeats a value; the last call reaches the full size.
    for (std::size_t i = 0; i < progress_calls.size(); ++i) {
        EXPECT_EQ(progress_calls[i].second, static_cast<std::int64_t>(installer.size()));
        if (i > 0) {
            EXPECT_GT(progress_calls[i].first, progress_calls[i - 1].first);
        }
    }
    EXPECT_EQ(progress_calls.back().first, static_cast<std::int64_t>(installer.size()));
}

TEST_F(Download, TotalComesFromTheManifestOrTheResponse) {
    const auto size = static_cast<std::int64_t>(installer.size());
    struct Case {
        std::int64_t declared;
        std::optional<std::string> content_length;
        std::int64_t total;
    };
    // The declared size wins, then a numeric length header, and 0 tells the callback that the
    // total is unknown. An unreadable length such as "abc" is ignored, unlike a negative or
    // oversized one, which ends the download.
    for (const Case& k : std::vector<Case>{{size, std::to_string(size), size},
                                           {0, std::to_string(size), size},
                                           {0, std::nullopt, 0},
                                           {0, "abc", 0},
                                           {size, "abc", size}}) {
        info.size_bytes = k.declared;
        ScriptedReply reply = ok(installer);
        reply.content_length = k.content_length;
        transport.replies[url] = reply;
        // Drops the calls of the previous round, so that back() belongs to this one.
        progress_calls.clear();
        download();
        ASSERT_FALSE(progress_calls.empty());
        EXPECT_EQ(progress_calls.back(), std::pair(size, k.total));
    }
}

TEST_F(Download, PrunesOldInstallersAndPartialFiles) {
    fs::create_directories(dest);
    // Pruning goes by the ending in either case, so OLD.EXE and the .partial file go as well,
    // while notes.txt is left alone.
    for (const char* name :
         {"OrvaneStudio-0.9.0-Setup.exe", "OLD.EXE", "x.exe.partial", "notes.txt"})
        write_text(dest / name, "old");
    // Gives the old installer an entry in the registry, so the last check can show that pruning a
    // file also forgets its hash.
    register_verified_installer(dest / "OrvaneStudio-0.9.0-Setup.exe", std::string(64, 'a'));
    transport.replies[url] = ok(installer);

    download();
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dest))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"OrvaneStudio-1.0.0-Setup.exe", "notes.txt"}));
    EXPECT_FALSE(registered_sha256(dest / "OrvaneStudio-0.9.0-Setup.exe"));
}

TEST_F(Download, FileSystemFailuresAreReported) {
    transport.replies[url] = ok(installer);

    // A folder in the way of the final name survives pruning.
    fs::create_directories(final_path() / "occupied");
    // The folder has content, so it can be neither removed as an empty one nor replaced by
    // renaming a file onto it. The download itself succeeds and the failure comes at the final
    // rename.
    try {
        download();
        ADD_FAILURE();
    } catch (const UpdateDownloadError& e) {
        // rfind with position 0 can match only at the start, which makes this a prefix test. The
        // text after the prefix is left open.
        EXPECT_EQ(std::string(e.what()).rfind("Could not finalize the download: ", 0), 0u)
            << e.what();
    }
    // The verified data is deleted too when it cannot be given its final name.
    EXPECT_FALSE(fs::exists(dest / "OrvaneStudio-1.0.0-Setup.exe.partial"));
    fs::remove_all(final_path());

    // A folder in the way of the partial file.
    fs::create_directories(dest / "OrvaneStudio-1.0.0-Setup.exe.partial" / "occupied");
    // Now the final name is free again and the obstacle sits where the data is written, so the
    // failure carries the prefix of a transfer error.
    try {
        download();
        ADD_FAILURE();
    } catch (const UpdateDownloadError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Download failed: ", 0), 0u) << e.what();
    }
    fs::remove_all(dest / "OrvaneStudio-1.0.0-Setup.exe.partial");

    // A staging folder that cannot be created.
    write_text(testing::temp_path(temp) / "plain-file", "x");
    // A folder cannot be created below a plain file, so this fails before any data is fetched into
    // it and has a prefix of its own.
    dest = testing::temp_path(temp) / "plain-file" / "staging";
    try {
        download();
        ADD_FAILURE();
    } catch (const UpdateDownloadError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Update failed: ", 0), 0u) << e.what();
    }
}

TEST(FileName, IsTheLastPathSegmentOrTheDefault) {
    const UpdateConfig c = testing::test_config();
    // The query and fragment are cut off before the last slash is looked for: in
    // "/Setup.exe?sig=a/b&x=1" the other order would give "b&x=1". Escapes stay encoded, since a
    // decoded %5C would be a backslash, a path separator on Windows. An empty segment or ".."
    // gives the default name, and slashes in the version become underscores there, so the result
    // is always a single file name inside the staging folder.
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {testing::download_url(c, "/releases/OrvaneStudio-1.2.0-Setup.exe"), "1.2.0",
         "OrvaneStudio-1.2.0-Setup.exe"},
        {testing::download_url(c, "/Setup.exe?sig=a/b&x=1"), "1.2.0", "Setup.exe"},
        {testing::download_url(c, "/Setup.exe#part"), "1.2.0", "Setup.exe"},
        {testing::download_url(c, "/"), "1.2.0", "OrvaneStudio-1.2.0-Setup.exe"},
        {"", "1.2.0", "OrvaneStudio-1.2.0-Setup.exe"},
        {testing::download_url(c, "/a%5C..%5Cb.exe"), "1.2.0", "a%5C..%5Cb.exe"},
        {testing::download_url(c, "/.."), "1.2.0", "OrvaneStudio-1.2.0-Setup.exe"},
        {"", "1/../../x", "OrvaneStudio-1_.._.._x-Setup.exe"},
    };
    for (const auto& [url, version, name] : cases)
        EXPECT_EQ(filename_for(UpdateInfo{.version = version, .url = url}), name) << url;
}

TEST(StagingDir, UsesLocalAppDataOrTheHomeFolder) {
    // The variable belongs to the whole process, so its value is kept for the end. The separate
    // flag tells an empty variable from an unset one.
    const QByteArray saved = qgetenv("LOCALAPPDATA");
    const bool had = qEnvironmentVariableIsSet("LOCALAPPDATA");
    qputenv("LOCALAPPDATA", "/data/local");
    EXPECT_EQ(staging_dir(), fs::path("/data/local") / "Orvane Studio" / "updates");
    // An empty value counts as unset; otherwise the staging path would be relative to the current
    // folder.
    qputenv("LOCALAPPDATA", "");
    const fs::path home(QDir::homePath().toStdString());
    EXPECT_EQ(staging_dir(), home / "AppData" / "Local" / "Orvane Studio" / "updates");
    qunsetenv("LOCALAPPDATA");
    EXPECT_EQ(staging_dir(), home / "AppData" / "Local" / "Orvane Studio" / "updates");
    // Nothing to do if the variable was not set before, because the last case has just unset it.
    if (had)
        qputenv("LOCALAPPDATA", saved);
}

TEST_F(Download, LaunchRehashesAndPassesTheFixedCommandLine) {
    transport.replies[url] = ok(installer);
    const fs::path path = download();
    // No hash is passed, so this launch rests on the entry the download has registered.
    launch(path);
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0].program, path);
    EXPECT_EQ(launches[0].args, (std::vector<std::string>{"/SILENT", "/SUPPRESSMSGBOXES",
                                                          "/NORESTART", "/RELAUNCH=1"}));
    // A launch uses up the verification: the next one needs a new download.
    EXPECT_FALSE(registered_sha256(path));
    try {
        launch(path);
        ADD_FAILURE();
    } catch (const UpdateDownloadError& e) {
        EXPECT_EQ(e.what(), NOT_VERIFIED);
    }
    // The refused second launch must not have reached the callback.
    EXPECT_EQ(launches.size(), 1u);
}

TEST_F(Download, StagedFileAlteredAfterDownloadIsNotLaunched) {
    transport.replies[url] = ok(installer);
    const fs::path path = download();
    std::string altered = installer;
    // Changes the last byte only, so the file keeps its size and can be recognized as altered only
    // by hashing it again.
    altered.back() ^= 1;
    write_text(path, altered);
    try {
        launch(path);
        ADD_FAILURE();
    } catch (const UpdateDownloadError& e) {
        EXPECT_EQ(e.what(), CHANGED);
    }
    EXPECT_TRUE(launches.empty());
    // A changed file is deleted and its entry removed, so a second attempt cannot succeed either.
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(registered_sha256(path));
}

TEST_F(Download, LaunchNeedsAHashVerifiedInThisProcess) {
    fs::create_directories(dest);
    const fs::path stray = dest / "OrvaneStudio-1.0.0-Setup.exe";
    // The bytes are those of the genuine installer. They are refused all the same, because this
    // process has registered nothing for the path.
    write_text(stray, installer);  // e.g. left from an earlier run
    // An expected value that is not a well-formed hash is no better than none and gives the same
    // message.
    for (const std::optional<std::string>& expected :
         {std::optional<std::string>{}, std::optional<std::string>{"PENDING_SHA256"}}) {
        try {
            launch(stray, expected);
            ADD_FAILURE();
        } catch (const UpdateDownloadError& e) {
            EXPECT_EQ(e.what(), NOT_VERIFIED);
        }
    }
    EXPECT_TRUE(launches.empty());

    // An explicit hash that matches is enough.
    launch(stray, sha256_hex(installer));
    EXPECT_EQ(launches.size(), 1u);

    // A file that cannot be read is not launched.
    fs::remove(stray);
    // With a valid hash supplied, the missing file is discovered on reading it, hence a message
    // other than the one for an unverified installer.
    try {
        launch(stray, sha256_hex(installer));
        ADD_FAILURE();
    } catch (const UpdateDownloadError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Could not re-verify the staged installer: ", 0), 0u)
            << e.what();
    }
}

TEST_F(Download, StartFailuresReachTheCaller) {
    transport.replies[url] = ok(installer);
    const fs::path path = download();
    // The launcher callback reports failure by throwing, and launch_installer has to let that
    // through so the caller can tell that nothing was started.
    EXPECT_THROW(launch_installer(path, {},
                                  [](const fs::path&, const std::vector<std::string>&) {
                                      throw UpdateDownloadError("No such program");
                                  }),
                 UpdateDownloadError);
}

#ifndef _WIN32
// The real detached start: a staged shell script reports its arguments
// through a named pipe, which the test reads with a bounded wait.
TEST(StartDetached, RunsTheVerifiedProgramWithItsArguments) {
    QTemporaryDir temp;
    const fs::path dir = testing::temp_path(temp);
    const fs::path fifo = dir / "report";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path script = dir / "installer.sh";
    // printf repeats its format for each argument, so the script writes one argument per line. The
    // doubled backslash leaves \n for the shell's printf to interpret.
    write_text(script, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + fifo.string() + "'\n");
    fs::permissions(script, fs::perms::owner_all);

    // The reading end is opened before the launch, and without blocking. A blocking open would
    // wait here for a writer that has not been started yet, while the script's redirection would
    // itself wait until a reader exists.
    const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    // Without a callback the real start is used. The hash is passed explicitly because the script
    // was written by the test and never downloaded.
    launch_installer(script, sha256_hex(read_text(script)));

    std::string report;
    while (true) {
        pollfd p{fd, POLLIN, 0};
        // Waits up to 20 seconds in each round, so a program that never starts fails the test
        // instead of hanging it.
        const int ready = ::poll(&p, 1, 20000);
        ASSERT_GT(ready, 0) << "the started program never reported";
        char buffer[256];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // The text may arrive in several reads, so it is collected until the pipe ends. A negative
        // result matches none of the branches and leads to another poll.
        if (n > 0) {
            report.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n == 0 && !report.empty())
            break;  // the writer closed the pipe
        // End of file with nothing received is accepted only if the writer has hung up; the
        // comparison after the loop then fails on the empty report.
        if (n == 0) {
            ASSERT_TRUE(p.revents & POLLHUP);
            break;
        }
    }
    ::close(fd);
    EXPECT_EQ(report, "/SILENT\n/SUPPRESSMSGBOXES\n/NORESTART\n/RELAUNCH=1\n");
}
#endif

TEST(InstallerArguments, ScopeSwitchComesFirst) {
    // An empty scope adds no placeholder: the list then simply starts with /SILENT.
    EXPECT_EQ(installer_arguments("/ALLUSERS"),
              (std::vector<std::string>{"/ALLUSERS", "/SILENT", "/SUPPRESSMSGBOXES", "/NORESTART",
                                        "/RELAUNCH=1"}));
    EXPECT_EQ(installer_arguments(std::nullopt).front(), "/SILENT");
}

TEST(ScopeSwitch, ChoosesTheHiveThatHoldsTheRunningProgram) {
    // The path of the running program, which decides between two registered installations. It lies
    // below the first of them only in the rows that say so.
    const std::string exe = "C:\\Program Files\\Orvane Studio\\bin\\Orvane.exe";
    const std::string user_dir = "C:\\Users\\ana\\AppData\\Local\\Programs\\Orvane Studio";
    const HiveInstall missing{};
    struct Case {
        HiveInstall current_user, local_machine;
        std::optional<std::string> expected;
    };
    // If only one hive has an entry, that one decides, even when its folder is empty or lies
    // elsewhere. With two entries the folder must hold the program: case, slash direction and a
    // trailing slash do not matter, and the program's own path counts as a match. If neither
    // folder holds it, there is no switch. In the row where both do, the current user's entry is
    // chosen.
    const std::vector<Case> cases = {
        {missing, missing, std::nullopt},
        {HiveInstall{user_dir}, missing, "/CURRENTUSER"},
        {missing, HiveInstall{""}, "/ALLUSERS"},
        {HiveInstall{user_dir}, HiveInstall{"D:\\Apps\\Orvane Studio"}, std::nullopt},
        {HiveInstall{user_dir}, HiveInstall{"c:/program files/orvane studio/"}, "/ALLUSERS"},
        {HiveInstall{"C:\\Program Files\\Orvane Studio\\bin"}, HiveInstall{"C:\\Program Files"},
         "/CURRENTUSER"},
        {HiveInstall{user_dir}, HiveInstall{exe}, "/ALLUSERS"},
        // A folder whose name only begins like the installation's is not a parent.
        {HiveInstall{user_dir}, HiveInstall{"C:\\Program Files\\Orvane"}, std::nullopt},
        {HiveInstall{""}, HiveInstall{""}, std::nullopt},
    };
    // The index is printed because the rows have no name of their own.
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(choose_scope_switch(exe, cases[i].current_user, cases[i].local_machine),
                  cases[i].expected)
            << "case " << i;
}

TEST(ScopeSwitch, NoneOutsideWindows) {
#ifndef _WIN32
    // With no scope to report, installer_arguments receives an empty optional and leaves the
    // switch out.
    EXPECT_EQ(install_scope_switch(), std::nullopt);
#endif
}

}  // namespace
}  // namespace orvane::update
