// File commands, the unsaved-changes question, autosave snapshots and the
// recovery offer on a real window, with real files in temporary folders.
// Every message box and file dialog is answered by the test.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QLockFile>
#include <QMenu>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QUndoStack>
#include <QtTest/QTest>
#include <filesystem>
#include <functional>
#include <utility>

#ifndef _WIN32
#include <sys/resource.h>
#include <unistd.h>
#include <csignal>
#endif

#include "common/json.h"
#include "dialog_driver.h"
#include "domain/examples.h"
#include "fixtures.h"
#include "test_files.h"
#include "ui/app.h"
#include "ui/app_identity.h"
#include "ui/autosave.h"
#include "ui/main_window.h"
#include "ui/project_tab.h"
#include "version/version.h"

namespace fs = std::filesystem;

namespace orvane::ui {
namespace {

using testing::DialogDriver;
using testing::q;
using testing::status_message;
using testing::window_recovering_into;
using testing_support::read_text;
using testing_support::write_text;

// The files in a folder, without the lock file a running instance holds on
// its recovery slot (it is no recovery file and goes with the instance).
std::vector<std::string> names_in(const fs::path& folder) {
    // Sorted because directory_iterator gives entries in no set order, while the tests compare
    // whole lists. Subfolders are listed too, so the test folder itself shows "recovery" beside
    // the project files. The iterator throws if the folder does not exist.
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() != ".lock")
            out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// A window whose recovery files live in the test's own folder.
struct Files : testing::WindowTest {
    // Puts an unsaved edit into the window.
    void edit() {
        // Goes through the canvas, as a user would, and adds exactly one component; tests below
        // count on that. A failed ASSERT in this helper only leaves the helper, not the test that
        // called it.
        w->canvas->add_component_at_center("Boiler");
        ASSERT_TRUE(w->document->is_dirty());
    }
    // Saves without the window, so its document keeps its own path and dirty flag. The returned
    // string is the form load_path() and save_to() take.
    std::string write_project(const char* name, const Project& project) {
        const std::string p = path(name);
        project.save(p);
        return p;
    }
    // Lays down the pair that a dead instance of slot 1 leaves behind: both files and no lock. The
    // note is written as given, so a test can also pass text that is not valid JSON.
    void write_snapshot(const Project& project, const std::string& meta) {
        fs::create_directories(recovery);
        project.save(recovery / "autosave.orvane");
        write_text(recovery / "autosave.meta.json", meta);
    }
};

// ------------------------------------------------------------ the question

TEST_F(Files, DecliningTheQuestionChangesNothing) {
    // action is the end of the sentence in the question, "before you ... ?", and differs for each
    // command.
    struct Case {
        const char* name;
        std::function<void(MainWindow&)> command;
        const char* action;
    };
    // "nowhere.orvane" is never created. The "path" case still sees just the question and no error
    // box, so load_path() has to ask before it touches the file.
    const Case cases[] = {
        {"new", [](MainWindow& m) { m.action_new->trigger(); }, "start a new project"},
        {"sample", [](MainWindow& m) { m.action_load_rankine->trigger(); }, "load this example"},
        {"open", [](MainWindow& m) { m.action_open->trigger(); }, "open a different project"},
        {"path", [](MainWindow& m) { m.load_path("nowhere.orvane"); }, "open a different project"},
        {"close", [](MainWindow& m) { m.close(); }, "close Orvane Studio"},
    };
    // The window is shown so that a close that went through would be seen in isVisible(), and a
    // snapshot is taken so that its deletion would be seen in has_recovery().
    w->show();
    w->start_autosave();
    edit();
    ASSERT_TRUE(w->autosave->perform_autosave());
    const std::size_t components = w->document->project().components.size();
    for (const Case& c : cases) {
        {
            // A new driver for each command, so that seen counts the boxes of this command alone.
            DialogDriver answers;
            answers.box(QMessageBox::Cancel);
            c.command(*w);
            ASSERT_EQ(answers.seen.size(), 1u) << c.name;
            EXPECT_EQ(answers.seen[0].title, "Unsaved changes");
            EXPECT_EQ(answers.seen[0].text,
                      QString("Save the changes to \"Untitled Thermo-Fluid System\" before you ") +
                          c.action + "?");
            EXPECT_EQ(answers.seen[0].default_button, QMessageBox::Save);
        }
        // Cancel has to leave all of it as it was: contents, dirty flag, the missing file path,
        // the open window and the snapshot on disk.
        EXPECT_EQ(w->document->project().components.size(), components) << c.name;
        EXPECT_TRUE(w->document->is_dirty()) << c.name;
        EXPECT_FALSE(w->document->file_path()) << c.name;
        EXPECT_TRUE(w->isVisible()) << c.name;
        EXPECT_TRUE(w->autosave->has_recovery()) << c.name;
    }
}

TEST_F(Files, ACleanProjectIsReplacedWithoutAQuestion) {
    // No answer is queued, as neither command should open a box: the window starts clean, and
    // loading an example leaves the document clean again for New.
    DialogDriver none;
    w->action_load_rankine->trigger();
    EXPECT_EQ(w->document->project().title, examples::make_rankine_sample().title);
    EXPECT_EQ(status_message(*w), "Loaded example: " + q(w->document->project().title));
    EXPECT_FALSE(w->document->is_dirty());
    w->action_new->trigger();
    EXPECT_TRUE(w->document->project().components.empty());
    EXPECT_EQ(status_message(*w), "New project created.");
    EXPECT_FALSE(w->document->is_dirty());
    EXPECT_EQ(w->windowTitle(), QString::fromUtf8("Untitled Thermo-Fluid System — Orvane Studio"));
}

TEST_F(Files, EveryExampleActionLoadsItsExample) {
    std::vector<QAction*> actions;
    // Walks the menu depth first. An action that carries a submenu is only entered, and separators
    // are skipped, so actions ends up with just the entries that load something. It is a
    // std::function because a lambda cannot call itself by name.
    std::function<void(QMenu*)> collect = [&](QMenu* menu) {
        for (QAction* a : menu->actions()) {
            if (a->menu())
                collect(a->menu());
            else if (!a->isSeparator())
                actions.push_back(a);
        }
    };
    collect(w->example_menu);
    ASSERT_EQ(actions.size(), 22u);
    DialogDriver answers;
    for (QAction* action : actions) {
        // The menu entry carries the example's id in its data, and find_example() turns that into
        // the spec. A null here means a menu entry whose id no example has.
        const examples::ExampleSpec* spec =
            examples::find_example(action->data().toString().toStdString());
        ASSERT_NE(spec, nullptr) << action->text().toStdString();
        edit();  // each load asks first
        answers.box(QMessageBox::Discard);
        action->trigger();
        // The spec builds its project anew for the comparison, so the test compares the window
        // with the source of the example and not with the menu text.
        EXPECT_EQ(w->document->project().title, spec->build().title)
            << action->text().toStdString();
        // One canvas item per component shows that the items of the previous example and the
        // boiler from edit() are gone, not just covered by new ones.
        EXPECT_EQ(w->canvas->component_items.size(), w->document->project().components.size());
        EXPECT_FALSE(w->document->is_dirty());
        EXPECT_FALSE(w->document->file_path());
        EXPECT_EQ(w->project_tab->title_edit->text(), q(w->document->project().title));
    }
}

// ------------------------------------------------------------------- open

TEST_F(Files, OpenAsksFirstThenCancellingTheDialogChangesNothing) {
    edit();
    DialogDriver answers;
    // Answers are used in the order queued: Discard for the question, then a cancelled file
    // dialog. Discard alone must not throw the edit away; the boiler is still there and still
    // unsaved afterwards.
    answers.box(QMessageBox::Discard).cancel_file();
    w->action_open->trigger();
    ASSERT_EQ(answers.seen.size(), 2u);
    EXPECT_EQ(answers.seen[0].title, "Unsaved changes");
    EXPECT_EQ(answers.seen[1].kind, "file");
    EXPECT_EQ(answers.seen[1].title, "Open Project");
    EXPECT_EQ(answers.seen[1].filters,
              (QStringList{"Orvane Studio Project (*.orvane)",
                           "Orvane Studio Project - legacy (*.tavrin *.tavrin.json *.json)",
                           "All Files (*)"}));
    EXPECT_EQ(w->document->project().components.size(), 1u);
    EXPECT_TRUE(w->document->is_dirty());
}

TEST_F(Files, OpeningAFileShowsItClean) {
    const std::string file = write_project("plant.orvane", examples::build_t2_real_rankine());
    // A result is held beforehand so that the check below can tell that opening drops it; a
    // solution of the old project must not be shown with the new one.
    SolveResult held;
    held.success = true;
    w->document->hold_result(held);
    DialogDriver answers;
    answers.file(q(file));
    w->action_open->trigger();
    EXPECT_EQ(w->document->project().title, examples::build_t2_real_rankine().title);
    EXPECT_EQ(w->document->file_path(), file);
    EXPECT_FALSE(w->document->is_dirty());
    EXPECT_FALSE(w->document->solve_result());
    // A clean title is the bare file name. With unsaved work an asterisk follows the name, as the
    // recovery test below shows.
    EXPECT_EQ(w->windowTitle(), QString::fromUtf8("plant.orvane — Orvane Studio"));
    EXPECT_EQ(status_message(*w), "Opened " + q(file));
    EXPECT_EQ(w->canvas->component_items.size(), w->document->project().components.size());
    EXPECT_EQ(w->project_tab->loop_name_edit->text(), q(w->document->project().active_loop().name));
}

TEST_F(Files, UnreadableFilesAreRefusedAndTheWindowKeepsItsProject) {
    struct Case {
        const char* name;
        std::string bytes;
        QString text;  // the box text, or its start
        bool whole;
    };
    // Where whole is false the message ends in words from the parser or the system, which the test
    // does not pin down; it then asks only for the fixed start and for something after it.
    const Case cases[] = {
        {"newer.orvane", R"({"schema_version": 3, "title": "Future"})",
         "This project file uses schema version 3, which is newer than this build of Orvane "
         "Studio supports (2). Update Orvane Studio before opening it.",
         true},
        {"garbage.orvane", "this is not JSON", "Could not open this file:\n\n", false},
        {"list.orvane", "[1, 2]", "Could not open this file:\n\n", false},
        {"unknown.orvane",
         R"({"components": [{"id": "cmp_1", "kind": "Flux Capacitor", "name": "Doc", "x": 0, "y": 0}]})",
         "Could not open this file:\n\nUnknown component kind 'Flux Capacitor' for Doc.", true},
        {"folder.orvane", "", "Could not open this file:\n\n", false},
    };
    // The window gets a file and an unsaved edit first, so a refused load that had already
    // replaced the project, the path or the dirty flag would show in the checks.
    const std::string mine = write_project("mine.orvane", examples::make_rankine_sample());
    ASSERT_TRUE(w->load_path(mine));
    edit();
    const std::size_t components = w->document->project().components.size();
    for (const Case& c : cases) {
        const std::string file = path(c.name);
        // This case needs a directory under a project's name, so its bytes are not used.
        if (std::string(c.name) == "folder.orvane")
            fs::create_directory(file);
        else
            write_text(file, c.bytes);
        DialogDriver answers;
        answers.box(QMessageBox::Ok);
        // The false leaves out the unsaved-changes question. The document is dirty here, so
        // without it a second box would come before the error.
        EXPECT_FALSE(w->load_path(file, false)) << c.name;
        ASSERT_EQ(answers.seen.size(), 1u) << c.name;
        EXPECT_EQ(answers.seen[0].kind, "critical");
        EXPECT_EQ(answers.seen[0].title, "Cannot open project");
        if (c.whole)
            EXPECT_EQ(answers.seen[0].text, c.text) << c.name;
        else
            EXPECT_TRUE(answers.seen[0].text.startsWith(c.text) &&
                        answers.seen[0].text.size() > c.text.size())
                << c.name << ": " << answers.seen[0].text.toStdString();
        EXPECT_EQ(w->document->project().components.size(), components) << c.name;
        EXPECT_EQ(w->document->file_path(), mine) << c.name;
        EXPECT_TRUE(w->document->is_dirty()) << c.name;
    }
}

// ------------------------------------------------------------------- save

TEST_F(Files, SaveWithoutAFileIsSaveAsAndAddsTheExtension) {
    w->start_autosave();
    // Set straight on the project, so it is edit() that makes the document dirty. The title
    // becomes the suggested file name: "Plant" gives "Plant.orvane".
    w->document->project().title = "Plant";
    edit();
    ASSERT_TRUE(w->autosave->perform_autosave());
    DialogDriver answers;
    // The name is typed without an extension, and the file must come out as plant.orvane. Path,
    // window title and status line all have to use the completed name.
    answers.file(q(path("plant")));
    w->action_save->trigger();
    ASSERT_EQ(answers.seen.size(), 1u);
    EXPECT_EQ(answers.seen[0].title, "Save Project As");
    EXPECT_EQ(answers.seen[0].text, "Plant.orvane");
    EXPECT_EQ(answers.seen[0].filters.size(), 3);
    const std::string saved = path("plant.orvane");
    EXPECT_EQ(w->document->file_path(), saved);
    EXPECT_FALSE(w->document->is_dirty());
    EXPECT_EQ(w->windowTitle(), QString::fromUtf8("plant.orvane — Orvane Studio"));
    EXPECT_EQ(status_message(*w), "Saved " + q(saved));
    // Compares the whole project as read back from disk, so a field lost on the way would be
    // noticed.
    EXPECT_EQ(Project::load(saved).to_dict(), w->document->project().to_dict());
    // A successful save makes the snapshot needless, so both of its files go; if one stayed,
    // finished work would be offered for recovery at a later start.
    EXPECT_FALSE(fs::exists(recovery / "autosave.orvane"));
    EXPECT_FALSE(fs::exists(recovery / "autosave.meta.json"));

    // Save again: the same file, no dialog.
    edit();
    w->action_save->trigger();
    EXPECT_FALSE(w->document->is_dirty());
    // One boiler from each edit(), so the second Save did write the file again.
    EXPECT_EQ(Project::load(saved).components.size(), 2u);
    // The complete listing also shows that saving left no temporary file beside the project.
    EXPECT_EQ(names_in(dir_), (std::vector<std::string>{"plant.orvane", "recovery"}));
    EXPECT_TRUE(names_in(recovery).empty());
}

TEST_F(Files, SaveAsKeepsARecognisedExtension) {
    // None of these names gets .orvane added. "old.tavrin.json" has a double ending, and
    // "PLANT.ORVANE" shows that case does not matter and that the name is kept as typed.
    for (const char* name : {"data.json", "old.tavrin.json", "PLANT.ORVANE"}) {
        DialogDriver answers;
        answers.file(q(path(name)));
        w->action_save_as->trigger();
        EXPECT_EQ(w->document->file_path(), path(name));
        // The name does not choose the format: a .json or legacy name also gets a file of schema
        // version 2.
        EXPECT_NE(read_text(path(name)).find("\"schema_version\": 2"), std::string::npos);
    }
    DialogDriver answers;
    // After a cancelled dialog the document still belongs to the last file saved in the loop, and
    // the edit stays unsaved.
    answers.cancel_file();
    edit();
    w->action_save_as->trigger();
    EXPECT_TRUE(w->document->is_dirty());
    EXPECT_EQ(w->document->file_path(), path("PLANT.ORVANE"));
}

TEST_F(Files, AFailedSaveChangesNothing) {
    w->start_autosave();
    // The document has a good file behind it, an unsaved edit and a snapshot. A failed save must
    // lose none of the three, so each is checked after every target.
    const std::string previous = write_project("previous.orvane", Project());
    ASSERT_TRUE(w->load_path(previous));
    edit();
    ASSERT_TRUE(w->autosave->perform_autosave());
    const std::string before = read_text(previous);

    // Two targets that fail for every user: one whose name is already a directory, and one whose
    // parent is a plain file.
    fs::create_directory(path("a folder.orvane"));
    write_text(path("not a folder"), "x");
    std::vector<std::string> targets{path("a folder.orvane"),
                                     (dir_ / "not a folder" / "plant.orvane").string()};
#ifndef _WIN32
    if (::geteuid() != 0) {  // permissions do not bind the superuser
        fs::create_directory(path("locked"));
        // Without the write bit no file can be created in the folder. Read and execute stay, so
        // that the walk over all folders at the end can still enter it.
        fs::permissions(path("locked"), fs::perms::owner_read | fs::perms::owner_exec);
        targets.push_back((dir_ / "locked" / "plant.orvane").string());
    }
    // A file-size limit makes the write fail part-way, even for the superuser.
    targets.push_back(previous);
    // By default SIGXFSZ ends the process when a write passes the limit. Ignored, the write fails
    // with an error instead, which is what save_to() has to handle.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit original{};
    getrlimit(RLIMIT_FSIZE, &original);
#endif
    for (const std::string& target : targets) {
        DialogDriver answers;
        answers.box(QMessageBox::Ok);
#ifndef _WIN32
        rlimit limit = original;
        // Only the save over the existing file runs under the limit; the other targets fail for
        // their own reasons. Only the soft limit goes down to 64 bytes, since a process may raise
        // that again up to the unchanged hard limit.
        if (target == previous)
            limit.rlim_cur = 64;
        setrlimit(RLIMIT_FSIZE, &limit);
        const bool saved = w->save_to(target);
        // Put back before any check runs, because the limit holds for the whole process and would
        // also cut short other files, such as a test log.
        setrlimit(RLIMIT_FSIZE, &original);
        EXPECT_FALSE(saved) << target;
#else
        EXPECT_FALSE(w->save_to(target)) << target;
#endif
        ASSERT_EQ(answers.seen.size(), 1u);
        EXPECT_EQ(answers.seen[0].kind, "critical");
        EXPECT_EQ(answers.seen[0].title, "Could not save project");
        EXPECT_FALSE(answers.seen[0].text.isEmpty());
        EXPECT_EQ(w->document->file_path(), previous);
        EXPECT_TRUE(w->document->is_dirty());
        EXPECT_TRUE(w->autosave->has_recovery());
        // For the target that is this very file, it shows that a write cut off after 64 bytes does
        // not damage the old contents.
        EXPECT_EQ(read_text(previous), before);
    }
    // rfind with position 0 tests for a prefix: it gives npos unless the name starts with it. So
    // no half-written temporary file may be left anywhere below the test folder, even after the
    // save that failed part-way.
    for (const auto& entry : fs::recursive_directory_iterator(dir_))
        EXPECT_EQ(entry.path().filename().string().rfind(".orvane_save_", 0), std::string::npos)
            << entry.path();
}

// ------------------------------------------------------------------ paste

// A copied group whose streams a project file could not hold (one port used
// twice, a port the kind lacks) is refused whole, naming the fault, so that
// Save and the snapshots never meet a project they must refuse.
TEST_F(Files, APasteThatAFileCouldNotHoldIsRefusedWhole) {
    const std::string file = write_project("plant.orvane", examples::make_rankine_sample());
    ASSERT_TRUE(w->load_path(file));
    edit();
    // A deep copy, as the document's own project goes on living and would change along with a
    // paste that got through.
    const Project before = w->document->project().clone();
    const int undo_steps = w->document->undo_stack()->count();
    // Builds clipboard text with a boiler "b" and a turbine "t", both sound. Only the streams put
    // into it differ, so a refusal is due to them alone.
    auto fragment = [](const std::string& streams) {
        return QString::fromStdString(
            R"({"format": "orvane-fragment", "components": [)"
            R"({"id": "b", "kind": "Boiler", "name": "Boiler 1", "x": 0, "y": 0},)"
            R"({"id": "t", "kind": "Turbine", "name": "Turbine 1", "x": 300, "y": 0}],)"
            R"( "connections": [)" +
            streams + "]}");
    };
    // The ports are passed as text and put in without quotes, so they become JSON numbers and a
    // case can give any number, -1 included.
    auto stream = [](const char* id, const char* from_port, const char* to_port) {
        return std::string(R"({"id": ")") + id + R"(", "from_component": "b", "from_port": )" +
               from_port + R"(, "to_component": "t", "to_port": )" + to_port + "}";
    };
    // Ports count from 0, and port 0 is sound at both ends, as the last paste shows. The cases
    // cover a port used twice, one too high, a negative one, the largest 32-bit signed number, and
    // a stream whose far end is missing. In the last case s1 is sound, yet the group is refused
    // for s2.
    const std::pair<std::string, QString> refused[] = {
        {stream("s1", "0", "0") + "," + stream("s2", "0", "0"),
         "The connections \"s1\" and \"s2\" both leave port 0 of \"Boiler 1\"."},
        {stream("s1", "7", "0"),
         "The connection \"s1\" leaves port 7 of \"Boiler 1\", which has no such outlet."},
        {stream("s1", "-1", "0"),
         "The connection \"s1\" leaves port -1 of \"Boiler 1\", which has no such outlet."},
        {stream("s1", "0", "2147483647"),
         "The connection \"s1\" enters port 2147483647 of \"Turbine 1\", which has no such "
         "inlet."},
        {stream("s1", "0", "0") + R"(,{"id": "s2", "from_component": "t", "from_port": 0, )"
                                  R"("to_component": "gone", "to_port": 0})",
         "The connection \"s2\" ends at the component \"gone\", which the project does not "
         "hold."},
    };
    DialogDriver no_dialogs;
    for (const auto& [streams, message] : refused) {
        SCOPED_TRACE(streams);
        // Paste reads the system clipboard, so this is the same path as text copied from another
        // window.
        QApplication::clipboard()->setText(fragment(streams));
        w->action_paste->trigger();
        // The refusal is said in the status line, not in a box. The undo count must stay too: an
        // empty step would make the next Undo seem to do nothing.
        EXPECT_EQ(status_message(*w), message);
        EXPECT_EQ(w->document->project().to_dict(), before.to_dict());
        EXPECT_EQ(w->document->undo_stack()->count(), undo_steps);
    }
    // Save and the snapshots go on as before.
    ASSERT_TRUE(w->autosave->perform_autosave());
    ASSERT_TRUE(w->save_to(file));
    // Nothing of the five refused groups reached the file either.
    EXPECT_EQ(Project::load(file).to_dict(), before.to_dict());
    // The same group with one sound stream is pasted with it.
    QApplication::clipboard()->setText(fragment(stream("s1", "0", "0")));
    w->action_paste->trigger();
    // The boiler and the turbine come in, with the one stream between them: two components and one
    // connection more. The names may already be in use in the project; that does not stop the
    // paste.
    EXPECT_EQ(w->document->project().components.size(), before.components.size() + 2);
    EXPECT_EQ(w->document->project().connections.size(), before.connections.size() + 1);
    EXPECT_TRUE(w->save_to(file));
}

// Another program replacing or rewriting the open file is noticed: Reload
// takes its version, Keep Mine keeps the window's (unsaved until Save). A
// Save over a file changed since it was read asks first.
TEST_F(Files, AFileChangedOnDiskIsOfferedForReloadAndNeverOverwrittenUnasked) {
    const std::string file = write_project("plant.orvane", examples::make_rankine_sample());
    ASSERT_TRUE(w->load_path(file));
    // The two ways differ for a watch: a rename puts a different file under the name, and a watch
    // tied to the old file can lose it, while a rewrite changes the same file. Both have to lead
    // to the same question.
    auto other_program = [&](bool replace, const char* title) {
        Project theirs = examples::build_t1_ideal_rankine();
        theirs.title = title;
        if (replace) {
            theirs.save(file);  // a new file renamed over the old one
        } else {
            write_text(file, project_file_text(theirs));  // rewritten in place
        }
    };
    for (const bool replace : {true, false}) {
        SCOPED_TRACE(replace ? "replaced" : "rewritten");
        {
            DialogDriver answers;
            answers.box(QMessageBox::Yes);  // Reload
            other_program(replace, "Theirs");
            // The window hears of the change through the event loop, which qWaitFor keeps running.
            // It returns as soon as the box is answered; the ten seconds are only the limit.
            EXPECT_TRUE(QTest::qWaitFor([&] { return answers.done(); }, 10000));
            ASSERT_EQ(answers.seen.size(), 1u);
            EXPECT_EQ(answers.seen[0].title, "File changed on disk");
            EXPECT_EQ(answers.seen[0].text,
                      "\"plant.orvane\" was changed by another program. Reload it, or keep your "
                      "version?");
        }
        // Reload takes the disk version as it is, so window and file agree and the document is
        // clean.
        EXPECT_EQ(w->document->project().title, "Theirs");
        EXPECT_FALSE(w->document->is_dirty());
        {
            DialogDriver answers;
            answers.box(QMessageBox::No);  // Keep Mine
            other_program(replace, "Theirs again");
            EXPECT_TRUE(QTest::qWaitFor([&] { return answers.done(); }, 10000));
        }
        // The window's project was not edited, but the file now holds "Theirs again". The document
        // therefore counts as unsaved, so that closing it asks.
        EXPECT_EQ(w->document->project().title, "Theirs");
        EXPECT_TRUE(w->document->is_dirty());
        {
            DialogDriver none;  // kept knowingly: Save writes without a question
            ASSERT_TRUE(w->save_to(file));
        }
        // Keep Mine covers the version then on disk, so this Save replaces "Theirs again" with
        // "Theirs" and leaves window and file equal for the next round.
        EXPECT_EQ(Project::load(file).title, "Theirs");
    }

    // A change the window has not been told of yet is caught at Save.
    edit();
    Project theirs = examples::build_t1_ideal_rankine();
    theirs.title = "Changed behind the window";
    // No event loop runs between this write and the Save below, so the window has had no chance to
    // hear of the change; Save has to compare the file itself.
    write_text(file, project_file_text(theirs));
    DialogDriver answers;
    // Cancel answers the first Save and Yes the second.
    answers.box(QMessageBox::Cancel).box(QMessageBox::Yes);
    w->action_save->trigger();
    ASSERT_EQ(answers.seen.size(), 1u);
    EXPECT_EQ(answers.seen[0].text,
              "\"plant.orvane\" was changed by another program since it was read. Overwrite it "
              "with your version?");
    // Cancel is the default, so that pressing Enter does not overwrite the other program's work.
    EXPECT_EQ(answers.seen[0].default_button, QMessageBox::Cancel);
    EXPECT_EQ(Project::load(file).title, "Changed behind the window");
    EXPECT_TRUE(w->document->is_dirty());
    // The refused overwrite does not count as knowing of the change: the second Save asks again,
    // and only Yes writes the window's version.
    w->action_save->trigger();
    EXPECT_TRUE(answers.done());
    EXPECT_EQ(Project::load(file).title, "Theirs");
    EXPECT_FALSE(w->document->is_dirty());
}

// Another program may replace the file in the moment after the window has
// written or read it and before its watch begins (here: while the document
// announces the new path or project). The window must not take that version
// for its own: it asks, as for any change on disk.
TEST_F(Files, AFileReplacedWhileItIsSavedOrOpenedIsStillOffered) {
    struct Case {
        const char* name;
        bool save;  // else open
    };
    for (const Case& c : {Case{"save", true}, Case{"open", false}}) {
        SCOPED_TRACE(c.name);
        const std::string file = write_project((std::string(c.name) + ".orvane").c_str(),
                                               examples::make_rankine_sample());
        // The project is loaded and edited first, so that Save has something to write and Open has
        // something to replace. The false on both loads keeps the unsaved-changes question out of
        // the way.
        ASSERT_TRUE(w->load_path(file, false));
        edit();
        Project theirs = examples::build_t1_ideal_rankine();
        theirs.title = "Theirs";
        bool replaced = false;
        // std::exchange sets replaced and gives its old value, so the file is replaced on the
        // first signal only. Reloading may announce the project again, and without the guard that
        // would change the file once more and bring another question.
        const auto other_program = [&] {
            if (!std::exchange(replaced, true))
                theirs.save(file);
        };
        // Each signal is sent from inside the command under test, which puts the other program's
        // write in the middle of the save or the open. The hook runs at once, as part of the
        // signal.
        const QMetaObject::Connection hook =
            c.save
                ? QObject::connect(w->document, &ProjectDocument::file_path_changed, other_program)
                : QObject::connect(w->document, &ProjectDocument::project_replaced, other_program);
        DialogDriver answers;
        answers.box(QMessageBox::Yes);  // Reload
        if (c.save)
            ASSERT_TRUE(w->save_to(file));
        else
            ASSERT_TRUE(w->load_path(file, false));
        // Without this the test could pass or time out for the wrong reason: the signal must have
        // come before the command returned.
        ASSERT_TRUE(replaced);
        EXPECT_TRUE(QTest::qWaitFor([&] { return answers.done(); }, 10000));
        // The hook refers to file, theirs and replaced of this round, which end with it, while the
        // document lives on into the next.
        QObject::disconnect(hook);
        ASSERT_EQ(answers.seen.size(), 1u);
        EXPECT_EQ(answers.seen[0].title, "File changed on disk");
        EXPECT_EQ(w->document->project().title, "Theirs");
        EXPECT_FALSE(w->document->is_dirty());
    }
}

// ------------------------------------------------------------------ close

TEST_F(Files, ClosingAsksAboutUnsavedWorkAndAcleanCloseClearsRecovery) {
    w->show();
    w->start_autosave();
    edit();
    ASSERT_TRUE(w->autosave->perform_autosave());
    {
        DialogDriver answers;
        // After Cancel the timer must still run: an exit that stopped autosave before asking would
        // leave the user working on without snapshots.
        answers.box(QMessageBox::Cancel);
        w->action_exit->trigger();
    }
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->autosave->has_recovery());
    EXPECT_TRUE(w->autosave->is_active());
    {
        DialogDriver answers;
        answers.box(QMessageBox::Discard);
        w->action_exit->trigger();
    }
    // The order seen from outside: after Discard the window is hidden, the timer has stopped and
    // the snapshot is gone, since the user gave up the work knowingly.
    EXPECT_FALSE(w->isVisible());
    EXPECT_FALSE(w->autosave->is_active());
    EXPECT_FALSE(fs::exists(recovery / "autosave.orvane"));
    EXPECT_FALSE(fs::exists(recovery / "autosave.meta.json"));
}

TEST_F(Files, ClosingWithoutAutosaveLeavesRecoveryFilesAlone) {
    // This window never started autosave and took no snapshot, so the files belong to another run.
    // Closing it must not delete them.
    write_snapshot(Project(), "{}");
    w->show();
    DialogDriver none;
    w->close();
    EXPECT_FALSE(w->isVisible());
    EXPECT_TRUE(w->autosave->has_recovery());
}

// --------------------------------------------------------------- autosave

TEST_F(Files, SnapshotsAreWrittenOnlyWhileDirty) {
    EXPECT_EQ(AUTOSAVE_INTERVAL_MS, 30000);
    // The timer is a child of the document and is found by name. Before start_autosave() it exists
    // with its interval set, but does not run.
    const auto* timer = w->document->findChild<QTimer*>(AUTOSAVE_TIMER_NAME);
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->interval(), 30000);
    EXPECT_FALSE(w->autosave->is_active());
    EXPECT_FALSE(fs::exists(recovery));  // construction touches no file

