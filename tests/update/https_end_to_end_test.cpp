// The updater through the real HTTP stack: a local HTTPS server on 127.0.0.1
// with a certificate made by the test, the Qt Network client trusting only
// that certificate, and a harmless stand-in started in place of the installer.
// No traffic leaves the machine.
#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include "installer_fixtures.h"
#include "update/checker.h"
#include "update/downloader.h"
#include "update/qt_transport.h"

namespace fs = std::filesystem;

namespace orvane::update {
namespace {

// Upper limit in milliseconds for one wait on a child process. Waits return as soon as the process
// is ready, so the full 30 seconds pass only when something hangs.
constexpr int PROCESS_WAIT_MS = 30000;

// Each test gets a new fixture, and so its own directory, certificate, server process and port.
// SetUp leaves a served installer but no manifest: a test writes its manifest and redirects first,
// then opens a transport.
class HttpsEndToEnd : public ::testing::Test {
  protected:
    // Declared first because dir and root are initialised from it, in this order. It is also
    // destroyed last, so the served files outlive the server object.
    QTemporaryDir temp;
    fs::path dir = testing::temp_path(temp);
    fs::path root = dir / "www";
    QProcess server;
    // Filled in at the end of SetUp, because the port is known only once the server has reported
    // it.
    UpdateConfig config;
    // The PEM text that a test hands to its transport as a trusted certificate. A transport made
    // without it must reject the server.
    std::string certificate;
    std::string installer = testing::fake_installer(2 * 1024 * 1024);

    // The steps depend on each other: the server needs the certificate files, and the
    // configuration needs the server's port. A failed ASSERT here skips the test body, but
    // TearDown still runs.
    void SetUp() override {
        fs::create_directories(root / "api");
        QProcess openssl;
        // The key is left unencrypted (-nodes) so that it can be loaded without a passphrase. The
        // address is also given as an IP alternative name, which is where TLS clients look when
        // the URL holds an address instead of a host name.
        openssl.start(
            ORVANE_OPENSSL,
            {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
             "-keyout", QString::fromStdString((dir / "key.pem").string()), "-out",
             QString::fromStdString((dir / "cert.pem").string())});
        // This is false on a time-out and also when the program could not be started, so the exit
        // code below is read only after a real run.
        ASSERT_TRUE(openssl.waitForFinished(PROCESS_WAIT_MS)) << "openssl did not finish";
        ASSERT_EQ(openssl.exitCode(), 0) << openssl.readAllStandardError().toStdString();
        certificate = testing::read_text(dir / "cert.pem");

        // The arguments are, in order, the certificate, its key, the directory to serve and the
        // log that requests() reads back.
        server.start(ORVANE_PYTHON3,
                     {ORVANE_HTTPS_SERVER, QString::fromStdString((dir / "cert.pem").string()),
                      QString::fromStdString((dir / "key.pem").string()),
                      QString::fromStdString(root.string()),
                      QString::fromStdString((dir / "requests.log").string())});
        ASSERT_TRUE(server.waitForStarted(PROCESS_WAIT_MS));
        // Data may arrive in fragments, so the loop waits for a whole line; reading after the
        // first fragment could cut the port number short.
        while (!server.canReadLine()) {
            ASSERT_TRUE(server.waitForReadyRead(PROCESS_WAIT_MS))
                << "the test server did not start: " << server.readAllStandardError().toStdString();
        }
        // toInt gives 0 for text that is not a number, which the next check turns into a failure.
        const int port = server.readLine().trimmed().toInt();
        ASSERT_GT(port, 0);

        // Only the literal address is configured as a host. "localhost" therefore counts as a
        // foreign name although it reaches the same machine, and one test relies on that.
        config = UpdateConfig{.site_host = "127.0.0.1",
                              .manifest_host = "127.0.0.1",
                              .download_host = "127.0.0.1",
                              .https_port = port,
                              .app_version = "0.5.0"};
        testing::write_text(root / "OrvaneStudio-9.9.9-Setup.exe", installer);
    }

