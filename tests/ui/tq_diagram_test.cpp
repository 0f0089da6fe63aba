// An exchanger's T-Q diagram in the window: the canvas context menu entry,
// the results dialog's button, the warnings, and the picture drawn from the
// command line.

#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest/QTest>
#include <functional>
#include <string>
#include <utility>

#include "diagrams/tq_diagram.h"
#include "dialog_driver.h"
#include "domain/examples.h"
#include "fixtures.h"
#include "solver/solve.h"
#include "ui/main_window.h"
#include "ui/plot_widget.h"
#include "ui/results_dialog.h"
#include "ui/results_tab.h"
#include "ui/tq_diagram_dialog.h"

namespace orvane::ui {
namespace {

using testing::action_texts;
using testing::DialogDriver;
using testing::item_of;
using testing::solved;

// Drives the main window as a user would and compares the dialog it opens with the diagram that
// build_tq_diagram gives for the same project and result. Menus and modal dialogs hold control
// until they close, so a test hands over its reaction first and raises the popup second; the
// reaction then runs while the popup is open and has to end it. Flags set inside those reactions
// prove that they ran. The last test leaves the window aside and runs the program as a separate
// process, judging it by exit status, error text and the files it writes.
const Component& named(const Project& project, const std::string& name) {
    for (const Component& c : project.components)
        if (c.name == name)
            return c;
    throw KeyError(name, "no component named " + name);
}

// Opens the context menu of a component with a right click on it and hands
// the menu to `choose` while it is open; `choose` picks an entry or closes it.
void context_menu(MainWindow& w, const Component& c, const std::function<void(QMenu*)>& choose) {
    bool shown = false;
    // Queued before the event is sent, because sendEvent does not return until the menu has
    // closed. The zero timer fires from the menu's own event loop, while the locals captured by
    // reference are still alive.
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        // An ASSERT here leaves only the lambda. `shown` then stays false, so the check after
        // sendEvent fails as well.
        ASSERT_NE(menu, nullptr);
        shown = true;
        choose(menu);
    });
    ComponentItem* item = item_of(w, c);
    ASSERT_NE(item, nullptr);
    // Scrolls the body into the viewport first; the centre of an item outside it would map to a
    // point where the view shows nothing.
    w.canvas->view->centerOn(item);
    const QPoint at = w.canvas->view->mapFromScene(item->sceneBoundingRect().center());
    QContextMenuEvent event(QContextMenuEvent::Mouse, at,
                            w.canvas->view->viewport()->mapToGlobal(at));
    QApplication::sendEvent(w.canvas->view->viewport(), &event);
    EXPECT_TRUE(shown);
}

void choose(QMenu* menu, const QString& text) {
    for (QAction* a : menu->actions())
        if (a->text() == text) {
            // Goes through the menu's keyboard handling instead of triggering the action directly,
            // so that the menu closes as it does for a user.
            menu->setActiveAction(a);
            QTest::keyClick(menu, Qt::Key_Return);
            return;
        }
    // A menu left open would keep the test inside its event loop, so a missing entry is recorded
    // as a failure and the menu is closed.
    ADD_FAILURE() << "no entry " << text.toStdString();
    menu->close();
}

// What the T-Q dialog must show for a component of a held result.
void expect_tq_dialog(QDialog* d, QWidget* parent, const Project& project,
                      const SolveResult& result, const std::string& component) {
    auto* dialog = qobject_cast<TqDiagramDialog*>(d);
    ASSERT_NE(dialog, nullptr);
    // Built from the same project and result as the dialog's own diagram, so the comparisons below
    // test what is shown, not whether the thermodynamics is right.
    const TqDiagram want = build_tq_diagram(project, result, component);
    EXPECT_TRUE(dialog->isModal());
    EXPECT_EQ(dialog->parentWidget(), parent);
    EXPECT_EQ(dialog->windowTitle(), QString::fromStdString(component + " - T-Q Diagram"));
    const CleanPlotWidget* plot = dialog->plot;
    EXPECT_EQ(plot->title, dialog->windowTitle());
    EXPECT_EQ(plot->xlabel, "Heat transferred, Q [kW]");
    EXPECT_EQ(plot->ylabel, "Temperature, T [deg C]");
    EXPECT_FALSE(plot->log_x || plot->log_y);
    EXPECT_EQ(plot->curves, want.curves);
    EXPECT_EQ(dialog->figures->text(), tq_figures_text(want));
    EXPECT_TRUE(dialog->figures->text().contains(QString::fromUtf8("\u0394T min")));
    // The plot draws: the hot stream's colour where its curve runs.
    const QImage image = plot->render_image(QSize(860, 720));
    int hot = 0;
    // Every row: a level stretch of the curve is one row of its exact colour.
    for (int x = 0; x < image.width(); x += 2)
        for (int y = 0; y < image.height(); ++y)
            hot += image.pixelColor(x, y) == QColor(CleanPlotWidget::COLORS[0]);
    // Only every second column is sampled: a level stretch one row thick needs more than 200
    // columns to pass this on its own. Blended edge pixels do not match the exact colour and are
    // not counted.
    EXPECT_GT(hot, 100);
}