    // On a clean document maybe_autosave() writes nothing and returns false; it does not even
    // create the recovery folder.
    EXPECT_FALSE(w->autosave->maybe_autosave());
    EXPECT_FALSE(fs::exists(recovery));

    const std::string file = write_project("plant.orvane", examples::make_rankine_sample());
    ASSERT_TRUE(w->load_path(file));
    w->document->project().title = QString::fromUtf8("Kraftwerk °C").toStdString();
    edit();
    // Seconds with a fraction, the unit of saved_at. The time is taken on both sides of the
    // snapshot, and the checks allow one second more each way for rounding.
    const double before = QDateTime::currentMSecsSinceEpoch() / 1000.0;
    ASSERT_TRUE(w->autosave->maybe_autosave());
    const double after = QDateTime::currentMSecsSinceEpoch() / 1000.0;
    EXPECT_EQ(status_message(*w), AUTOSAVED_MESSAGE);
    // A snapshot is no save: the document stays dirty, so closing it still asks.
    EXPECT_TRUE(w->document->is_dirty());
    EXPECT_EQ(names_in(recovery),
              (std::vector<std::string>{"autosave.meta.json", "autosave.orvane"}));
    EXPECT_EQ(w->autosave->load_recovery().to_dict(), w->document->project().to_dict());

