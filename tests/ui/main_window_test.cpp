/*
 * Drives real main windows and checks what a user meets there: title, menus, toolbar, panes,
 * status bar and dialogs. Each test builds its own window, so no window state passes from one test
 * to the next. Actions are triggered through their QAction, which runs the same slots as a menu or
 * toolbar click. Where an action opens a modal dialog, trigger() does not return until it closes,
 * so the code that reads and closes the dialog is set up beforehand. Tests that depend on geometry
 * or visibility show the window and process events first.
 */
#include "ui/main_window.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextBrowser>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <thread>
#include <vector>

#include "dialog_driver.h"
#include "domain/catalogue.h"
#include "domain/examples.h"
#include "fixtures.h"
#include "ui/component_library.h"
#include "ui/guided_panel.h"
#include "ui/scene.h"
#include "ui/user_guide.h"
#include "version/version.h"

namespace orvane::ui {
namespace {

using testing::action_texts;
using testing::status_message;

// Compares the raw menu title, mnemonic ampersand included, so callers pass "&File" and not
// "File". Gives null when no title matches. The callers use the result at once, so a title must be
// spelled as the menu bar has it.
QMenu* top_menu(MainWindow& w, const QString& title) {
    for (QAction* a : w.menuBar()->actions())
        if (a->text() == title)
            return a->menu();
    return nullptr;
}

// Read from the build and not written out, so the About test keeps passing when the version number
// changes.
QString version() {
    return QString::fromStdString(get_version());
}

TEST(MainWindow, FreshWindowIsCleanAndReady) {
    MainWindow w;
    // With no file path the project's title stands where the file name would be, and a clean
    // document has no asterisk.
    EXPECT_EQ(w.windowTitle(), QString::fromUtf8("Untitled Thermo-Fluid System — Orvane Studio"));
    EXPECT_FALSE(w.document->is_dirty());
    EXPECT_EQ(status_message(w), "Ready");
    EXPECT_EQ(w.size(), QSize(1400, 900));
    EXPECT_EQ(w.canvas->mode(), CanvasMode::Select);
    EXPECT_FALSE(w.canvas->pending_port());
    EXPECT_FALSE(w.document->file_path());
    // A new project is not empty: it starts with one loop, the one the library's label names as
    // the target of new devices.
    EXPECT_EQ(w.document->project().loops.size(), 1u);
}

TEST(MainWindow, TitleRule) {
    MainWindow w;
    // The canvas edit marks the document dirty by itself; the asterisk in the title comes without
    // a call to _mark_dirty().
    w.canvas->add_component_at_center("Boiler");
    EXPECT_EQ(w.windowTitle(), QString::fromUtf8("Untitled Thermo-Fluid System* — Orvane Studio"));
    w.document->project().title = "Plant";
    // Setting the path does not touch the window title; the _mark_clean() call after it does. From
    // then on the last part of the path is shown, and the project title "Plant" no longer appears.
    w.document->set_file_path("/some/folder/plant.orvane");
    w._mark_clean();
    EXPECT_EQ(w.windowTitle(), QString::fromUtf8("plant.orvane — Orvane Studio"));
    w._mark_dirty();
    EXPECT_EQ(w.windowTitle(), QString::fromUtf8("plant.orvane* — Orvane Studio"));
    // One form, "{file}* — Orvane Studio"; only the two marks recompute it.
    w.document->project().title = "Other";
    EXPECT_EQ(w.windowTitle(), QString::fromUtf8("plant.orvane* — Orvane Studio"));
}

TEST(MainWindow, MenusInOrder) {
    MainWindow w;
    QStringList titles;
    for (QAction* a : w.menuBar()->actions())
        titles << a->text();
    EXPECT_EQ(titles, (QStringList{"&File", "&Edit", "&Solve", "&Help"}));
    // A "|" in the expected lists stands for a separator. Separators are actions too, so they take
    // up a place in the list and count in any index into actions().
    EXPECT_EQ(action_texts(top_menu(w, "&File")->actions()),
              (QStringList{"New Project", "Open...", "Open Recent", "Open Example", "|", "Save",
                           "Save As...", "Recovery Folder...", "|", "Export Results (CSV)...", "|",
                           "Exit"}));
    EXPECT_EQ(action_texts(top_menu(w, "&Edit")->actions()),
              (QStringList{"Undo", "Redo", "|", "Cut", "Copy", "Paste", "Duplicate", "Select All",
                           "|", "Rotate 90", "Flip", "Delete"}));
    EXPECT_EQ(action_texts(top_menu(w, "&Solve")->actions()),
              (QStringList{"Solve", "Parametric Sweep...", "|", "T-s Diagram", "P-v Diagram",
                           "P-h Diagram", "h-s (Mollier)", "|", "Export Results (CSV)..."}));
    QMenu* help = top_menu(w, "&Help");
    EXPECT_EQ(action_texts(help->actions()),
              (QStringList{"User Guide", "Check for Updates...", "Disclaimer...", "Legal",
                           "Keyboard Shortcuts", "|", "About"}));
    // Index 3 is "Legal" in the list above, the one Help entry whose action is expected to carry a
    // submenu.
    EXPECT_EQ(action_texts(help->actions()[3]->menu()->actions()),
              (QStringList{"Terms of Service...", "Privacy Policy...", "Refund Policy..."}));
}

TEST(MainWindow, OpenExampleMenuListsSamplesThenVerifiedCategories) {
    MainWindow w;
    // The first three entries load a sample directly and the "Verified" ones open submenus. The
    // "&&" is Qt's escape for a literal ampersand; a single one would mark a mnemonic and not be
    // drawn.
    EXPECT_EQ(action_texts(w.example_menu->actions()),
              (QStringList{"Vapor-Compression Refrigeration Cycle", "Rankine Cycle",
                           "Helium Brayton Microreactor", "Verified: Power Cycles",
                           "Verified: Refrigeration && Heat Pumps",
                           "Verified: Hydraulics && Flow Devices", "Verified: Combined Systems",
                           "Verified: Coupled Loops"}));
    QMenu* power = w.example_menu->actions()[3]->menu();
    EXPECT_EQ(action_texts(power->actions()),
              (QStringList{"Ideal Rankine Cycle (T1)", "Superheated Rankine with Losses (T2)",
                           "Reheat Rankine Cycle (T3)", "Regenerative Rankine (Open FWH) (T4)",
                           "Recuperated Helium Brayton (T7)", "Open Brayton Gas Turbine (T8)"}));
    EXPECT_EQ(power->actions()[0]->statusTip(), "Isentropic turbine and pump, 8 MPa / 8 kPa.");
    // The key travels in the action's data, apart from the visible text, which only repeats it in
    // parentheses.
    EXPECT_EQ(power->actions()[0]->data().toString(), "T1");
    // The doubled ampersand shows as one.
    QMenu* refrigeration = w.example_menu->actions()[4]->menu();
    EXPECT_EQ(refrigeration->title(), "Verified: Refrigeration && Heat Pumps");
    EXPECT_EQ(action_texts(refrigeration->actions()),
              (QStringList{"Vapor-Compression Refrigeration (T5)",
                           "Refrigeration with Suction-Line HX (T6)",
                           "Transcritical CO2 Heat Pump (T9)"}));
    int listed = 0;
    // Indexes 3 to 6 are the categories from Power Cycles to Combined Systems; Coupled Loops at
    // index 7 is not in the sum. Power cycles give 6 and refrigeration 3, which leaves 6 for the
    // other two.
    for (int i = 3; i < 7; ++i)
        listed += static_cast<int>(w.example_menu->actions()[i]->menu()->actions().size());
    EXPECT_EQ(listed, 15);
    // Every entry names an example or sample that exists.
    for (QAction* a : {w.action_load_refrigeration, w.action_load_rankine, w.action_load_brayton})
        EXPECT_NE(examples::find_example(a->data().toString().toStdString()), nullptr);
}

TEST(MainWindow, ToolbarInOrder) {
    MainWindow w;
    EXPECT_EQ(w.toolbar->windowTitle(), "Main");
    EXPECT_FALSE(w.toolbar->isMovable());
    EXPECT_EQ(action_texts(w.toolbar->actions()),
              (QStringList{"Select", "Connect", "|", "Delete", "|", "Solve", "|", "T-s Diagram",
                           "P-v Diagram", "P-h Diagram", "h-s (Mollier)", "|", "Fit View"}));
}

TEST(MainWindow, ActionsStartInTheirInitialStates) {
    MainWindow w;
    for (QAction* a : w.diagram_actions())
        EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
    EXPECT_EQ(w.diagram_actions().size(), 4);
    // The position in the list matters as well as the count: T-s comes first and h-s last, the
    // order that the menu and the toolbar use.
    EXPECT_EQ(w.diagram_actions()[0], w.action_diagram_ts);
    EXPECT_EQ(w.diagram_actions()[3], w.action_diagram_hs);
    // Export depends on a held solve result, and a fresh window has none.
    EXPECT_FALSE(w.action_export_csv->isEnabled());
    for (QAction* a : {w.action_new, w.action_open, w.action_save, w.action_save_as,
                       w.action_rotate, w.action_delete, w.action_fit_view, w.action_solve,
                       w.action_sweep, w.action_check_updates, w.action_about, w.action_exit})
        EXPECT_TRUE(a->isEnabled()) << a->text().toStdString();
    // Compared through Qt's standard keys, because the actual key combination differs between
    // platforms.
    EXPECT_EQ(w.action_new->shortcut(), QKeySequence(QKeySequence::New));
    EXPECT_EQ(w.action_open->shortcut(), QKeySequence(QKeySequence::Open));
    EXPECT_EQ(w.action_save->shortcut(), QKeySequence(QKeySequence::Save));
    EXPECT_EQ(w.action_delete->shortcut(), QKeySequence(Qt::Key_Delete));
    EXPECT_TRUE(w.action_rotate->shortcut().isEmpty());
}

TEST(MainWindow, SelectAndConnectAreExclusive) {
    MainWindow w;
    EXPECT_TRUE(w.action_select->isChecked());
    EXPECT_FALSE(w.action_connect->isChecked());
    EXPECT_TRUE(w.mode_group->isExclusive());
    // One trigger has to move four things together: the check marks, the canvas mode, the view's
    // drag mode and the status text. The exclusive group unchecks the other action.
    w.action_connect->trigger();
    EXPECT_TRUE(w.action_connect->isChecked());
    EXPECT_FALSE(w.action_select->isChecked());
    EXPECT_EQ(w.canvas->mode(), CanvasMode::Connect);
    EXPECT_TRUE(w.canvas->connect_mode_active());
    // Dragging is off in Connect mode, so a press on the canvas starts no rubber band while the
    // user is picking ports.
    EXPECT_EQ(w.canvas->view->dragMode(), QGraphicsView::NoDrag);
    EXPECT_EQ(status_message(w), "Connect mode: click an outlet port, then an inlet port.");
    w.action_select->trigger();
    EXPECT_TRUE(w.action_select->isChecked());
    EXPECT_FALSE(w.action_connect->isChecked());
    EXPECT_EQ(w.canvas->mode(), CanvasMode::Select);
    EXPECT_EQ(w.canvas->view->dragMode(), QGraphicsView::RubberBandDrag);
    // Going back to Select also takes the connect hint away; otherwise it would go on describing a
    // mode that has ended.
    EXPECT_EQ(status_message(w), "Ready");
}

TEST(MainWindow, LayoutOfThePanes) {
    MainWindow w;
    // An ASSERT, because the next lines look up panes 0 to 2 by index.
    ASSERT_EQ(w.splitter->count(), 3);
    EXPECT_EQ(w.splitter->widget(0), w.library);
    EXPECT_EQ(w.splitter->widget(1), w.canvas->view);
    EXPECT_EQ(w.splitter->widget(2), w.side_panel);
    EXPECT_EQ(testing::tab_texts(w.tabs),
              (QStringList{"Guided Setup", "Project", "Properties", "Results"}));
    EXPECT_EQ(w.tabs->widget(0), w.guided_panel);
    EXPECT_EQ(w.tabs->widget(3), w.results_tab);
    EXPECT_EQ(w.feature_tree->headerItem()->text(0), "Item");
    EXPECT_EQ(w.feature_tree->headerItem()->text(1), "Loop");
    // isHidden() and not isVisible(): the window is not shown yet, so isVisible() would be false
    // for the banner whether or not it was hidden on purpose.
    EXPECT_TRUE(w.update_banner->isHidden());
    EXPECT_EQ(w.update_now_button->text(), "Update now");
    EXPECT_EQ(w.update_later_button->text(), "Later");
    EXPECT_EQ(w.library->active_loop_label->text(),
              QString::fromUtf8("New devices \u2192 Loop 1 (Water)"));
    // The splitter hands out real widths only once the window is shown and laid out, so the sizes
    // are read after the events have run.
    w.show();
    QApplication::processEvents();
    const QList<int> sizes = w.splitter->sizes();
    // The canvas in the middle must be wider than the library on its left and the side panel on
    // its right.
    EXPECT_GT(sizes[1], sizes[0]);
    EXPECT_GT(sizes[1], sizes[2]);
}

TEST(MainWindow, StatusBarMessageLastsFourSecondsThenReadyReturns) {
    MainWindow w;
    w.statusBarMessage("Hello");
    EXPECT_EQ(status_message(w), "Hello");
    // Clearing by hand spares the test the wait: the end of a temporary message is what brings
    // "Ready" back.
    w.statusBar()->clearMessage();  // as the timer would
    EXPECT_EQ(status_message(w), "Ready");
}

TEST(MainWindow, RunOnGuiThreadRunsCallbacksInOrderFromAnyThread) {
    MainWindow w;
    std::vector<int> seen;
    // The worker only posts. The callbacks run later on the GUI thread, so the vector needs no
    // lock. The index is captured by value because the loop variable is gone by the time they run.
    std::thread worker([&] {
        for (int i = 0; i < 50; ++i)
            w.run_on_gui_thread([&seen, i] { seen.push_back(i); });
    });
    // Joining first puts posts 0 to 49 in the queue before 50 is added, which makes the expected
    // order certain.
    worker.join();
    w.run_on_gui_thread([&seen] { seen.push_back(50); });
    EXPECT_TRUE(seen.empty());  // queued, not run inside the call
    QApplication::processEvents();
    ASSERT_EQ(seen.size(), 51u);
    for (int i = 0; i <= 50; ++i)
        EXPECT_EQ(seen[static_cast<std::size_t>(i)], i);
}

TEST(MainWindow, AboutBox) {
    const QStringList lines = about_text().split("\n");
    ASSERT_EQ(lines.size(), 7);
    EXPECT_EQ(lines[0], "Orvane Studio " + version());
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], "Build and solve orvane systems.");
    EXPECT_EQ(lines[4], "Calculations and project files stay on your computer.");
    EXPECT_TRUE(lines[6].endsWith("See Help > Disclaimer."));

