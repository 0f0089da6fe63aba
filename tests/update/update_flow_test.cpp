// The update banner on a real main window (offscreen): announcements,
// "Later", the manual check's answers, and the download, verification and
// launch of an installer with its failure paths. Transfers go through the
// scripted transport, or the real client reading a file manifest; a recorder
// stands in for starting the installer.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include "installer_fixtures.h"
#include "scripted_transport.h"
#include "test_config.h"
#include "ui/app_identity.h"
#include "ui/main_window.h"
#include "ui/update_flow.h"

namespace fs = std::filesystem;

namespace orvane::ui {
namespace {

using update::UpdateInfo;
using update::testing::ok;
using update::testing::ScriptedReply;
using update::testing::ScriptedTransport;

// Limit in milliseconds for one wait in the event loop. The waits end as soon as their condition
// holds.
constexpr int WAIT_MS = 20000;

struct Box {
    QString title, text;
};

// Answers every message box that comes up with `button`, and remembers what
// each said.
class BoxAnswerer {
  public:
    // A modal box blocks the code that opened it but still runs an event loop, so a timer is what
    // can reach it. Create the answerer before the action that opens the box, and let it go out of
    // scope before another one with a different answer is needed.
    explicit BoxAnswerer(QMessageBox::StandardButton button) {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this, button] {
            // Null when no modal widget is up or when it is not a message box; the timer then
            // simply tries again 5 ms later.
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr)
                return;
            // Recorded before the click, because the click closes the box and lets the waiting
            // code continue.
            seen.push_back({box->windowTitle(), box->text()});
            // A box without that button (an information box) gets its own.
            QAbstractButton* answer = box->button(button);
            if (answer == nullptr)
                answer = box->buttons().value(0);
            answer->click();
        });
        timer_.start();
    }
    // One entry for each answered box, in the order they came up.
    std::vector<Box> seen;

  private:
    QTimer timer_;
};

// A button's text as shown: "&&" is one ampersand.
QString shown(const QPushButton* button) {
    // Qt takes a single ampersand in a button's text as a shortcut mark, so a literal one is
    // stored doubled: "Install && restart" reads "Install & restart".
    return button->text().replace("&&", "&");
}

// Each test has its own window, whose update service is rewired in SetUp so that transfers,
// process starts and opened pages stay inside the test. Tests change `replies` or `config` before
// the action that starts a transfer.
class UpdateFlow : public ::testing::Test {
  protected:
    QTemporaryDir temp;
    QTemporaryDir settings_dir;
    // The settings file lies in a folder for the organisation, so two steps up from the file give
    // the base directory that setPath expects. It is read before SetUp redirects the settings, so
    // TearDown can put it back.
    QString saved_settings_path =
        QFileInfo(QFileInfo(QSettings(ORG_NAME, APP_NAME).fileName()).path()).path();
    std::string installer = update::testing::fake_installer(1200000);
    // Copied into each transport when it is made, so a reply added after a transfer has started
    // does not reach it.
    std::map<std::string, ScriptedReply> replies;
    std::vector<std::pair<fs::path, std::vector<std::string>>> launches;
    std::vector<QString> opened;
    std::unique_ptr<MainWindow> window = std::make_unique<MainWindow>();
    // This and `config` refer into the window, so neither may be used once the window is reset.
    UpdateService& service = window->update_service();
    update::UpdateConfig& config = service.config;