    const std::string meta = read_text(recovery / "autosave.meta.json");
    // The note is a single line with its keys in a fixed order, original_path first. These checks
    // pin the text itself; those on recovery_info() below pin what is read back.
    EXPECT_EQ(meta.find('\n'), std::string::npos);
    EXPECT_EQ(meta.rfind("{\"original_path\": \"", 0), 0u) << meta;
    EXPECT_NE(meta.find(", \"title\": \"Kraftwerk \\u00b0C\", \"saved_at\": "), std::string::npos)
        << meta;
    const JsonObject info = w->autosave->recovery_info();
    ASSERT_EQ(info.size(), 4u);
    EXPECT_EQ(info.begin()->first, "original_path");
    EXPECT_EQ(info.get("original_path")->as_string(), file);
    EXPECT_EQ(info.get("title")->as_string(), w->document->project().title);
    EXPECT_GE(info.get("saved_at")->as_double(), before - 1.0);
    EXPECT_LE(info.get("saved_at")->as_double(), after + 1.0);
    EXPECT_EQ(info.get("app_version")->as_string(), get_version());

    // A project without a file records null.
    w->document->set_file_path(std::nullopt);
    ASSERT_TRUE(w->autosave->perform_autosave());
    EXPECT_TRUE(w->autosave->recovery_info().get("original_path")->is_null());
}

TEST_F(Files, TheTimerTakesSnapshotsOnItsOwn) {
    // A manager with an interval of 1 ms takes the place of the window's own, so the test need not
    // wait the usual 30 seconds. It works on the same document and folder.
    w->autosave = std::make_unique<AutosaveManager>(w->document, recovery, 1);
    w->start_autosave();
    EXPECT_TRUE(w->autosave->is_active());
    edit();
    // Nothing here asks for a snapshot directly; the edit and the running event loop are enough.
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->autosave->has_recovery(); }, 10000));
    w->autosave->stop();
    EXPECT_FALSE(w->autosave->is_active());
    const auto* timer = w->document->findChild<QTimer*>(AUTOSAVE_TIMER_NAME);
    ASSERT_NE(timer, nullptr);
    EXPECT_FALSE(timer->isActive());
}