// Steam condensed by cooling water through a Counterflow Heat Exchanger
// named "Condenser"; the built-in water model solves it.
struct CoolingWaterCondenser : ::testing::Test {
    // Each test gets a new fixture object, and with it a new unsolved window, so results and edits
    // do not carry over between tests.
    MainWindow w{examples::find_example("X3")->build()};
    void SetUp() override {
        w.show();
        // Lets the window take its real size before a test maps scene positions to viewport
        // points.
        QApplication::processEvents();
    }
};

TEST_F(CoolingWaterCondenser, ContextMenuOpensTheExchangersTqDiagramOnceSolved) {
    const Project& project = w.document->project();
    const Component& exchanger = named(project, "Condenser");
    const QString tq = TQ_DIAGRAM_TEXT;

    // Before a solve the entry is there but disabled.
    context_menu(w, exchanger, [&](QMenu* menu) {
        EXPECT_EQ(action_texts(menu->actions()),
                  QStringList({"Cut", "Copy", "Duplicate", "Delete", "|",
                               QString::fromUtf8("Rotate 90\u00b0"), "Flip", "|", "Properties", "|",
                               tq}));
        // The list above puts the T-Q entry last, which is why back() reaches it here and in the
        // later menus.
        EXPECT_FALSE(menu->actions().back()->isEnabled());
        menu->close();
    });
    // Other kinds have no T-Q diagram.
    context_menu(w, named(project, "Pump"), [&](QMenu* menu) {
        EXPECT_EQ(action_texts(menu->actions()),
                  QStringList({"Cut", "Copy", "Duplicate", "Delete", "|",
                               QString::fromUtf8("Rotate 90\u00b0"), "Flip", "|", "Properties"}));
        menu->close();
    });

    ASSERT_TRUE(solved(w));
    bool inspected = false;
    DialogDriver driver;
    // Registered before the menu is opened, since choosing the entry blocks until the modal dialog
    // is closed.
    driver.dialog([&](QDialog* d) {
        inspected = true;
        expect_tq_dialog(d, &w, project, *w.document->solve_result(), "Condenser");
    });
    context_menu(w, exchanger, [&](QMenu* menu) {
        EXPECT_TRUE(menu->actions().back()->isEnabled());
        choose(menu, tq);
    });
    EXPECT_TRUE(inspected);
    ASSERT_EQ(driver.seen.size(), 1u);
    EXPECT_EQ(driver.seen[0].kind, "dialog");
    // The dialog was a child of the window while open, so an empty list means it was destroyed,
    // not merely hidden.
    EXPECT_TRUE(w.findChildren<TqDiagramDialog*>().isEmpty());
    // The command neither edits nor drops the result.
    EXPECT_TRUE(w.document->solve_result() && w.document->solve_result()->success);
    EXPECT_EQ(exchanger.rotation, 0.0);

    // Without the result (an edit drops it) the entry is disabled again.
    w.document->drop_result();
    context_menu(w, exchanger, [&](QMenu* menu) {
        EXPECT_FALSE(menu->actions().back()->isEnabled());
        menu->close();
    });
}

