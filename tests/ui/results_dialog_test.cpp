// The diagram dialog and the window's commands that open it: the four diagram
// actions, the Results tab's button and the two warnings.
#include "ui/results_dialog.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QColor>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <functional>

#include "diagrams/diagrams.h"
#include "diagrams/isolines.h"
#include "diagrams/plot_geometry.h"
#include "dialog_driver.h"
#include "domain/examples.h"
#include "fixtures.h"
#include "solver/solver.h"
#include "ui/main_window.h"
#include "ui/plot_widget.h"
#include "ui/results_view.h"

namespace orvane::ui {
namespace {

using testing::DialogDriver;
using testing::q;
using testing::solved;
using testing::tab_texts;

// A window over the Rankine sample, solved through its Solve action.
struct SolvedRankine : ::testing::Test {
    // Each test gets its own window, since googletest builds a new fixture object per test. The
    // fatal assertion in SetUp keeps a test body from running when the solve fails, so the bodies
    // may dereference the held result without checking it first.
    MainWindow w{examples::make_rankine_sample()};
    void SetUp() override { ASSERT_TRUE(solved(w)); }
};

// One way to open a diagram, paired with what the dialog must then show. The opener takes the
// window as an argument because the table is built apart from any particular trigger, so a new
// command needs only a new row.
struct Opening {
    const char* name;
    std::function<void(MainWindow&)> open;
    PlotType plot_type;
    const char* diagram_title;
    const char* xlabel;
    const char* ylabel;
    bool log_x;
    bool log_y;
};

TEST_F(SolvedRankine, EachCommandOpensItsDiagramBesideTheResultsModally) {
    // Five rows cover four plot types: the Results tab's button expects exactly what the P-h
    // action gives. Pressure axes are logarithmic in both rows' kinds, P-v and P-h, while specific
    // volume is the only logarithmic x axis.
    const Opening openings[] = {
        {"T-s action", [](MainWindow& m) { m.action_diagram_ts->trigger(); }, PlotType::Ts,
         "T-s Diagram", "Entropy, s [kJ/(kg-K)]", "Temperature, T [deg C]", false, false},
        {"P-v action", [](MainWindow& m) { m.action_diagram_pv->trigger(); }, PlotType::Pv,
         "P-v Diagram", "Specific volume, v [m^3/kg]", "Pressure, P [kPa]", true, true},
        {"P-h action", [](MainWindow& m) { m.action_diagram_ph->trigger(); }, PlotType::Ph,
         "P-h Diagram", "Enthalpy, h [kJ/kg]", "Pressure, P [kPa]", false, true},
        {"h-s action", [](MainWindow& m) { m.action_diagram_hs->trigger(); }, PlotType::Hs,
         "h-s (Mollier) Diagram", "Entropy, s [kJ/(kg-K)]", "Enthalpy, h [kJ/kg]", false, false},
        {"results button", [](MainWindow& m) { m.results_tab->open_results_button->click(); },
         PlotType::Ph, "P-h Diagram", "Enthalpy, h [kJ/kg]", "Pressure, P [kPa]", false, true},
    };
    for (const Opening& o : openings) {
        SCOPED_TRACE(o.name);
        const QString title = q(w.document->project().title) + " - " + o.diagram_title;
        // The reference curves come from the same project and held result that the window uses, so
        // the comparison checks what the command passed on, not the thermodynamics.
        const std::vector<Curve> expected =
            build_curves(w.document->project(), *w.document->solve_result(), o.plot_type);
        // A fatal assertion inside the lambda leaves only the lambda, and a handler that never ran
        // would check nothing. The flag is set first, so it records that a dialog arrived even if
        // a later check in the handler fails.
        bool inspected = false;
        DialogDriver driver;
        // The handler has to be in place before the command runs, because a modal dialog holds up
        // its caller until it closes. The lambda captures by reference, which works because the
        // title, the curves and the row all outlive the call to open.
        driver.dialog([&](QDialog* d) {
            inspected = true;
            auto* dialog = qobject_cast<ResultsDialog*>(d);
            ASSERT_NE(dialog, nullptr);
            EXPECT_TRUE(dialog->isModal());
            EXPECT_EQ(dialog->parentWidget(), &w);
            EXPECT_EQ(dialog->windowTitle(), title);
            const CleanPlotWidget* plot = dialog->plot;
            EXPECT_EQ(plot->title, title);
            EXPECT_EQ(plot->xlabel, o.xlabel);
            EXPECT_EQ(plot->ylabel, o.ylabel);
            EXPECT_EQ(plot->log_x, o.log_x);
            EXPECT_EQ(plot->log_y, o.log_y);
            // The sizes must match before the loop, which indexes both vectors with one counter; a
            // shorter plot vector would be read past its end.
            ASSERT_EQ(plot->curves.size(), expected.size());
            for (size_t i = 0; i < expected.size(); ++i) {
                EXPECT_EQ(plot->curves[i].name, expected[i].name);
                EXPECT_EQ(plot->curves[i].cycle, expected[i].cycle);
                EXPECT_EQ(plot->curves[i].labels, expected[i].labels);
                EXPECT_EQ(plot->curves[i].closed, expected[i].closed);
            }
            EXPECT_EQ(tab_texts(dialog->tabs),
                      QStringList({"States", "Components", "Summary", "Exergy"}));
        });
        o.open(w);
        EXPECT_TRUE(inspected);
        ASSERT_EQ(driver.seen.size(), 1u);
        EXPECT_EQ(driver.seen[0].kind, "dialog");
        // Run modally and gone once closed; the held result stays.
        EXPECT_TRUE(w.findChildren<ResultsDialog*>().isEmpty());
        // The next row dereferences this same result without solving again, so closing a diagram
        // must leave it held.
        EXPECT_TRUE(w.document->solve_result() && w.document->solve_result()->success);
    }
}

// Nothing to draw: a warning instead of a dialog.
TEST(OpenDiagram, WarnsWhenThereIsNothingToDraw) {
    SolveResult failed;
    failed.status = SolveStatus::Underconstrained;
    // Marked successful but given no states, this result gets past the demand for a successful
    // solve and reaches the second warning.
    SolveResult without_states;
    without_states.success = true;
    without_states.status = SolveStatus::FullyConstrained;
    const struct {
        const char* name;
        std::optional<SolveResult> held;
        const char* text;
    } cases[] = {
        {"no result", std::nullopt, "Solve the model successfully before opening a diagram."},
        {"failed result", failed, "Solve the model successfully before opening a diagram."},
        {"no solved state", without_states, "No solved stream path is available for this diagram."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new window for each case keeps one case's held result from reaching the next; the
        // first case relies on it to start with no result.
        MainWindow w(examples::make_rankine_sample());
        if (c.held)
            w.document->hold_result(*c.held);
        DialogDriver driver;
        // The answer is queued before the diagram is asked for, since the warning box would
        // otherwise wait for a click.
        driver.box(QMessageBox::Ok);
        w.results_tab->open_diagram(PlotType::Ts);
        ASSERT_EQ(driver.seen.size(), 1u);
        EXPECT_EQ(driver.seen[0].kind, "warning");
        EXPECT_EQ(driver.seen[0].title, "Diagram unavailable");
        EXPECT_EQ(driver.seen[0].text, c.text);
        EXPECT_TRUE(w.findChildren<ResultsDialog*>().isEmpty());
    }
}

// The dialog is built directly, without a parent or a main window, so its layout and style are
// checked apart from the commands that open it.
TEST(ResultsDialog, PlotLeftResultPagesRightInTheirStyle) {
    const Project project = examples::make_rankine_sample();
    const SolveResult result = NetworkSolver(project).solve();
    ASSERT_TRUE(result.success);
    ResultsDialog dialog(nullptr, build_curves(project, result, PlotType::Ts), PlotType::Ts, result,
                         project, project.components);
    EXPECT_EQ(dialog.size(), QSize(1340, 800));

    ASSERT_EQ(dialog.splitter->orientation(), Qt::Horizontal);
    ASSERT_EQ(dialog.splitter->count(), 2);
    EXPECT_EQ(dialog.splitter->widget(0), dialog.plot);
    EXPECT_EQ(dialog.splitter->widget(1), dialog.tabs);
    // Stretch factors share out the width: an exact 3:2 split of 1340 would give 804 to the plot
    // and 536 to the pages, which is above the pages' minimum of 455.
    EXPECT_EQ(dialog.plot->sizePolicy().horizontalStretch(), 3);
    EXPECT_EQ(dialog.tabs->sizePolicy().horizontalStretch(), 2);
    EXPECT_EQ(dialog.tabs->minimumWidth(), 455);

    // The same pages as the Results tab, over the given result.
    auto* states = qobject_cast<QTableWidget*>(dialog.tabs->widget(0));
    auto* components = qobject_cast<QTableWidget*>(dialog.tabs->widget(1));
    ASSERT_TRUE(states && components);
    EXPECT_EQ(states->rowCount(), static_cast<int>(result.states.size()));
    // Row 0 is compared with the first entry of the result's own states, so the table must keep
    // that order.
    EXPECT_EQ(states->item(0, 0)->text(), q(result.states.begin()->second.name));
    EXPECT_EQ(components->rowCount(), static_cast<int>(result.components.size()));

    // Under the plot and the pages: which property model produced the numbers.
    ASSERT_NE(dialog.property_model, nullptr);
    EXPECT_EQ(dialog.property_model->text(), property_model_text(result));
    EXPECT_TRUE(dialog.property_model->text().startsWith(
        "Property model: " + q(result.backend_name) + "\n"));
    // The index is -1 for a widget that the layout doesn't hold directly, so these two checks
    // cover both membership and order.
    EXPECT_EQ(dialog.layout()->indexOf(dialog.property_model), 1);
    EXPECT_EQ(dialog.layout()->indexOf(dialog.splitter), 0);

    const QStringList rules = dialog.styleSheet().split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(rules.size(), 8);
    EXPECT_EQ(rules[0], "QDialog { background: #f4f6f8; }");
    EXPECT_EQ(rules[7], "QLabel#metric { font-size: 15px; font-weight: 600; color: #123f62; }");

    // Laid out at its size: the plot takes the larger share, the pages keep
    // their minimum, and the summary values take the metric style.
    dialog.show();
    // The splitter's sizes are read after show, once the layout has been applied.
    const QList<int> sizes = dialog.splitter->sizes();
    EXPECT_GT(sizes[0], sizes[1]);
    EXPECT_GE(sizes[1], 455);
    EXPECT_GE(sizes[0], dialog.plot->minimumWidth());
    const QList<QLabel*> metrics = dialog.tabs->widget(2)->findChildren<QLabel*>("metric");
    // Without this check, a renamed label would leave the loop below with nothing to test and the
    // test would still pass.
    ASSERT_FALSE(metrics.isEmpty());
    for (QLabel* label : metrics) {
        // Style sheet fonts and colours arrive when a widget is polished, normally on its first
        // show. Labels on a tab page that hasn't been shown may still lack them, so polishing is
        // forced before reading.
        label->ensurePolished();
        EXPECT_EQ(label->font().pixelSize(), 15);
        EXPECT_EQ(label->palette().color(label->foregroundRole()), QColor("#123f62"));
    }
    dialog.close();
}

TEST(ResultsDialog, ChartLinesAreDrawnOnRequestWithoutMovingTheFrame) {
    // The Rankine sample on the built-in water model, which has a dome.
    const Project project = examples::make_rankine_sample();
    const SolveResult result = solve_project(project);
    ASSERT_TRUE(result.success);
    for (const PlotType type : {PlotType::Ts, PlotType::Ph}) {
        ResultsDialog dialog(nullptr, build_curves(project, result, type), type, result, project,
                             project.components);
        EXPECT_EQ(dialog.constant_lines_box->text(),
                  type == PlotType::Ph ? "Isotherms" : "Isobars");
        EXPECT_EQ(dialog.quality_lines_box->text(), "Quality lines");
        EXPECT_FALSE(dialog.constant_lines_box->isChecked());
        EXPECT_TRUE(dialog.plot->isolines.empty());
        // This image is the reference for the whole round trip: it must differ once lines are on
        // and match exactly once they are off. All renders use one explicit size, because images
        // of different sizes never compare equal.
        const QImage plain = dialog.plot->render_image(QSize(760, 620));

        dialog.constant_lines_box->setChecked(true);
        ASSERT_FALSE(dialog.plot->isolines.empty());
        for (const Isoline& line : dialog.plot->isolines)
            EXPECT_EQ(line.kind,
                      type == PlotType::Ph ? IsolineKind::Temperature : IsolineKind::Pressure);
        dialog.quality_lines_box->setChecked(true);
        std::size_t qualities = 0;
        // The constant lines are still switched on and share this vector, so quality lines are
        // counted by kind instead of by the vector's size.
        for (const Isoline& line : dialog.plot->isolines)
            qualities += line.kind == IsolineKind::Quality ? 1 : 0;
        EXPECT_EQ(qualities, 9u);
        // The lines show, the frame stays the cycle's.
        EXPECT_NE(dialog.plot->render_image(QSize(760, 620)), plain);
        const AxisDefinition axes = axis_definition(type);
        // Only the top of the vertical range is compared. Had the added lines been counted among
        // the curves, a line rising above the cycle could have raised it.
        EXPECT_EQ(plot_ranges(dialog.plot->curves, axes.log_x, axes.log_y)->ymax,
                  plot_ranges(build_curves(project, result, type), axes.log_x, axes.log_y)->ymax);

        dialog.constant_lines_box->setChecked(false);
        dialog.quality_lines_box->setChecked(false);
        EXPECT_TRUE(dialog.plot->isolines.empty());
        EXPECT_EQ(dialog.plot->render_image(QSize(760, 620)), plain);

        // A Close button ends the dialog.
        ASSERT_TRUE(dialog.close_button);
        EXPECT_EQ(dialog.close_button->text(), "Close");
        // The dialog is shown first so that being hidden afterwards proves the click closed it.
        // Using show instead of exec lets the test go on to click the button itself, and Accepted
        // differs from the result a new dialog starts with.
        dialog.show();
        dialog.close_button->click();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_FALSE(dialog.isVisible());
    }
}

}  // namespace
}  // namespace orvane::ui