// A recovery folder that takes no snapshot is said once, in the status line
// and the title, and every change tries again: the snapshot is written as
// soon as the folder takes it, or in another folder the user chooses.
TEST_F(Files, SnapshotsThatCannotBeWrittenAreSaidOnceAndRetriedOnTheNextChange) {
    // break_folder makes the folder unusable and mend_folder undoes just that. A case is told
    // apart by its name below, so its words matter.
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> break_folder, mend_folder;
        QString reason;  // the system's words where empty
    };
    const fs::path broken = dir_ / "broken";
    std::vector<Case> cases = {
        {"a file where the folder should be",
         [](const fs::path& f) { write_text(f, "not a folder"); },
         [](const fs::path& f) { fs::remove(f); }, q(broken.string()) + " is not a folder."},
        {"the folder replaced by a file after the slot was taken",
         [](const fs::path& f) {
             // remove_all takes the lock and the snapshot along with the folder, so the instance
             // believes in a slot whose files no longer exist.
             fs::remove_all(f);
             write_text(f, "not a folder");
         },
         [](const fs::path& f) { fs::remove(f); }, ""},
    };
#ifndef _WIN32
    if (::geteuid() != 0)  // permissions do not bind the superuser
        cases.push_back(
            {"a read-only folder",
             [](const fs::path& f) {
                 // The folder has to exist before its permissions can be changed. Without the
                 // write bit neither a lock nor a snapshot can be created in it.
                 fs::create_directories(f);
                 fs::permissions(f, fs::perms::owner_read | fs::perms::owner_exec);
             },
             [](const fs::path& f) { fs::permissions(f, fs::perms::owner_all); },
             "you do not have permission to write in the folder " + q(broken.string()) + "."});
    // A file-size limit fails the write part-way, as a full disk does, even for
    // the superuser.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit original{};
    getrlimit(RLIMIT_FSIZE, &original);
    cases.push_back({"a write cut short",
                     [original](const fs::path&) {
                         rlimit limit = original;
                         limit.rlim_cur = 64;
                         setrlimit(RLIMIT_FSIZE, &limit);
                     },
                     [original](const fs::path&) { setrlimit(RLIMIT_FSIZE, &original); }, ""});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(broken);
        // A new window for each case, because whether the failure has already been said is part of
        // a window's state.
        w = window_recovering_into(broken);
        // Only this case needs a slot that is already held, so a snapshot is taken while the
        // folder still works. The others meet the broken folder on their first try.
        if (std::string(c.name).find("after the slot") != std::string::npos) {
            edit();
            ASSERT_TRUE(w->autosave->perform_autosave());
        }
        c.break_folder(broken);
        w->canvas->add_component_at_center("Pump");
        // A known text goes into the status line first, so that the message read afterwards can
        // only come from the failed snapshot.
        w->statusBar()->showMessage("before");
        EXPECT_FALSE(w->autosave->perform_autosave());
        const QString message = status_message(*w);
        EXPECT_TRUE(message.startsWith(SNAPSHOTS_FAILING_PREFIX)) << message.toStdString();
        EXPECT_TRUE(message.contains(q(broken.string()))) << message.toStdString();
        // With a fixed reason the whole message is compared. Otherwise the prefix and the folder's
        // path are enough, as the rest is in the system's words.
        if (!c.reason.isEmpty()) {
            EXPECT_EQ(message, SNAPSHOTS_FAILING_PREFIX + c.reason);
        }
        EXPECT_TRUE(w->windowTitle().contains("(" + message + ")"))
            << w->windowTitle().toStdString();
        // Said once: the next change tries again and fails without a word.
        w->statusBar()->showMessage("after");
        // The retry runs within the change itself: the checks follow at once, with no event loop
        // in between. Because "after" is still shown, the second failure said nothing.
        w->document->add_component("Pump", 0, 400);
        EXPECT_EQ(status_message(*w), "after");
        // Where the folder is a plain file, a path below it counts as not found, so this gives
        // false and does not throw.
        EXPECT_FALSE(fs::is_regular_file(broken / "autosave.orvane"));

        // Mended, the next change writes the snapshot and the title is plain again.
        c.mend_folder(broken);
        w->document->add_component("Pump", 0, 600);
        EXPECT_EQ(status_message(*w), AUTOSAVED_MESSAGE);
        ASSERT_TRUE(w->autosave->slot());
        // The changes made while snapshots failed are in it as well. In the read-only case that is
        // three pumps: one before the failure, one during it and one after mending.
        EXPECT_EQ(w->autosave->load_recovery().components.size(),
                  w->document->project().components.size());
        EXPECT_FALSE(w->windowTitle().contains(SNAPSHOTS_FAILING_PREFIX));
        w->autosave->clear();
    }

    // Another folder, chosen from the File menu, takes the snapshots at once
    // and is kept for later starts.
    fs::remove_all(broken);
    // The window is made before the plain file takes the folder's place, so the failure comes with
    // the first snapshot.
    w = window_recovering_into(broken);
    write_text(broken, "not a folder");
    edit();
    EXPECT_FALSE(w->autosave->perform_autosave());
    const fs::path chosen = dir_ / "chosen";
    fs::create_directories(chosen);
    {
        DialogDriver answers;
        // The folder dialog is answered in the same way as a file dialog.
        answers.file(q(chosen.string()));
        w->action_recovery_folder->trigger();
    }
    EXPECT_EQ(w->autosave->recovery_dir, chosen);
    // Choosing the folder writes the waiting snapshot by itself; no further change was made.
    EXPECT_TRUE(fs::is_regular_file(chosen / "autosave.orvane"));
    EXPECT_FALSE(w->windowTitle().contains(SNAPSHOTS_FAILING_PREFIX));
    EXPECT_EQ(default_recovery_dir(), chosen);
    // The choice is kept in the application's settings and outlives this test. Left there, it
    // would send later default folders to a temporary one that is gone.
    QSettings(ORG_NAME, APP_NAME).remove(RECOVERY_FOLDER_KEY);
    EXPECT_NE(default_recovery_dir(), chosen);
}