    void SetUp() override {
        // Settings of this test alone: test processes run side by side and
        // would otherwise share one settings file.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings_dir.path());
        // Both formats are redirected, and only QSettings objects made afterwards use the new
        // path.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings_dir.path());
        // Stops the test before it can write to the user's real settings if the redirection did
        // not work.
        ASSERT_TRUE(QSettings(ORG_NAME, APP_NAME).fileName().startsWith(settings_dir.path()));
        config = update::testing::test_config();  // running version 0.5.0
        service.manifest_url = config.manifest_url();
        service.staging_dir = update::testing::temp_path(temp) / "staging";
        // The cancel token is ignored, because scripted replies never block.
        service.make_transport = [this](std::shared_ptr<update::CancelToken>) {
            auto transport = std::make_unique<ScriptedTransport>();
            transport->replies = replies;
            return transport;
        };
        // Records the program and its arguments instead of starting anything, so an empty
        // `launches` proves that no installer was run.
        service.start_process = [this](const fs::path& program,
                                       const std::vector<std::string>& args) {
            launches.emplace_back(program, args);
        };
        service.open_url = [this](const QString& url) { opened.push_back(url); };
        // Later checks use isVisible to tell whether the window was closed, which needs it to be
        // shown first.
        window->show();
    }
    void TearDown() override {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, saved_settings_path);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, saved_settings_path);
    }

    // The last part of this path becomes the staged file's name.
    std::string installer_url() const {
        return update::testing::download_url(config, "/OrvaneStudio-0.6.0-Setup.exe");
    }

    // The hash and size match `installer`, so the release can be downloaded in place. The URL
    // names 0.6.0 even when another version is asked for.
    UpdateInfo release(std::string version = "0.6.0", std::string notes = "") {
        return update::make_update_info(
            UpdateInfo{.version = std::move(version),
                       .url = installer_url(),
                       .notes = std::move(notes),
                       .sha256 = update::testing::sha256_hex(installer),
                       .size_bytes = static_cast<std::int64_t>(installer.size())},
            config);
    }

    // Asks for the banner's own hidden flag, so the answer does not depend on whether the window
    // around it is visible.
    bool banner_shown() const { return !window->update_banner->isHidden(); }

    // Called right after "Update now": the download has started and its end
    // is posted back through the event loop.
    void wait_for_download() {
        // A failed ASSERT returns only from this helper; the calling test goes on and fails at its
        // own checks.
        ASSERT_TRUE(window->update_in_progress());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window->update_in_progress(); }, WAIT_MS));
    }
};

TEST_F(UpdateFlow, BannerAnnouncesANewerRelease) {
    EXPECT_FALSE(banner_shown());
    window->notify_update_available(release("0.6.0", "Faster solver"));
    EXPECT_TRUE(banner_shown());
    EXPECT_EQ(window->update_banner_label->text(),
              QString::fromUtf8(
                  "Orvane Studio 0.6.0 is available (you have 0.5.0). \u2014 Faster solver"));
    EXPECT_EQ(shown(window->update_now_button), "Update now");
    EXPECT_EQ(shown(window->update_later_button), "Later");
    EXPECT_TRUE(window->update_now_button->isEnabled());
    EXPECT_TRUE(window->update_later_button->isEnabled());

    UpdateInfo page_only = release("0.7.0");
    // This text is not a SHA-256 value, so the release cannot be verified and the button offers
    // the page instead. The empty notes also leave the dash out of the label.
    page_only.sha256 = "PENDING_SHA256";
    window->notify_update_available(page_only);
    EXPECT_EQ(window->update_banner_label->text(),
              "Orvane Studio 0.7.0 is available (you have 0.5.0).");
    EXPECT_EQ(shown(window->update_now_button), "Open download page");
}

TEST_F(UpdateFlow, LaterDefersOnlyStartUpAnnouncementsOfThatVersion) {
    window->notify_update_available(release("0.6.0"));
    window->update_later_button->click();
    EXPECT_FALSE(banner_shown());
    // The deferral is stored in the settings and not just in the window, so it can hold beyond
    // this run.
    EXPECT_EQ(QSettings(ORG_NAME, APP_NAME).value(DISMISSED_VERSION_KEY).toString(), "0.6.0");

    // The last argument tells the two kinds of announcement apart: false respects a stored
    // deferral, true shows the release regardless.
    window->notify_update_available(release("0.6.0"), false);
    EXPECT_FALSE(banner_shown());
    window->notify_update_available(release("0.6.0"), true);
    EXPECT_TRUE(banner_shown());

    window->update_later_button->click();
    // The deferral covers exactly 0.6.0, so 0.6.1 is announced even at start-up.
    window->notify_update_available(release("0.6.1"), false);
    EXPECT_TRUE(banner_shown());
}