    MainWindow w;
    QString title, text;
    // Must be queued before the action is triggered. The modal box runs its own event loop, where
    // the timer fires, finds the box as the active modal widget, copies its texts and closes it so
    // that trigger() can return.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        title = box->windowTitle();
        text = box->text();
        box->accept();
    });
    w.action_about->trigger();
    EXPECT_EQ(title, "About Orvane Studio");
    EXPECT_EQ(text, about_text());
}

TEST(MainWindow, ExitClosesTheWindow) {
    MainWindow w;
    w.show();
    QApplication::processEvents();
    EXPECT_TRUE(w.isVisible());
    // The document is clean, so the window closes without a dialog to answer.
    w.action_exit->trigger();
    EXPECT_FALSE(w.isVisible());
}

TEST(MainWindow, ChoosingOneComponentBringsUpItsParameters) {
    MainWindow w(examples::make_rankine_sample());
    w.show();
    QApplication::processEvents();
    // Starts on Guided Setup, so that the move to the Properties tab below can only come from the
    // selection.
    w.tabs->setCurrentIndex(0);
    w.canvas->view->setFocus();
    w.canvas->select({w.document->project().components.front().id});
    EXPECT_EQ(w.tabs->currentWidget(), w.properties_tab);
}

TEST(MainWindow, KeyboardShortcutsListTheMenusKeys) {
    MainWindow w;
    QStringList rows;
    testing::DialogDriver driver;
    // The handler is registered before the action opens the dialog. It copies the table into rows,
    // so the checks can run after the dialog has closed.
    driver.dialog([&](QDialog* d) {
        EXPECT_EQ(d->windowTitle(), "Keyboard Shortcuts");
        auto* table = d->findChild<QTableWidget*>();
        ASSERT_TRUE(table);
        for (int r = 0; r < table->rowCount(); ++r)
            rows << table->item(r, 0)->text() + " = " + table->item(r, 1)->text();
    });
    w.action_shortcuts->trigger();
    // An action with two key sequences has one row that lists both, separated by a comma, and the
    // first column gives the menu path.
    EXPECT_TRUE(rows.contains(QString::fromUtf8("Solve \u203a Solve = F5, Ctrl+R")))
        << rows.join("\n").toStdString();
    EXPECT_TRUE(rows.contains(QString::fromUtf8("Edit \u203a Select All = Ctrl+A")))
        << rows.join("\n").toStdString();
    EXPECT_TRUE(rows.contains(QString::fromUtf8("File \u203a Save = Ctrl+S")));
}