TEST_F(Files, RecoveryNeedsBothFiles) {
    fs::create_directories(recovery);
    EXPECT_FALSE(w->autosave->has_recovery());
    // Each file alone is not enough: a project without its note, or a note without its project, is
    // what an interrupted write or delete can leave.
    Project().save(recovery / "autosave.orvane");
    EXPECT_FALSE(w->autosave->has_recovery());
    write_text(recovery / "autosave.meta.json", "{}");
    EXPECT_TRUE(w->autosave->has_recovery());
    fs::remove(recovery / "autosave.orvane");
    EXPECT_FALSE(w->autosave->has_recovery());
    // Slot 1 is the one whose files carry no number. Without taking it over, clear() would leave
    // the note, as this window did not write it.
    ASSERT_TRUE(w->autosave->adopt(1));  // clear() deletes only this instance's own files
    w->autosave->clear();
    w->autosave->clear();  // nothing left: still no error
    EXPECT_TRUE(names_in(recovery).empty());

    // A damaged note gives an empty object and no exception, so the callers can fall back on
    // defaults.
    write_text(recovery / "autosave.meta.json", "not json");
    EXPECT_TRUE(w->autosave->recovery_info().empty());
}

TEST(DefaultRecoveryDir, LiesInTheApplicationDataFolder) {
    // Holds only while no other recovery folder is stored in the settings, since a stored choice
    // takes its place.
    const fs::path dir = default_recovery_dir();
    EXPECT_EQ(dir.filename(), "recovery");
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    EXPECT_TRUE(data.contains("Orvane Studio/Orvane")) << data.toStdString();
    EXPECT_EQ(dir.parent_path(), fs::path(data.toStdString()));
}