    void TearDown() override {
        server.closeWriteChannel();  // the server stops when its input ends
        // If SetUp failed before the server started, this returns false at once and the kill finds
        // no process to end.
        if (!server.waitForFinished(PROCESS_WAIT_MS)) {
            server.kill();
            // Waits for the killed process to be gone before the QProcess and the temporary
            // directory are destroyed.
            server.waitForFinished(PROCESS_WAIT_MS);
        }
    }

    // Usable only after SetUp has stored the port. It has no trailing slash, so paths added to it
    // begin with one.
    std::string base() const { return "https://127.0.0.1:" + std::to_string(config.https_port); }

    // The hash and size describe `installer` whatever the path is, so the path may name a redirect
    // or a missing file. The text is put into the JSON unescaped and must not contain quotes or
    // backslashes.
    void write_manifest(const std::string& installer_path) {
        testing::write_text(root / "api" / "version.json",
                            R"({"version": "9.9.9", "url": ")" + base() + installer_path +
                                R"(", "notes": "Local release", "sha256": ")" +
                                testing::sha256_hex(installer) + R"(", "size_bytes": )" +
                                std::to_string(installer.size()) + "}");
    }

    // The JSON maps a request path to an absolute target URL. Tests write it while the server is
    // already running.
    void write_redirects(const std::string& json) {
        testing::write_text(root / "redirects.json", json);
    }

    // One line for each request: the path, a space and the User-Agent.
    std::string requests() const { return testing::read_text(dir / "requests.log"); }
};

TEST_F(HttpsEndToEnd, ChecksDownloadsVerifiesAndLaunches) {
    write_manifest("/latest/OrvaneStudio-Setup.exe");
    // The target has the same host and port as the source, so the redirect passes the download's
    // host check.
    write_redirects(R"({"/latest/OrvaneStudio-Setup.exe": ")" + base() +
                    R"(/OrvaneStudio-9.9.9-Setup.exe"})");
    QtHttpTransport transport({.ca_certificates_pem = {certificate}});

    const auto info = fetch_latest(transport, config);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->version, "9.9.9");
    EXPECT_EQ(info->notes, "Local release");
    EXPECT_TRUE(is_newer(info->version, config.app_version));
    ASSERT_TRUE(info->downloadable(config));

    // Each progress call overwrites these, so after the download they hold the last report:
    // 2097152 of 2097152 bytes.
    std::int64_t last_received = 0, last_total = 0;
    const fs::path staged = download_installer(transport, config, *info, dir / "staging",
                                               [&](std::int64_t received, std::int64_t total) {
                                                   last_received = received;
                                                   last_total = total;
                                               });
    // The staged name comes from the manifest's URL, not from the redirect target, which has 9.9.9
    // in its name.
    EXPECT_EQ(staged, dir / "staging" / "OrvaneStudio-Setup.exe");
    EXPECT_EQ(testing::read_text(staged), installer);
    EXPECT_EQ(last_received, static_cast<std::int64_t>(installer.size()));
    EXPECT_EQ(last_total, static_cast<std::int64_t>(installer.size()));

    // The stand-in is a real process given the installer's command line; it
    // prints what it got instead of installing anything.
    QString output;
    launch_installer(staged, {},
                     [&](const fs::path& program, const std::vector<std::string>& args) {
                         // With -c, sh takes the first argument after the script as $0, here
                         // "installer", so "$@" begins with the program's path. printf repeats its
                         // format for each argument and so prints one per line.
                         QStringList arguments{"-c", "printf '%s\\n' \"$@\"", "installer",
                                               QString::fromStdString(program.string())};
                         for (const std::string& a : args)
                             arguments << QString::fromStdString(a);
                         QProcess stand_in;
                         stand_in.start("/bin/sh", arguments);
                         // A failed ASSERT leaves only this lambda. The output then stays empty
                         // and the comparison below fails as well.
                         ASSERT_TRUE(stand_in.waitForFinished(PROCESS_WAIT_MS));
                         output = QString::fromUtf8(stand_in.readAllStandardOutput());
                     });
    EXPECT_EQ(output.toStdString(),
              staged.string() + "\n/SILENT\n/SUPPRESSMSGBOXES\n/NORESTART\n/RELAUNCH=1\n");

    // The exact text proves the order, that nothing was requested twice, and that the User-Agent
    // is sent again after the redirect.
    EXPECT_EQ(requests(),
              "/api/version.json OrvaneStudio/0.5.0\n"
              "/latest/OrvaneStudio-Setup.exe OrvaneStudio/0.5.0\n"
              "/OrvaneStudio-9.9.9-Setup.exe OrvaneStudio/0.5.0\n");
}