TEST_F(CoolingWaterCondenser, ResultsDialogOffersEachExchangersTqDiagram) {
    ASSERT_TRUE(solved(w));
    const Project& project = w.document->project();
    const SolveResult& result = *w.document->solve_result();
    ResultsDialog dialog(&w, build_curves(project, result, PlotType::Ts), PlotType::Ts, result,
                         project, project.components);
    ASSERT_NE(dialog.tq_diagram_button, nullptr);
    EXPECT_EQ(dialog.tq_diagram_button->text(), TQ_DIAGRAM_TEXT);
    QMenu* menu = dialog.tq_diagram_button->menu();
    ASSERT_NE(menu, nullptr);
    // Only exchangers are listed: the project's pump has no entry, although all components are
    // passed to the dialog.
    EXPECT_EQ(action_texts(menu->actions()), QStringList({"Condenser"}));
    EXPECT_TRUE(menu->actions()[0]->isEnabled());

    bool inspected = false;
    DialogDriver driver;
    driver.dialog([&](QDialog* d) {
        inspected = true;
        // The parent must be the results dialog from which the diagram was asked for, not the main
        // window.
        expect_tq_dialog(d, &dialog, project, result, "Condenser");
    });
    menu->actions()[0]->trigger();
    EXPECT_TRUE(inspected);

    // Without an exchanger there is no such button.
    const Project rankine = examples::make_rankine_sample();
    const SolveResult rankine_result = solve_project(rankine);
    ASSERT_TRUE(rankine_result.success);
    const ResultsDialog plain(nullptr, build_curves(rankine, rankine_result, PlotType::Ts),
                              PlotType::Ts, rankine_result, rankine, rankine.components);
    EXPECT_EQ(plain.tq_diagram_button, nullptr);
}

TEST_F(CoolingWaterCondenser, OpeningWarnsWithTheReason) {
    const Project& project = w.document->project();
    struct Case {
        const char* name;
        bool solve;
        std::string component_id;
        const char* text;
    };
    // The order matters: a solve stays with the window, so the unsolved case has to come first.
    // The ids are read once, before any solve.
    const Case cases[] = {
        {"not solved", false, named(project, "Condenser").id,
         "Solve the model successfully before opening a diagram."},
        {"another kind", true, named(project, "Pump").id,
         "'Pump' is a Pump: only a Counterflow Heat Exchanger or a Recuperator has a T-Q "
         "diagram."},
        {"gone", true, "cmp_gone", "There is no component named 'cmp_gone' in this project."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.solve) {
            ASSERT_TRUE(solved(w));
        }
        // A new driver for each case starts with nothing seen, so the count of one covers this
        // case's warning alone.
        DialogDriver driver;
        driver.box(QMessageBox::Ok);
        w.results_tab->open_tq_diagram(c.component_id);
        ASSERT_EQ(driver.seen.size(), 1u);
        EXPECT_EQ(driver.seen[0].kind, "warning");
        EXPECT_EQ(driver.seen[0].title, "Diagram unavailable");
        EXPECT_EQ(driver.seen[0].text, c.text);
    }
}

TEST(TqDiagramPicture, TheApplicationDrawsItFromTheCommandLine) {
    QTemporaryDir dir;
    const auto run = [&](const QStringList& args) {
        QProcess process;
        process.start(ORVANE_GUI, args);
        // EXPECT and not ASSERT, because ASSERT returns without a value and this lambda must
        // return one.
        EXPECT_TRUE(process.waitForFinished(60000));
        return std::pair{process.exitCode(), QString::fromUtf8(process.readAllStandardError())};
    };
    // The picture's name is given without a suffix, and the program adds it: "t7" is read back
    // below as t7.png.
    const auto [png_status, png_err] =
        run({"--diagram", "--example", "T7", "TQ", "--component", "Recuperator", "--png",
             dir.filePath("t7"), "--size", "640x480"});
    EXPECT_EQ(png_status, 0) << png_err.toStdString();
    EXPECT_EQ(QImage(dir.filePath("t7.png")).size(), QSize(640, 480));

    const auto [turbine_status, turbine_err] =
        run({"--diagram", "--example", "T7", "TQ", "--component", "Turbine", "--svg",
             dir.filePath("t7")});
    // Status 1 means that the command was understood but the diagram cannot be drawn; status 2,
    // below, means that the command line itself is incomplete.
    EXPECT_EQ(turbine_status, 1);
    EXPECT_TRUE(
        turbine_err.contains("'Turbine' is a Turbine: only a Counterflow Heat Exchanger or a "
                             "Recuperator has a T-Q diagram.\n"))
        << turbine_err.toStdString();
    // Looks for the name with the suffix added, as in the PNG run, so a refused diagram must not
    // leave even an empty file.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("t7.svg")));

    const auto [usage_status, usage_err] =
        run({"--diagram", "--example", "T7", "TQ", "--png", dir.filePath("x.png")});
    EXPECT_EQ(usage_status, 2);
    EXPECT_TRUE(
        usage_err.contains("The T-Q diagram needs --component NAME.\nusage: orvane "
                           "--diagram (FILE | --example ID) Ts|Pv|Ph|Hs"))
        << usage_err.toStdString();
}

}  // namespace
}  // namespace orvane::ui