// --------------------------------------------------------------- recovery

TEST_F(Files, AcceptedRecoveryRestoresTheProjectDirtyWithItsFile) {
    Project snapshot = examples::build_t2_real_rankine();
    snapshot.title = "Plant";
    // The file on disk is an empty project and the snapshot is not, so the checks can tell which
    // of them the window shows and whether Save really wrote the recovered one.
    const std::string original = write_project("plant.orvane", Project());
    write_snapshot(snapshot, recovery_metadata_text(original, "Plant", 1700000000.5, "1.0.0"));
    DialogDriver answers;
    answers.box(QMessageBox::Yes);
    w->offer_recovery();
    ASSERT_EQ(answers.seen.size(), 1u);
    EXPECT_EQ(answers.seen[0].kind, "question");
    EXPECT_EQ(answers.seen[0].title, "Orvane - Recover unsaved work");
    EXPECT_EQ(answers.seen[0].default_button, QMessageBox::Yes);
    // Worked out in local time, like the text of the box, so the test holds in any time zone. The
    // half second in the note is lost, as the box shows minutes.
    const QString when =
        QDateTime::fromSecsSinceEpoch(1700000000).toLocalTime().toString("yyyy-MM-dd HH:mm");
    EXPECT_EQ(answers.seen[0].text,
              "Orvane did not close normally last time.\n\nRecover your unsaved work from "
              "\"Plant\" (autosaved " +
                  when + ")?");
    EXPECT_EQ(w->document->project().to_dict(), snapshot.to_dict());
    // Recovered work is on no project file yet, so it is dirty although nothing was edited. The
    // path from the note is set as well, so Save goes to the original file.
    EXPECT_TRUE(w->document->is_dirty());
    EXPECT_EQ(w->document->file_path(), original);
    EXPECT_EQ(w->windowTitle(), QString::fromUtf8("plant.orvane* — Orvane Studio"));
    EXPECT_EQ(status_message(*w), "Recovered unsaved work. Save it to keep it.");
    EXPECT_EQ(w->canvas->component_items.size(), snapshot.components.size());
    EXPECT_TRUE(w->autosave->has_recovery());  // until the next save

    w->start_autosave();
    w->action_save->trigger();
    EXPECT_EQ(Project::load(original).to_dict(), snapshot.to_dict());
    EXPECT_FALSE(w->autosave->has_recovery());
}

// The snapshot's note keeps the file's absolute path: a start in another
// folder saves the recovered work over the file that was open. A file gone
// since, or a path an older note kept relative, makes Save ask where to save.
TEST_F(Files, RecoveredWorkIsSavedToTheFileThatWasOpen) {
    const QString start_folder = QDir::currentPath();
    // The current folder belongs to the whole process. The destructor puts it back even when an
    // ASSERT leaves the test early; otherwise later tests would run in a folder that is deleted.
    struct Back {
        QString folder;
        ~Back() { QDir::setCurrent(folder); }
    } back{start_folder};
    // "second" has no "work" folder, so a relative path used from there cannot reach the file by
    // chance, and a "work" that appears there gives the mistake away.
    fs::create_directories(dir_ / "first" / "work");
    fs::create_directories(dir_ / "second");
    const fs::path real = dir_ / "first" / "work" / "two2.orvane";
    examples::make_rankine_sample().save(real);

    enum class Then { Kept, Deleted, OldRelativeNote };
    for (const Then then : {Then::Kept, Then::Deleted, Then::OldRelativeNote}) {
        SCOPED_TRACE(static_cast<int>(then));
        ASSERT_TRUE(QDir::setCurrent(q((dir_ / "first").string())));
        {
            // The file is opened by a relative path on purpose. The note must hold the full,
            // resolved path, because the next start may run in another folder.
            auto first = window_recovering_into(recovery);
            ASSERT_TRUE(first->load_path("work/two2.orvane", false));
            first->canvas->add_component_at_center("Pump");
            ASSERT_TRUE(first->autosave->perform_autosave());
            EXPECT_EQ(first->autosave->recovery_info().get("original_path")->as_string(),
                      fs::weakly_canonical(real).string());
            first->autosave->release_slot();  // killed: the snapshot stays
        }
        if (then == Then::Deleted)
            fs::remove(real);
        // Replaces the good note with a relative path, which from the second folder leads nowhere.
        if (then == Then::OldRelativeNote)
            write_text(recovery / "autosave.meta.json",
                       recovery_metadata_text("work/two2.orvane", "Plant", 1.0, ""));

        const std::string before = fs::exists(real) ? read_text(real) : std::string();
        ASSERT_TRUE(QDir::setCurrent(q((dir_ / "second").string())));
        auto second = window_recovering_into(recovery);
        DialogDriver answers;
        answers.box(QMessageBox::Yes);
        // The first argument is the program's own name, as in argv, and is not taken for a file.
        open_start_file_or_offer_recovery(*second, {"orvane"});
        // Counted and not fixed, because it differs by round: the first round saves its pump into
        // two2.orvane, and the second loads that and adds another.
        const std::size_t recovered = second->document->project().components.size();
        std::string chosen_name = "chosen";
        chosen_name += std::to_string(static_cast<int>(then));
        const fs::path chosen = dir_ / (chosen_name + ".orvane");
        // Only the rounds in which Save has to ask get an answer for the dialog. In the first
        // round done() then means that the offer was the only thing asked.
        if (then != Then::Kept)
            answers.file(q(chosen.string()));
        second->action_save->trigger();
        EXPECT_TRUE(answers.done());
        EXPECT_FALSE(second->document->is_dirty());
        EXPECT_FALSE(fs::exists(dir_ / "second" / "work"));
        const fs::path saved = then == Then::Kept ? real : chosen;
        EXPECT_EQ(second->document->file_path(), saved.string());
        EXPECT_EQ(Project::load(saved).components.size(), recovered);
        // The deleted file is put back for the third round, which opens it again. In that round
        // the old file must come out unchanged, as Save went to the chosen name.
        if (then == Then::Deleted) {
            examples::make_rankine_sample().save(real);
        } else if (then == Then::OldRelativeNote) {
            EXPECT_EQ(read_text(real), before);
        }
        // Removes this round's snapshot and gives up the slot's files, so that the next round
        // offers only its own.
        second->autosave->clear();
    }
}

TEST_F(Files, DecliningRecoveryDeletesTheSnapshot) {
    // With a time of 0 the box leaves out the "(autosaved ...)" part, as the expected text shows.
    write_snapshot(examples::make_rankine_sample(),
                   recovery_metadata_text(std::nullopt, "Rankine", 0.0, ""));
    DialogDriver answers;
    answers.box(QMessageBox::No);
    w->offer_recovery();
    EXPECT_EQ(answers.seen[0].text,
              "Orvane did not close normally last time.\n\nRecover your unsaved work from "
              "\"Rankine\"?");
    EXPECT_TRUE(w->document->project().components.empty());
    EXPECT_FALSE(w->document->is_dirty());
    EXPECT_TRUE(names_in(recovery).empty());
}

