// File commands (New, Open, Open Example, Save, Save As, closing), the
// unsaved-changes question, and the recovery offer at start-up.

#include <QAction>
#include <QCloseEvent>
#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSignalBlocker>
#include <QStatusBar>
#include <filesystem>

#include "domain/examples.h"
#include "ui/app_identity.h"
#include "ui/autosave.h"
#include "ui/canvas.h"
#include "ui/file_watch.h"
#include "ui/main_window.h"
#include "ui/project_document.h"
#include "ui/scene.h"

namespace fs = std::filesystem;

namespace orvane::ui {
namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// Paths are kept as UTF-8 text; the file layer takes them as paths.
fs::path to_path(const std::string& utf8) {
    // Copying the bytes into a u8string tells the path that they are UTF-8. A path built straight
    // from a std::string takes the bytes in the platform's narrow encoding, which on Windows can
    // garble a name outside the active code page.
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

// Walks the menu tree depth first. An action that opens a submenu is only descended into; any
// other action is looked up by the text in its data, and one that names no example stays
// unconnected.
void connect_example_actions(MainWindow* window, QMenu* menu) {
    for (QAction* action : menu->actions()) {
        if (QMenu* sub = action->menu()) {
            connect_example_actions(window, sub);
            continue;
        }
        const examples::ExampleSpec* example =
            examples::find_example(action->data().toString().toStdString());
        if (!example)
            continue;
        // The builder is copied into the lambda, so a later trigger doesn't go through the example
        // pointer. Naming the window as context ends the connection when the window is destroyed.
        QObject::connect(action, &QAction::triggered, window,
                         [window, build = example->build] { window->load_example(build); });
    }
}

}  // namespace

// Needs the actions, the example menu and the document to exist already. It also creates
// file_watch, which save_to uses without a null test, so it has to run before the first save.
void MainWindow::_connect_file_actions() {
    connect(action_new, &QAction::triggered, this, &MainWindow::new_project);
    connect(action_open, &QAction::triggered, this, &MainWindow::open_project);
    connect(action_save, &QAction::triggered, this, &MainWindow::save_project);
    connect(action_save_as, &QAction::triggered, this, &MainWindow::save_project_as);
    connect_example_actions(this, example_menu);

    // Snapshots that cannot be written are said once, and stay in the title
    // until one is written again.
    connect(document, &ProjectDocument::snapshots_failing, this, [this](const QString& message) {
        statusBar()->showMessage(message, 10000);
        _update_title();
    });
    connect(document, &ProjectDocument::snapshot_written, this, &MainWindow::_update_title);
    action_recovery_folder = new QAction("Recovery Folder...", this);
    action_recovery_folder->setStatusTip("Choose the folder that keeps the recovery snapshots.");
    // An action knows the widgets it was added to. Holders that are not menus, such as a tool bar,
    // fail the cast and are passed over.
    for (QObject* holder : action_save_as->associatedObjects()) {
        if (auto* menu = qobject_cast<QMenu*>(holder)) {
            const QList<QAction*> entries = menu->actions();
            const qsizetype at = entries.indexOf(action_save_as);
            // Qt inserts before a given action, so the anchor is the entry after Save As: with
            // Save As at index 4 of 6, that is entry 5. When Save As is last, value() returns null
            // and insertAction appends instead.
            menu->insertAction(entries.value(at + 1), action_recovery_folder);
        }
    }
    connect(action_recovery_folder, &QAction::triggered, this, &MainWindow::choose_recovery_folder);

    file_watch = new OpenFileWatch(this);
    connect(file_watch, &OpenFileWatch::changed_elsewhere, this, [this] {
        const auto& path = document->file_path();
        if (!path)
            return;
        QMessageBox box(QMessageBox::Warning, "File changed on disk",
                        "\"" + QFileInfo(q(*path)).fileName() +
                            "\" was changed by another program. Reload it, or keep your version?",
                        QMessageBox::Yes | QMessageBox::No, this);
        box.setInformativeText("Reloading gives up your changes since it was read.");
        box.button(QMessageBox::Yes)->setText("Reload");
        box.button(QMessageBox::No)->setText("Keep Mine");
        // Keep Mine answers both Enter and Escape, so a box dismissed by reflex doesn't discard
        // unsaved work.
        box.setDefaultButton(QMessageBox::No);
        box.setEscapeButton(QMessageBox::No);
        if (box.exec() == QMessageBox::Yes) {
            // The box has just asked about giving up the changes, so load_path is told not to ask
            // again.
            load_path(*path, false);
            return;
        }
        // The file no longer holds this version: it is unsaved until Save writes it.
        file_watch->accept_disk_state();
        _mark_dirty();
    });
}

void MainWindow::choose_recovery_folder() {
    const QString folder = QFileDialog::getExistingDirectory(
        this, "Recovery Folder", QString::fromStdU16String(autosave->recovery_dir.u16string()));
    if (folder.isEmpty())
        return;
    // Later starts look for snapshots there too.
    QSettings(ORG_NAME, APP_NAME).setValue(RECOVERY_FOLDER_KEY, folder);
    // The folder goes to and from Qt as UTF-16, which keeps characters that the narrow encoding
    // could not hold.
    autosave->set_recovery_dir(fs::path(folder.toStdU16String()));
    _update_title();
    // The confirmation is left out while autosave reports a failure, so it neither covers that
    // message nor promises snapshots that are not being written.
    if (!autosave->failure_message())
        statusBar()->showMessage("Recovery snapshots go to " + folder + ".", 4000);
}

void MainWindow::start_autosave() {
    autosave->start();
}

// Save, Don't Save or Cancel before the project is replaced or the window
// closes: true when the caller may go on (saved, or changes given up).
bool MainWindow::_confirm_discard_if_dirty(const QString& action_description) {
    if (!document->is_dirty())
        return true;
    const auto& path = document->file_path();
    const QString name = path ? QFileInfo(q(*path)).fileName() : q(document->project().title);
    // Only the first letter of the description is lowered, so "Start a new project" reads "before
    // you start a new project?" while capitals further on, as in the application's name, are kept.
    QMessageBox box(QMessageBox::Warning, "Unsaved changes",
                    "Save the changes to \"" + name + "\" before you " +
                        action_description.left(1).toLower() + action_description.mid(1) + "?",
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
    box.setInformativeText("Your changes are lost if you don't save them.");
    box.button(QMessageBox::Discard)->setText("Don't Save");
    box.setDefaultButton(QMessageBox::Save);
    // Closing the box or pressing Escape counts as Cancel and ends in the default branch, which
    // keeps the project.
    box.setEscapeButton(QMessageBox::Cancel);
    switch (box.exec()) {
        case QMessageBox::Save:
            // save_project returns nothing, so the dirty flag has to tell how it went. A refused
            // overwrite or a failed write leaves it set too, and the caller then stops.
            save_project();
            return !document->is_dirty();  // a cancelled Save As keeps the project
        case QMessageBox::Discard:
            return true;
        default:
            return false;
    }
}

namespace {

constexpr const char* RECENT_KEY = "recent_files";
constexpr int RECENT_LIMIT = 10;

}  // namespace

// Puts the file at the head of the stored list. Removing it first keeps it from appearing twice:
// opening C with A, B, C stored gives C, A, B. The absolute form lets an entry work whatever the
// current folder is at a later start.
void MainWindow::_remember_recent(const std::string& path) {
    QSettings settings(ORG_NAME, APP_NAME);
    QStringList recent = settings.value(RECENT_KEY).toStringList();
    const QString absolute = QFileInfo(q(path)).absoluteFilePath();
    recent.removeAll(absolute);
    recent.prepend(absolute);
    // A loop rather than one removal, because the stored list may already be longer than the
    // limit.
    while (recent.size() > RECENT_LIMIT)
        recent.removeLast();
    settings.setValue(RECENT_KEY, recent);
    // The menu is filled again as it opens: an entry may be the action
    // running this very call.
}

void MainWindow::_fill_recent_menu() {
    if (!recent_menu)
        return;
    recent_menu->clear();
    QSettings settings(ORG_NAME, APP_NAME);
    QStringList recent = settings.value(RECENT_KEY).toStringList();
    // Files moved or deleted since are dropped from the list.
    QStringList present;
    for (const QString& path : recent)
        if (QFileInfo::exists(path) && present.size() < RECENT_LIMIT)
            present << path;
    // The shortened list is stored as well, so a file whose drive is absent at the moment does not
    // return to the menu by itself later. Nothing is written when no entry was dropped.
    if (present != recent)
        settings.setValue(RECENT_KEY, present);
    for (int i = 0; i < present.size(); ++i) {
        const QString path = present[i];
        // The number is the entry's shortcut key: the first gets &1, and the tenth gets &0 because
        // 10 % 10 is 0. An ampersand in the file name is doubled, or Qt would take it for another
        // shortcut mark.
        QAction* a = recent_menu->addAction(
            QString("&%1 %2").arg((i + 1) % 10).arg(QFileInfo(path).fileName().replace("&", "&&")));
        a->setData(path);
        a->setStatusTip(path);
        connect(a, &QAction::triggered, this, [this, path] { load_path(path.toStdString()); });
    }
    if (present.isEmpty()) {
        // A disabled line stands in for the empty list, and the return leaves out the Clear entry,
        // which would have nothing to do.
        recent_menu->addAction("No recent files")->setEnabled(false);
        return;
    }
    recent_menu->addSeparator();
    connect(recent_menu->addAction("Clear Recent Files"), &QAction::triggered, this, [this] {
        QSettings(ORG_NAME, APP_NAME).remove(RECENT_KEY);
        _fill_recent_menu();
    });
}

void MainWindow::_replace_project(Project replacement, std::optional<std::string> path,
                                  std::optional<std::string_view> content) {
    // The path is moved away here, so the watch below asks the document for it. Going through this
    // method for each replacement keeps the watched file and the document's file the same; without
    // content, the watch takes what the file holds now.
    document->replace_project(std::move(replacement), std::move(path));
    if (file_watch)
        file_watch->watch(document->file_path(), content);
}

void MainWindow::new_project() {
    if (!_confirm_discard_if_dirty("Start a new project"))
        return;
    // No path means that the next Save asks where to write, and that the old file is no longer
    // watched.
    _replace_project(Project(), std::nullopt);
    _mark_clean();
    statusBar()->showMessage("New project created.", 3000);
}

void MainWindow::load_example(const std::function<Project()>& builder) {
    if (!_confirm_discard_if_dirty("Load this example"))
        return;
    // The builder runs only after the question, so a cancelled load builds nothing.
    _replace_project(builder(), std::nullopt);
    _mark_clean();
    statusBar()->showMessage("Loaded example: " + q(document->project().title), 3000);
}

void MainWindow::open_project() {
    // The question comes before the file dialog. Choosing Don't Save and then cancelling the
    // dialog still keeps the project, as nothing is replaced until a file has been read.
    if (!_confirm_discard_if_dirty("Open a different project"))
        return;
    const QString path =
        QFileDialog::getOpenFileName(this, "Open Project", QString(), PROJECT_FILE_FILTER);
    if (path.isEmpty())
        return;
    load_path(path.toStdString(), false);
}

// Reading, parsing and the check of the kinds all come before the project is replaced, so a false
// return leaves the open project, its path and its dirty state as they were.
bool MainWindow::load_path(const std::string& path, bool confirm_discard) {
    if (confirm_discard && !_confirm_discard_if_dirty("Open a different project"))
        return false;
    std::optional<Project> loaded;
    std::string bytes;  // as read: the file may hold another version by the time it is watched
    try {
        bytes = read_project_file(to_path(path));
        loaded = read_project_text(bytes);
    } catch (const SchemaVersionError& e) {
        // This error's message is shown as it stands; the general handler below puts a lead-in
        // before the message.
        QMessageBox::critical(this, "Cannot open project", QString::fromUtf8(e.what()));
        return false;
    } catch (const std::exception& e) {
        QMessageBox::critical(this, "Cannot open project",
                              "Could not open this file:\n\n" + QString::fromUtf8(e.what()));
        return false;
    }
    // The canvas cannot draw a kind it does not know.
    for (const Component& c : loaded->components) {
        if (!COMPONENT_SPECS.contains(c.kind)) {
            QMessageBox::critical(this, "Cannot open project",
                                  "Could not open this file:\n\nUnknown component kind '" +
                                      q(c.kind) + "' for " + q(c.name) + ".");
            return false;
        }
    }
    // The bytes that were parsed go to the watch, which hashes them at once and keeps no view of
    // them, so the local string may end with this call.
    _replace_project(std::move(*loaded), path, bytes);
    _mark_clean();
    _remember_recent(path);
    statusBar()->showMessage("Opened " + q(path), 3000);
    return true;
}

void MainWindow::save_project() {
    if (!document->file_path()) {
        save_project_as();
        return;
    }
    save_to(*document->file_path());
}

void MainWindow::save_project_as() {
    const QString path = QFileDialog::getSaveFileName(
        this, "Save Project As", q(document->project().title) + ".orvane", PROJECT_FILE_FILTER);
    if (path.isEmpty())
        return;
    save_to(ensure_project_extension(path.toStdString()));
}

// Asks, writes, and only then updates the document, the watch, the recent list and the snapshot. A
// refused or failed save returns false before any of these, so the project stays dirty and keeps
// its former path.
bool MainWindow::save_to(const std::string& path) {
    // The question covers the notice the write itself would raise.
    const QSignalBlocker quiet(file_watch);
    // Only the project's own file is checked. For another name, the save dialog has already asked
    // about replacing an existing file.
    if (document->file_path() == path && file_watch->changed_on_disk()) {
        QMessageBox box(QMessageBox::Warning, "File changed on disk",
                        "\"" + QFileInfo(q(path)).fileName() +
                            "\" was changed by another program since it was read. Overwrite it "
                            "with your version?",
                        QMessageBox::Yes | QMessageBox::Cancel, this);
        box.button(QMessageBox::Yes)->setText("Overwrite");
        box.setDefaultButton(QMessageBox::Cancel);
        if (box.exec() != QMessageBox::Yes)
            return false;
    }
    std::string written;
    try {
        // The returned text goes to the watch below as the known content, so a version another
        // program writes right after this save still counts as a change.
        written = document->project().save(to_path(path));
    } catch (const std::exception& e) {
        QMessageBox::critical(this, "Could not save project", QString::fromUtf8(e.what()));
        return false;
    }
    // Set only once the write has succeeded; otherwise a failed Save As would send later saves to
    // a file that was never written.
    document->set_file_path(path);
    file_watch->watch(path, written);
    _mark_clean();
    _remember_recent(path);
    // The work is in the project file now, so its recovery snapshot has no further use.
    if (autosave->is_active())
        autosave->clear();
    statusBar()->showMessage("Saved " + q(path), 3000);
    return true;
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (document->is_dirty() && !_confirm_discard_if_dirty(QString("Close ") + APP_FULL_NAME)) {
        event->ignore();
        return;
    }
    // Autosave stops before the snapshot is cleared, so that none is written afterwards and
    // offered as lost work at the next start.
    if (autosave->is_active()) {
        autosave->stop();
        autosave->clear();
    }
    event->accept();
}

// Offers the snapshots of instances that are gone, newest first, one question
// each, until one is recovered. A declined snapshot is deleted; one that is not
// reached stays for a later start.
void MainWindow::offer_recovery() {
    for (const OrphanedSnapshot& orphan : autosave->orphaned_snapshots()) {
        // Taking its lock keeps another starting instance from offering it too.
        if (!autosave->adopt(orphan.slot))
            continue;
        // Checked only with the lock held: another instance may have dealt with the snapshot
        // between the listing and the lock.
        if (!fs::exists(autosave->recovery_file) || !fs::exists(autosave->meta_file)) {
            autosave->release_slot();  // already recovered or declined elsewhere
            continue;
        }
        if (_offer_own_snapshot())
            return;
    }
}

// Returns true when the offers should end, which includes a snapshot that could not be read, and
// false only when the user declined. The slot is kept only after a successful recovery.
bool MainWindow::_offer_own_snapshot() {
    const JsonObject info = autosave->recovery_info();
    QString title = "an unsaved project";
    if (const JsonValue* stored = info.get("title");
        stored && stored->is_string() && !stored->as_string().empty())
        title = q(stored->as_string());
    QString time_note;
    if (const JsonValue* saved_at = info.get("saved_at");
        saved_at && saved_at->is_number() && saved_at->as_double() != 0.0) {
        // The time is stored in seconds and Qt wants milliseconds: 1700000000.5 becomes
        // 1700000000500. A stored zero counts as no time, and the note is left out.
        const auto msecs = static_cast<qint64>(saved_at->as_double() * 1000.0);
        time_note =
            " (autosaved " +
            QDateTime::fromMSecsSinceEpoch(msecs).toLocalTime().toString("yyyy-MM-dd HH:mm") + ")";
    }
    const auto answer = QMessageBox::question(
        this, QString(APP_NAME) + " - Recover unsaved work",
        QString(APP_NAME) +
            " did not close normally last time.\n\nRecover your unsaved work from \"" + title +
            "\"" + time_note + "?",
        QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
    if (answer != QMessageBox::Yes) {
        // Cleared while the lock is still held, so no other instance can pick the snapshot up in
        // between.
        autosave->clear();
        autosave->release_slot();
        return false;
    }
    std::optional<Project> restored;
    try {
        restored = autosave->load_recovery();
        // The same check that load_path makes, but thrown, so that an unknown kind is handled like
        // an unreadable snapshot.
        for (const Component& c : restored->components)
            if (!COMPONENT_SPECS.contains(c.kind))
                throw ValueError("Unknown component kind '" + c.kind + "'.");
    } catch (const std::exception&) {
        QMessageBox::warning(this, "Recovery failed", "The recovery file could not be read.");
        autosave->clear();
        autosave->release_slot();
        return true;
    }
    // Save goes back to the file only while it is where the snapshot says; a
    // file moved or deleted since, or a path kept relative to a folder no
    // longer known, makes Save ask where to keep the work.
    std::optional<std::string> original_path;
    if (const JsonValue* stored = info.get("original_path"); stored && stored->is_string()) {
        const fs::path file = to_path(stored->as_string());
        // With an error code, a lookup that fails counts as "not a file" instead of throwing out
        // of the recovery.
        std::error_code ec;
        if (file.is_absolute() && fs::is_regular_file(file, ec))
            original_path = stored->as_string();
    }
    // The snapshot stays this instance's own until it is saved over or closed.
    _replace_project(std::move(*restored), original_path);
    // The recovered work is in no project file yet, so closing has to ask about it even if nothing
    // more is changed.
    _mark_dirty();
    statusBar()->showMessage("Recovered unsaved work. Save it to keep it.", 6000);
    return true;
}

}  // namespace orvane::ui
