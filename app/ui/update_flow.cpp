// The update banner and its flow: the start-up and manual checks, the
// announcement, "Later", and the download, verification and launch of a new
// installer. Background threads reach the window only through
// run_on_gui_thread, and every callback they post checks that the window
// still exists.
#include "ui/update_flow.h"

#include <QAction>
#include <QDesktopServices>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QUrl>

#include "ui/app_identity.h"
#include "ui/main_window.h"
#include "update/qt_transport.h"

namespace orvane::ui {

namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

constexpr int UPDATE_STATUS_MS = 8000;
constexpr const char* CHECK_TITLE = "Check for Updates";

}  // namespace

// Both functions are ordinary members and can be replaced after construction. Each background task
// copies make_transport when it starts, so a replacement affects only tasks started later.
UpdateService::UpdateService()
    : make_transport([](std::shared_ptr<update::CancelToken> cancel) {
          // The transport is handed the task's own token, which is how cancelling the tasks
          // reaches a transfer under way.
          return std::make_unique<update::QtHttpTransport>(update::QtTransportOptions{},
                                                           std::move(cancel));
      }),
      open_url([](const QString& url) { QDesktopServices::openUrl(QUrl(url)); }) {}

QString update_available_text(const update::UpdateInfo& info, const std::string& running_version) {
    // The three-argument arg() fills all places in one pass, so a "%2" inside a version text is
    // shown as it stands instead of being filled in.
    QString text = QString("%1 %2 is available (you have %3).")
                       .arg(APP_FULL_NAME, q(info.version), q(running_version));
    if (!info.notes.empty())
        text += QString::fromUtf8(" \u2014 ") + q(info.notes);
    return text;
}

// The second % is literal: 42 gives "Downloading… 42%".
QString downloading_text(int percent) {
    return QString::fromUtf8("Downloading\u2026 %1%").arg(percent);
}

// The banner's buttons and the action must exist before this runs, because it connects their
// signals.
void MainWindow::_init_update_flow() {
    _updates = std::make_shared<UpdateService>();
    connect(update_now_button, &QPushButton::clicked, this, &MainWindow::_on_update_now);
    connect(update_later_button, &QPushButton::clicked, this, &MainWindow::_on_update_later);
    connect(action_check_updates, &QAction::triggered, this, &MainWindow::check_for_updates);
}

// The quiet check: a failed fetch or a version that is not newer ends on the background thread
// without a message. Only a newer version is passed on to the window.
void MainWindow::start_update_check() {
    QPointer<MainWindow> self(this);
    // The worker takes copies of the settings, so it never reads _updates while the GUI thread may
    // be using it.
    _updates->tasks.start([this, self, config = _updates->config, url = _updates->manifest_url,
                           make_transport = _updates->make_transport](const auto& cancel) {
        const auto transport = make_transport(cancel);
        const std::optional<update::UpdateInfo> info =
            update::fetch_latest(*transport, config, url);
        if (!info || !update::is_newer(info->version, config.app_version))
            return;
        run_on_gui_thread([self, info] {
            if (self)
                self->notify_update_available(*info, false);
        });
    });
}

// Unlike the start-up check, this one posts whatever came back, even nothing, because the user
// asked and is owed an answer.
void MainWindow::check_for_updates() {
    QPointer<MainWindow> self(this);
    _updates->tasks.start([this, self, config = _updates->config, url = _updates->manifest_url,
                           make_transport = _updates->make_transport](const auto& cancel) {
        const auto transport = make_transport(cancel);
        const std::optional<update::UpdateInfo> info =
            update::fetch_latest(*transport, config, url);
        run_on_gui_thread([self, info] {
            if (self)
                self->_manual_check_finished(info);
        });
    });
}

// An absent info stands for every way a fetch can fail: a refused address or an unreadable
// manifest as well as a lost connection.
void MainWindow::_manual_check_finished(const std::optional<update::UpdateInfo>& info) {
    const std::string& running = _updates->config.app_version;
    if (!info) {
        QMessageBox::information(
            this, CHECK_TITLE,
            "Could not reach the update service. Check your internet connection and try again.");
    } else if (update::is_newer(info->version, running)) {
        // Passing true skips the dismissed-version test, so a version put off with "Later" is
        // still announced when the user asks.
        notify_update_available(*info, true);
    } else {
        QMessageBox::information(
            this, CHECK_TITLE,
            QString("You are up to date (%1 %2).").arg(APP_FULL_NAME, q(running)));
    }
}

void MainWindow::notify_update_available(const update::UpdateInfo& info, bool manual) {
    // A running download owns the banner and _pending_update; a second announcement would
    // overwrite its progress text and re-enable the buttons.
    if (_update_in_progress)
        return;
    // The match is on the exact version text: putting off 1.4.0 silences 1.4.0 at start-up, while
    // 1.4.1 is announced again.
    if (!manual &&
        QSettings(ORG_NAME, APP_NAME).value(DISMISSED_VERSION_KEY).toString() == q(info.version))
        return;
    _pending_update = info;
    // An installer staged earlier belongs to the previous announcement. If it were kept, the next
    // click would install that file instead of fetching this version.
    _staged_installer.reset();
    update_banner_label->setText(update_available_text(info, _updates->config.app_version));
    update_now_button->setEnabled(true);
    update_later_button->setEnabled(true);
    // The label rests on the same downloadable() test that _on_update_now makes on the click, so
    // the two must stay in step.
    update_now_button->setText(info.downloadable(_updates->config) ? "Update now"
                                                                   : "Open download page");
    update_banner->show();
}