TEST_F(UpdateFlow, StartUpCheckFromAFileManifestShowsTheBanner) {
    // The real client reading a manifest file; nothing goes over the network.
    service.make_transport = UpdateService().make_transport;
    const fs::path manifest = update::testing::temp_path(temp) / "version.json";
    update::testing::write_text(manifest, R"({"version": "0.6.0", "notes": "Faster solver"})");
    // Set before the check starts, because the service's own address would lead to the network.
    service.manifest_url =
        QUrl::fromLocalFile(QString::fromStdString(manifest.string())).toString().toStdString();
    window->start_update_check();
    ASSERT_TRUE(QTest::qWaitFor([&] { return banner_shown(); }, WAIT_MS));
    // The manifest has no hash, so there is nothing to verify a download against.
    EXPECT_EQ(shown(window->update_now_button), "Open download page");

    // A release that is not newer is not announced.
    window->update_later_button->click();
    // The click above stored 0.6.0 as deferred. Removing it leaves the comparison of 0.5.0 with
    // the running 0.5.0 as the reason for silence.
    QSettings(ORG_NAME, APP_NAME).remove(DISMISSED_VERSION_KEY);
    update::testing::write_text(manifest, R"({"version": "0.5.0"})");
    window->start_update_check();
    // Waits for the task to end and then delivers what it posted. Checking the banner at once
    // would pass even if an announcement were still on its way.
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.tasks.running() == 0; }, WAIT_MS));
    QApplication::processEvents();
    EXPECT_FALSE(banner_shown());
}

TEST_F(UpdateFlow, ManualCheckAlwaysAnswers) {
    struct Case {
        std::optional<std::string> manifest;  // absent: the service is unreachable
        QString box_text;                     // empty: the banner answers
    };
    // The order matters: the first two cases expect a hidden banner, so the one that shows it
    // comes last.
    const std::vector<Case> cases = {
        {std::nullopt,
         "Could not reach the update service. Check your internet connection and try again."},
        {R"({"version": "0.5.0"})", "You are up to date (Orvane Studio 0.5.0)."},
        {R"({"version": "0.6.0"})", ""},
    };
    // Even a version deferred with "Later" is announced when asked for.
    QSettings(ORG_NAME, APP_NAME).setValue(DISMISSED_VERSION_KEY, "0.6.0");
    for (const Case& k : cases) {
        // With no reply for the manifest's URL the scripted transport throws a Network failure,
        // which stands for the unreachable service.
        replies.clear();
        if (k.manifest)
            replies[config.manifest_url()] = ok(*k.manifest);
        // Made anew for each case, so `seen` holds only this case's boxes.
        BoxAnswerer answerer(QMessageBox::Ok);
        window->action_check_updates->trigger();
        if (k.box_text.isEmpty()) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return banner_shown(); }, WAIT_MS));
            // A newer release is answered by the banner alone, without a box on top of it.
            EXPECT_TRUE(answerer.seen.empty());
        } else {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !answerer.seen.empty(); }, WAIT_MS));
            EXPECT_EQ(answerer.seen[0].title, "Check for Updates");
            EXPECT_EQ(answerer.seen[0].text, k.box_text);
            EXPECT_FALSE(banner_shown());
        }
    }
}

TEST_F(UpdateFlow, PageOnlyReleaseOpensTheDownloadPage) {
    UpdateInfo info = release();
    // Without a hash the release is page-only, although it still has an installer URL.
    info.sha256 = "";
    info.page_url = update::testing::site_url(config, "/releases/0.6.0");
    window->notify_update_available(info);
    window->update_now_button->click();
    EXPECT_EQ(opened, std::vector<QString>{QString::fromStdString(info.page_url)});
    // With no page of its own, the release falls back to opening its url in the browser; it is
    // still not downloaded or launched.
    info.page_url = "";
    window->notify_update_available(info);
    window->update_now_button->click();
    EXPECT_EQ(opened.back(), QString::fromStdString(info.url));
    EXPECT_TRUE(launches.empty());
}