TEST_F(Files, UnreadableMetadataStillOffersTheSnapshot) {
    // The note breaks off in the middle. Name, time and path are lost and the box speaks of "an
    // unsaved project", but the project file itself is sound and is recovered in full.
    write_snapshot(examples::make_rankine_sample(), "{\"title\": ");
    DialogDriver answers;
    answers.box(QMessageBox::Yes);
    w->offer_recovery();
    EXPECT_EQ(answers.seen[0].text,
              "Orvane did not close normally last time.\n\nRecover your unsaved work from "
              "\"an unsaved project\"?");
    EXPECT_EQ(w->document->project().components.size(),
              examples::make_rankine_sample().components.size());
    EXPECT_FALSE(w->document->file_path());
    EXPECT_TRUE(w->document->is_dirty());
}

TEST_F(Files, AnUnreadableSnapshotIsReportedAndDeleted) {
    // A file cut off part-way and an empty one. The note is readable in both, so the offer is made
    // as usual and the fault only shows after Yes, in a second box.
    for (const std::string& bytes :
         {std::string("{\"components\": [{\"id\": 1"), std::string("")}) {
        fs::create_directories(recovery);
        write_text(recovery / "autosave.orvane", bytes);
        write_text(recovery / "autosave.meta.json",
                   recovery_metadata_text(std::nullopt, "Lost", 1.0, "1.0.0"));
        DialogDriver answers;
        answers.box(QMessageBox::Yes).box(QMessageBox::Ok);
        w->offer_recovery();
        ASSERT_EQ(answers.seen.size(), 2u);
        EXPECT_EQ(answers.seen[1].kind, "warning");
        EXPECT_EQ(answers.seen[1].title, "Recovery failed");
        EXPECT_EQ(answers.seen[1].text, "The recovery file could not be read.");
        EXPECT_TRUE(w->document->project().components.empty());
        EXPECT_FALSE(w->document->is_dirty());
        // The unreadable pair is deleted, or the same offer would fail again at every start.
        EXPECT_TRUE(names_in(recovery).empty());
    }
}

// --------------------------------------------------------------- start-up

// A crash snapshot is offered whatever the command line; declined, the first
// file argument opens; recovered, the snapshot's project stays.
TEST_F(Files, StartUpOffersTheSnapshotThenOpensTheFirstFileArgument) {
    const std::string first = write_project("first.orvane", examples::build_t1_ideal_rankine());
    const std::string second = write_project("second.orvane", examples::build_t2_real_rankine());
    // Of these, the program name, the option, the missing file and the folder are all passed over;
    // first.orvane is the first argument that names an existing file. The second file is ignored.
    const QStringList arguments = {"orvane",         "--verbose", q(path("missing.orvane")),
                                   q(dir_.string()), q(first),    q(second)};
    {
        DialogDriver none;
        open_start_file_or_offer_recovery(*w, arguments);
        EXPECT_EQ(w->document->file_path(), first);
    }
    write_snapshot(examples::make_rankine_sample(),
                   recovery_metadata_text(std::nullopt, "x", 1.0, ""));
    for (const auto answer : {QMessageBox::No, QMessageBox::Yes}) {
        // A new window for each answer stands for a new start, with a clean, empty document.
        w = window_recovering_into(recovery);
        DialogDriver answers;
        answers.box(answer);
        open_start_file_or_offer_recovery(*w, arguments);
        ASSERT_EQ(answers.seen.size(), 1u);
        EXPECT_EQ(answers.seen[0].title, "Orvane - Recover unsaved work");
        if (answer == QMessageBox::No) {
            EXPECT_EQ(w->document->file_path(), first);
            EXPECT_EQ(w->document->project().title, examples::build_t1_ideal_rankine().title);
            EXPECT_FALSE(w->document->is_dirty());
            EXPECT_FALSE(w->autosave->has_recovery());  // declined: deleted
            // Declining deleted the snapshot, so the round that answers Yes needs a new one.
            write_snapshot(examples::make_rankine_sample(),
                           recovery_metadata_text(std::nullopt, "x", 1.0, ""));
        } else {
            EXPECT_FALSE(w->document->file_path());
            EXPECT_EQ(w->document->project().components.size(),
                      examples::make_rankine_sample().components.size());
            EXPECT_TRUE(w->document->is_dirty());
        }
    }
    EXPECT_TRUE(w->autosave->has_recovery());  // until saved over or closed cleanly
}

TEST_F(Files, StartUpWithAnUnreadableFileShowsTheErrorAfterTheOffer) {
    write_snapshot(Project(), recovery_metadata_text(std::nullopt, "x", 1.0, ""));
    write_text(path("broken.orvane"), "{");
    DialogDriver answers;
    // The answers are in the order the boxes must come: No to the offer, then Ok to the error
    // about the file. With the order reversed, seen would hold the titles the other way round.
    answers.box(QMessageBox::No).box(QMessageBox::Ok);
    open_start_file_or_offer_recovery(*w, {"orvane", q(path("broken.orvane"))});
    ASSERT_EQ(answers.seen.size(), 2u);
    EXPECT_EQ(answers.seen[0].title, "Orvane - Recover unsaved work");
    EXPECT_EQ(answers.seen[1].title, "Cannot open project");
    EXPECT_TRUE(w->document->project().components.empty());
    EXPECT_FALSE(w->document->file_path());
}

// Each running instance writes its own snapshot; a live instance's snapshot is
// never offered or deleted by another; one whose instance is gone is.
TEST_F(Files, EachInstanceHasItsOwnSnapshotAndOnlyOrphansAreOffered) {
    w->start_autosave();
    edit();  // a boiler
    ASSERT_TRUE(w->autosave->perform_autosave());
    auto other = window_recovering_into(recovery);
    {
        DialogDriver none;
        // The first window still holds its slot, so its snapshot is in use and no question comes
        // up, though both files are in the folder.
        open_start_file_or_offer_recovery(*other, {"orvane"});
    }
    other->start_autosave();
    other->canvas->add_component_at_center("Pump");
    other->canvas->add_component_at_center("Pump");
    ASSERT_TRUE(other->autosave->perform_autosave());
    // The second instance moves on to another slot; in the same one the two would overwrite each
    // other's work.
    EXPECT_NE(other->autosave->recovery_file, w->autosave->recovery_file);
    EXPECT_EQ(w->autosave->load_recovery().components.size(), 1u);
    EXPECT_EQ(other->autosave->load_recovery().components.size(), 2u);

    // A clean close removes only the closing instance's snapshot.
    {
        DialogDriver answers;
        answers.box(QMessageBox::Discard);
        other->close();
    }
    EXPECT_FALSE(fs::exists(other->autosave->recovery_file));
    EXPECT_EQ(Project::load(w->autosave->recovery_file).components.size(), 1u);

    // The first instance ends without closing, as in a crash: its snapshot is offered.
    other.reset();
    // Reset first, because an assignment builds the new window before it destroys the old one, and
    // the new one would then find the slot still held.
    w.reset();
    w = window_recovering_into(recovery);
    DialogDriver answers;
    answers.box(QMessageBox::Yes);
    open_start_file_or_offer_recovery(*w, {"orvane"});
    ASSERT_EQ(answers.seen.size(), 1u);
    EXPECT_EQ(w->document->project().components.size(), 1u);
    // The recovered snapshot's slot becomes this window's own, so its next save or clean close
    // removes those files.
    EXPECT_EQ(w->autosave->slot(), 1);
}