// Only the start-up announcement is put off. _pending_update and a staged installer stay in place
// behind the hidden banner.
void MainWindow::_on_update_later() {
    if (_pending_update)
        QSettings(ORG_NAME, APP_NAME).setValue(DISMISSED_VERSION_KEY, q(_pending_update->version));
    update_banner->hide();
}

// One button serves three cases, tried in this order: install a file that is already staged, open
// the release's page when it cannot be downloaded here, or start the download.
void MainWindow::_on_update_now() {
    if (!_pending_update || _update_in_progress)
        return;
    // A file is still staged here when the user declined to discard unsaved changes after the
    // download; this click asks again without a second download.
    if (_staged_installer) {
        _install_update(*_staged_installer);
        return;
    }
    if (!_pending_update->downloadable(_updates->config)) {
        const std::string& page =
            _pending_update->page_url.empty() ? _pending_update->url : _pending_update->page_url;
        _updates->open_url(q(page));
        return;
    }
    // Set before the task starts, so that a further click or a new announcement is turned away.
    // _install_update and _update_failed clear it on the GUI thread.
    _update_in_progress = true;
    update_now_button->setEnabled(false);
    update_later_button->setEnabled(false);
    update_now_button->setText(downloading_text(0));

    QPointer<MainWindow> self(this);
    _updates->tasks.start([this, self, info = *_pending_update, config = _updates->config,
                           dest = _updates->staging_dir,
                           make_transport = _updates->make_transport](const auto& cancel) {
        const auto transport = make_transport(cancel);
        // The button already reads 0 %, so a first report of 0 posts nothing. Reports of 12, 12
        // and 13 lead to two posts.
        int shown = 0;
        try {
            const std::filesystem::path path = update::download_installer(
                *transport, config, info, dest, [&](std::int64_t received, std::int64_t total) {
                    const std::optional<int> percent = update::download_percent(received, total);
                    // Only a changed figure is worth a trip to the GUI thread.
                    if (!percent || *percent == shown)
                        return;
                    shown = *percent;
                    run_on_gui_thread([self, p = *percent] {
                        if (self)
                            self->_update_progress(p);
                    });
                });
            run_on_gui_thread([self, path] {
                if (self)
                    self->_install_update(path);
            });
        } catch (const update::UpdateDownloadError& e) {
            run_on_gui_thread([self, message = QString::fromUtf8(e.what())] {
                if (self)
                    self->_update_failed(message);
            });
        }
    });
}

void MainWindow::_update_progress(int percent) {
    if (update_now_button)
        update_now_button->setText(downloading_text(percent));
}

// Handles a failed download as well as an installer that would not start. In both cases the staged
// path is dropped, so the next click cannot retry that file.
void MainWindow::_update_failed(const QString& message) {
    _update_in_progress = false;
    _staged_installer.reset();
    if (_pending_update) {
        // Without a hash the release is no longer downloadable: the button
        // now offers the download page.
        update::UpdateInfo page_only = *_pending_update;
        page_only.sha256.clear();
        _pending_update = page_only;
    }
    update_now_button->setEnabled(true);
    update_later_button->setEnabled(true);
    update_now_button->setText("Open download page");
    statusBar()->showMessage(message, UPDATE_STATUS_MS);
    // The box runs its own event loop until it is dismissed, so the flag, the buttons and the
    // status text are all settled before it opens.
    QMessageBox::warning(this, "Update", message);
}

// Reached from the end of a download and from a click on "Install && restart". The path is stored
// before the user is asked, so that declining keeps the file for that later click.
void MainWindow::_install_update(const std::filesystem::path& path) {
    _update_in_progress = false;
    _staged_installer = path;
    if (!_confirm_discard_if_dirty("Install the update and restart")) {
        update_now_button->setEnabled(true);
        update_later_button->setEnabled(true);
        // "&&" shows one ampersand on a button.
        update_now_button->setText("Install && restart");
        statusBar()->showMessage(
            QString::fromUtf8("Update downloaded \u2014 click Install & restart when ready."),
            UPDATE_STATUS_MS);
        return;
    }
    try {
        update::launch_installer(path, std::nullopt, _updates->start_process);
    } catch (const std::exception& e) {
        _update_failed(QString("Could not start the installer: ") + QString::fromUtf8(e.what()));
        return;
    }
    // The prompt above has settled what happens to unsaved changes. This comes only after a
    // successful launch, so a failed start leaves the window open with the project's state
    // untouched.
    _mark_clean();
    close();
}

}  // namespace orvane::ui