TEST_F(UpdateFlow, UpdateNowDownloadsVerifiesLaunchesAndCloses) {
    // Must be in place before the click, which makes the transport and copies the script.
    replies[installer_url()] = ok(installer);
    window->notify_update_available(release());
    window->update_now_button->click();
    // These checks run before the event loop gets a turn, so they see the state that the click
    // itself sets: busy, both buttons off, 0%.
    EXPECT_TRUE(window->update_in_progress());
    EXPECT_FALSE(window->update_now_button->isEnabled());
    EXPECT_FALSE(window->update_later_button->isEnabled());
    EXPECT_EQ(shown(window->update_now_button), QString::fromUtf8("Downloading\u2026 0%"));

    // No second download, and no new announcement, while this one runs.
    window->update_now_button->click();
    window->notify_update_available(release("0.9.0"));
    // The 0.9.0 announcement was dropped, so the release being downloaded is still the one that
    // will be installed.
    EXPECT_EQ(window->pending_update()->version, "0.6.0");

    wait_for_download();
    const fs::path staged = *service.staging_dir / "OrvaneStudio-0.6.0-Setup.exe";
    // An ASSERT, because the next lines read the first entry. Exactly one launch also shows that
    // the second click started nothing.
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0].first, staged);
    EXPECT_EQ(launches[0].second, (std::vector<std::string>{"/SILENT", "/SUPPRESSMSGBOXES",
                                                            "/NORESTART", "/RELAUNCH=1"}));
    // The window closes itself after the launch so that the installer can replace the program.
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(window->document->is_dirty());
}

TEST_F(UpdateFlow, ProgressShowsWholePercentages) {
    window->notify_update_available(release());
    // Called directly, so the button's text is tested without a running transfer.
    window->_update_progress(42);
    EXPECT_EQ(shown(window->update_now_button), QString::fromUtf8("Downloading\u2026 42%"));
    // A total of 0 gives no percentage, which also avoids a division by zero.
    EXPECT_EQ(update::download_percent(0, 0), std::nullopt);
    EXPECT_EQ(update::download_percent(1, 3), 33);
    // Percentages are rounded down, so 99.99 stays 99 and 100 appears only when every byte has
    // arrived.
    EXPECT_EQ(update::download_percent(1199999, 1200000), 99);
    EXPECT_EQ(update::download_percent(1200000, 1200000), 100);
    // More bytes than announced would give 108; the value is capped at 100.
    EXPECT_EQ(update::download_percent(1300000, 1200000), 100);
}

TEST_F(UpdateFlow, FailedDownloadOffersTheDownloadPage) {
    std::string altered = installer;
    // Flipping one bit keeps the length, so the size and Content-Length still match and only the
    // hash can reveal the change.
    altered[123456] ^= 1;
    replies[installer_url()] = ok(altered);
    window->notify_update_available(release());
    BoxAnswerer answerer(QMessageBox::Ok);
    window->update_now_button->click();
    wait_for_download();

    const QString message =
        "The downloaded installer failed integrity verification (SHA-256 mismatch). It has been "
        "deleted. Please use the download page instead.";
    ASSERT_EQ(answerer.seen.size(), 1u);
    EXPECT_EQ(answerer.seen[0].title, "Update");
    EXPECT_EQ(answerer.seen[0].text, message);
    EXPECT_EQ(window->statusBar()->currentMessage(), message);
    EXPECT_EQ(shown(window->update_now_button), "Open download page");
    EXPECT_TRUE(window->update_now_button->isEnabled());
    EXPECT_TRUE(window->update_later_button->isEnabled());
    // The hash is cleared from the pending release, which makes it page-only: the next click opens
    // a page and does not repeat the download.
    EXPECT_EQ(window->pending_update()->sha256, "");
    EXPECT_TRUE(launches.empty());

    window->update_now_button->click();
    // This is the site's download page, not the installer URL whose file has just failed.
    EXPECT_EQ(opened, std::vector<QString>{QString::fromStdString(config.download_page_url())});
}