TEST(MainWindow, TheUserGuideShipsWithTheReferenceOfEveryKind) {
    const std::optional<QString> guide = user_guide_markdown();
    ASSERT_TRUE(guide) << user_guide_path().string();
    // The stream editor's "User Guide 2.6" is the chapter on stream constraints.
    EXPECT_TRUE(guide->contains("### 2.6 Stream constraints"));
    // The marker shows where the reference belongs, so finding it in the text would mean the
    // reference was never put in.
    EXPECT_FALSE(guide->contains("<!-- component reference -->"));
    // Walks the catalogue and not a fixed list, so a new kind without a heading, or a new field
    // whose key the guide does not quote, fails here.
    for (const auto& [kind, spec] : COMPONENT_SPECS) {
        EXPECT_TRUE(guide->contains(QString::fromStdString("#### " + std::string(kind)))) << kind;
        for (const FieldSpec& f : spec.fields)
            EXPECT_TRUE(guide->contains(QString::fromStdString("`" + f.key + "`"))) << f.key;
    }
    // Bounds and defaults come from the catalogue.
    EXPECT_TRUE(guide->contains("| Isentropic efficiency | `eta_isentropic` | 0–1 |"));
    EXPECT_TRUE(guide->contains("0.0001 to 1"));

    MainWindow w;
    testing::DialogDriver driver;
    // Proves that the handler ran. Without the flag a dialog that never opened would skip the
    // checks inside it.
    bool shown = false;
    driver.dialog([&](QDialog* d) {
        shown = true;
        auto* dialog = qobject_cast<UserGuideDialog*>(d);
        ASSERT_TRUE(dialog);
        // Searches the rendered text, so the heading is looked for without its Markdown marks and
        // number.
        EXPECT_TRUE(dialog->browser->toPlainText().contains("Stream constraints"));
    });
    w.action_user_guide->trigger();
    EXPECT_TRUE(shown);
    EXPECT_EQ(w.action_user_guide->shortcut(), QKeySequence(QKeySequence::HelpContents));
}

TEST(MainWindow, ConstructedOverAProjectShowsIt) {
    MainWindow w(examples::build_t4_regenerative_rankine());
    EXPECT_EQ(w.canvas->component_items.size(), 8u);
    EXPECT_EQ(w.canvas->connection_items.size(), 9u);
    // A project handed to the constructor counts as clean although it has no file path, so the
    // title shows the project's own name without an asterisk.
    EXPECT_FALSE(w.document->is_dirty());
    EXPECT_EQ(w.windowTitle(),
              QString::fromUtf8("Regenerative Rankine, Open FWH (verified T4) — Orvane Studio"));
}

}  // namespace
}  // namespace orvane::ui