TEST_F(HttpsEndToEnd, FinalUrlIsTheRedirectTarget) {
    write_redirects(R"({"/latest.exe": ")" + base() + R"(/OrvaneStudio-9.9.9-Setup.exe"})");
    QtHttpTransport transport({.ca_certificates_pem = {certificate}});
    std::vector<std::string> hops;
    const auto response =
        transport.open(HttpRequest{.url = base() + "/latest.exe",
                                   .user_agent = "test",
                                   .timeout = std::chrono::milliseconds(10000),
                                   .allow_redirect = [&](const std::string& next) {
                                       // Called with the target before it is requested; returning
                                       // true lets the transfer go on.
                                       hops.push_back(next);
                                       return true;
                                   }});
    EXPECT_EQ(response->final_url(), base() + "/OrvaneStudio-9.9.9-Setup.exe");
    EXPECT_EQ(hops, std::vector<std::string>{base() + "/OrvaneStudio-9.9.9-Setup.exe"});
    // The length is the header's text and not a number, so it is compared with the string
    // "2097152".
    EXPECT_EQ(response->content_length(), std::to_string(installer.size()));
}

TEST_F(HttpsEndToEnd, UntrustedCertificateGivesNoAnswer) {
    // The manifest is valid, so the certificate alone can explain the empty result below.
    // fetch_latest reports the failure as no value, not as an exception.
    write_manifest("/OrvaneStudio-9.9.9-Setup.exe");
    QtHttpTransport transport;  // the system's trust store does not know the test's certificate
    EXPECT_FALSE(fetch_latest(transport, config));
}

TEST_F(HttpsEndToEnd, RedirectToAnUntrustedHostIsNeverFollowed) {
    write_manifest("/OrvaneStudio-9.9.9-Setup.exe");
    // "localhost" reaches the same server, but it is not a trusted name.
    write_redirects(R"({"/OrvaneStudio-9.9.9-Setup.exe": "https://localhost:)" +
                    std::to_string(config.https_port) +
                    R"(/elsewhere/OrvaneStudio-9.9.9-Setup.exe"})");
    QtHttpTransport transport({.ca_certificates_pem = {certificate}});
    // Only the installer's path is redirected, so the manifest itself still arrives.
    const auto info = fetch_latest(transport, config);
    ASSERT_TRUE(info);
    try {
        download_installer(transport, config, *info, dir / "staging");
        ADD_FAILURE() << "the download should fail";
    } catch (const UpdateDownloadError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "The installer download redirected away from the trusted HTTPS release host.");
    }
    // The log shows that the target was refused before any request went to it, not after.
    EXPECT_EQ(requests().find("/elsewhere/"), std::string::npos);
    // is_empty throws for a path that does not exist, so this also proves that the directory was
    // created and no partial file stayed behind.
    EXPECT_TRUE(fs::is_empty(dir / "staging"));
}

TEST_F(HttpsEndToEnd, MissingInstallerFailsWithTheServersAnswer) {
    // Only the 9.9.9 file exists in the served directory, so this path gives a 404 although the
    // manifest is well formed.
    write_manifest("/OrvaneStudio-0.0.0-Setup.exe");
    QtHttpTransport transport({.ca_certificates_pem = {certificate}});
    const auto info = fetch_latest(transport, config);
    ASSERT_TRUE(info);
    try {
        download_installer(transport, config, *info, dir / "staging");
        ADD_FAILURE() << "the download should fail";
    } catch (const UpdateDownloadError& e) {
        EXPECT_EQ(std::string(e.what()), "Download failed: HTTP Error 404: File not found");
    }
    EXPECT_TRUE(fs::is_empty(dir / "staging"));
}

}  // namespace
}  // namespace orvane::update