TEST_F(UpdateFlow, UnsavedChangesAreAskedAboutBeforeInstalling) {
    replies[installer_url()] = ok(installer);
    window->_mark_dirty();
    window->notify_update_available(release());
    {
        // The block ends this answerer before the next one is made; two timers with different
        // answers would compete for the same box.
        BoxAnswerer decline(QMessageBox::Cancel);
        window->update_now_button->click();
        wait_for_download();
        ASSERT_EQ(decline.seen.size(), 1u);
        EXPECT_EQ(decline.seen[0].title, "Unsaved changes");
        EXPECT_EQ(decline.seen[0].text,
                  "Save the changes to \"Untitled Thermo-Fluid System\" before you install the "
                  "update and restart?");
    }
    // Cancel declines only the installation. The verified download is kept, and the button changes
    // to offer it again.
    EXPECT_TRUE(launches.empty());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(shown(window->update_now_button), "Install & restart");
    EXPECT_TRUE(window->update_now_button->isEnabled());
    EXPECT_EQ(window->statusBar()->currentMessage(),
              QString::fromUtf8("Update downloaded \u2014 click Install & restart when ready."));
    ASSERT_TRUE(window->staged_installer());

    // Discard lets the installation go on without saving the document.
    BoxAnswerer agree(QMessageBox::Discard);
    window->update_now_button->click();  // the staged installer, no new download
    // Checked without a wait: the staged file is launched within the click itself.
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0].first, *window->staged_installer());
    EXPECT_FALSE(window->isVisible());
    // The discarded changes no longer count as unsaved, so closing the window does not ask a
    // second time.
    EXPECT_FALSE(window->document->is_dirty());
}

TEST_F(UpdateFlow, InstallerAlteredWhileWaitingIsNotStarted) {
    replies[installer_url()] = ok(installer);
    window->_mark_dirty();
    window->notify_update_available(release());
    {
        BoxAnswerer decline(QMessageBox::Cancel);
        window->update_now_button->click();
        wait_for_download();
    }
    // Copied now, because the window forgets its staged installer once the launch is refused.
    const fs::path staged = *window->staged_installer();
    std::string altered = installer;
    // Again only one bit differs, so the file keeps its length and just the repeated hash check
    // before the launch can notice.
    altered[5] ^= 1;
    update::testing::write_text(staged, altered);

    BoxAnswerer answers(QMessageBox::Discard);
    window->update_now_button->click();
    // Two boxes are expected: first the question about unsaved changes, answered with Discard,
    // then the report that the launch failed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers.seen.size() == 2; }, WAIT_MS));
    EXPECT_EQ(answers.seen[1].title, "Update");
    EXPECT_EQ(answers.seen[1].text,
              "Could not start the installer: The staged installer changed after download and "
              "was not launched. Download the update again.");
    EXPECT_TRUE(launches.empty());
    // The altered file is deleted and forgotten, so another click cannot start it; the button
    // leads to the download page instead.
    EXPECT_FALSE(fs::exists(staged));
    EXPECT_FALSE(window->staged_installer());
    EXPECT_EQ(shown(window->update_now_button), "Open download page");
    EXPECT_TRUE(window->isVisible());
}

TEST_F(UpdateFlow, ClosingTheWindowDuringACheckIsSafe) {
    // A hop to a server that never answers keeps the check waiting until the
    // window goes; its answer must then reach nobody.
    service.make_transport = UpdateService().make_transport;
    // The manifest URL is built from the host and port, so both are set before manifest_url() is
    // called below.
    config.site_host = config.manifest_host = "127.0.0.1";
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    config.https_port = silent.serverPort();
    service.manifest_url = config.manifest_url();
    window->check_for_updates();
    // Shows that the check is still waiting when the window goes; otherwise the test would prove
    // nothing.
    EXPECT_EQ(service.tasks.running(), 1u);
    // Destroys the service together with the window, so `service` and `config` must not be touched
    // after this line.
    window.reset();
    // Gives any answer still queued for the destroyed window its chance to be delivered, which
    // must do no harm.
    QApplication::processEvents();
}

}  // namespace
}  // namespace orvane::ui