// A lock file is stale when nobody holds it, whatever process now has the
// PID written in it: this very process, or another live one.
TEST_F(Files, ASnapshotWhoseLockNamesALiveProcessIsOffered) {
    // The lock this process would write, as an instance that died left it.
    const fs::path scratch = dir_ / "scratch.lock";
    QByteArray own_lock;
    {
        QLockFile lock(q(scratch.string()));
        // Taking a real lock gives text in the form QLockFile itself writes. It is read while the
        // lock is held, since unlocking deletes the file.
        ASSERT_TRUE(lock.tryLock(0));
        QFile written(q(scratch.string()));
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        own_lock = written.readAll();
    }
    ASSERT_TRUE(own_lock.startsWith(QByteArray::number(QCoreApplication::applicationPid()) + "\n"));
    QProcess other;  // a live process that waits on its input
    other.start("cat", {});
    ASSERT_TRUE(other.waitForStarted(30000));
    // The first line is the PID and the second the program's name. Both are set to the other
    // process so that they agree with each other; the remaining lines are kept as this machine
    // wrote them.
    QList<QByteArray> other_lines = own_lock.split('\n');
    other_lines[0] = QByteArray::number(other.processId());
    other_lines[1] = "cat";
    const std::pair<const char*, QByteArray> locks[] = {
        {"this process", own_lock}, {"another live process", other_lines.join('\n')}};
    for (const auto& [who, contents] : locks) {
        SCOPED_TRACE(who);
        write_snapshot(examples::make_rankine_sample(),
                       recovery_metadata_text(std::nullopt, "Plant", 1.0, ""));
        // Written as plain text, so no process holds it: the file looks like a live lock but is
        // none.
        write_text(recovery / "autosave.lock", contents.toStdString());
        w = window_recovering_into(recovery);
        ASSERT_TRUE(w->autosave->has_recovery());
        DialogDriver answers;
        answers.box(QMessageBox::Yes);
        open_start_file_or_offer_recovery(*w, {"orvane"});
        EXPECT_TRUE(answers.done());
        EXPECT_EQ(w->document->project().components.size(),
                  examples::make_rankine_sample().components.size());
        // Now held: a second start leaves it alone.
        auto second = window_recovering_into(recovery);
        // The snapshot is there, but the first window now holds its slot, so for the second it
        // does not count as a recovery.
        EXPECT_FALSE(second->autosave->has_recovery());
        w->autosave->clear();
    }
    // Waiting after the kill collects the process, so none is left over when the QProcess goes.
    other.kill();
    other.waitForFinished(30000);
}

TEST_F(Files, OrphanedSnapshotsAreOfferedNewestFirstUntilOneIsRecovered) {
    fs::create_directories(recovery);
    const char* titles[] = {"Oldest", "Newest", "Middle"};
    // The times do not follow the slot numbers: slot 2 is the newest, then slot 3, then slot 1.
    // Sorting by name would offer them in the wrong order.
    const double times[] = {1700000000.0, 1700000300.0, 1700000200.0};
    for (int i = 0; i < 3; ++i) {
        Project p = examples::make_rankine_sample();
        p.title = titles[i];
        // The first slot has no number and the others count from 2: i = 0 gives "autosave", i = 1
        // "autosave-2" and i = 2 "autosave-3".
        const std::string stem = i == 0 ? "autosave" : "autosave-" + std::to_string(i + 1);
        p.save(recovery / (stem + ".orvane"));
        write_text(recovery / (stem + ".meta.json"),
                   recovery_metadata_text(std::nullopt, titles[i], times[i], ""));
    }
    DialogDriver answers;
    // No to the newest and Yes to the next. After a recovery the offers end, so the oldest is
    // never asked about and stays for a later start.
    answers.box(QMessageBox::No).box(QMessageBox::Yes);
    open_start_file_or_offer_recovery(*w, {"orvane"});
    ASSERT_EQ(answers.seen.size(), 2u);
    EXPECT_TRUE(answers.seen[0].text.contains("\"Newest\""));
    EXPECT_TRUE(answers.seen[1].text.contains("\"Middle\""));
    EXPECT_EQ(w->document->project().title, "Middle");
    // Declined: deleted. Recovered: this instance's own. Not reached: kept.
    EXPECT_EQ(names_in(recovery),
              (std::vector<std::string>{"autosave-3.meta.json", "autosave-3.orvane",
                                        "autosave.meta.json", "autosave.orvane"}));
    EXPECT_EQ(w->autosave->slot(), 3);
}

TEST_F(Files, StartUpWithoutAFileOffersTheSnapshot) {
    {
        DialogDriver none;
        // With no snapshot and no file named, a start asks nothing; an option is not taken for a
        // file.
        open_start_file_or_offer_recovery(*w, {"orvane", "--flag"});
    }
    write_snapshot(examples::make_rankine_sample(),
                   recovery_metadata_text(std::nullopt, "Rankine", 1.0, ""));
    DialogDriver answers;
    answers.box(QMessageBox::No);
    open_start_file_or_offer_recovery(*w, {"orvane"});
    ASSERT_EQ(answers.seen.size(), 1u);
    EXPECT_EQ(answers.seen[0].title, "Orvane - Recover unsaved work");
}

TEST_F(Files, SaveOnTheQuestionSavesAndGoesOn) {
    const std::string file = path("kept.orvane");
    // The document gets a file while still empty, so the question names the file and Save needs no
    // dialog.
    ASSERT_TRUE(w->save_to(file));
    edit();
    DialogDriver answers;
    answers.box(QMessageBox::Save);
    w->action_new->trigger();
    ASSERT_EQ(answers.seen.size(), 1u);
    EXPECT_EQ(answers.seen[0].text,
              "Save the changes to \"kept.orvane\" before you start a new project?");
    // Saved to its file, then replaced by the new project.
    EXPECT_EQ(Project::load(file).components.size(), 1u);
    EXPECT_TRUE(w->document->project().components.empty());
    EXPECT_FALSE(w->document->is_dirty());
}

TEST_F(Files, OpenRecentListsTenFilesNewestFirstAndDropsTheMissing) {
    // The list is kept in the settings, and entries from earlier tests would otherwise mix with
    // these.
    QSettings(ORG_NAME, APP_NAME).remove("recent_files");
    std::vector<std::string> files;
    for (int i = 0; i < 12; ++i) {
        std::string name = "p";  // not "p" + ...: GCC 12 warns of an overlap it imagines
        name += std::to_string(i);
        files.push_back(path((name + ".orvane").c_str()));
        ASSERT_TRUE(w->save_to(files.back()));
    }
    // The signal is sent by hand, as no menu is really opened; the list is brought up to date for
    // it. Entries for files carry their path as data, and actions without data are passed over.
    auto entries = [&] {
        w->recent_menu->aboutToShow();
        QStringList paths;
        for (QAction* a : w->recent_menu->actions())
            if (!a->data().toString().isEmpty())
                paths << a->data().toString();
        return paths;
    };
    QStringList want;
    // Twelve files were saved and ten are kept, the last saved first: p11 down to p2. p0 and p1
    // have dropped out.
    for (int i = 11; i >= 2; --i)
        want << QFileInfo(q(files[static_cast<std::size_t>(i)])).absoluteFilePath();
    EXPECT_EQ(entries(), want);
    // A file gone since is left out; opening one moves it to the top.
    fs::remove(files[10]);
    // p11 is at index 0, so the deleted p10 is at index 1. Nine entries remain; p1 does not come
    // back to fill the gap.
    want.removeAt(1);
    EXPECT_EQ(entries(), want);
    DialogDriver none;
    ASSERT_TRUE(w->load_path(files[5]));
    EXPECT_EQ(entries().front(), QFileInfo(q(files[5])).absoluteFilePath());
    // Choosing an entry opens it.
    for (QAction* a : w->recent_menu->actions())
        if (a->data().toString() == QFileInfo(q(files[7])).absoluteFilePath())
            a->trigger();
    EXPECT_EQ(w->document->file_path(), QFileInfo(q(files[7])).absoluteFilePath().toStdString());
}

TEST_F(Files, SelectAllAndTheSolveKeys) {
    w->action_load_rankine->trigger();
    w->action_select_all->trigger();
    EXPECT_EQ(w->canvas->selected_component_ids().size(), w->document->project().components.size());
    EXPECT_EQ(w->action_select_all->shortcut(), QKeySequence(QKeySequence::SelectAll));
    // The order counts: a menu shows the first shortcut, here F5, and Ctrl+R works beside it.
    EXPECT_EQ(w->action_solve->shortcuts(),
              (QList<QKeySequence>{QKeySequence(Qt::Key_F5), QKeySequence("Ctrl+R")}));
}

}  // namespace
}  // namespace orvane::ui
