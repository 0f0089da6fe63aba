// The README's first-cycle tutorial, taken by using the workbench as a new
// user would, through clicks and typing on the real widgets:
//   orvane_tutorial_tour OUTPUT_FOLDER
// From an empty window it sets the loop fluid to Air, places an open Brayton
// cycle from the component library (intake, compressor, combustor, turbine,
// exhaust), wires it in the connect mode, types the parameters, solves and
// opens the T-s diagram, saving one picture per step (tutorial_1_empty.png to
// tutorial_7_ts_diagram.png). scripts/screenshots runs it under a virtual X
// display:
//   xvfb-run -a -s "-screen 0 1920x1080x24" orvane_tutorial_tour OUT

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <cstdio>
#include <deque>
#include <functional>

#include "domain/examples.h"
#include "ui/component_library.h"
#include "ui/graphics_items.h"
#include "ui/main_window.h"
#include "ui/project_tab.h"
#include "ui/results_dialog.h"
#include "ui/scene.h"
#include "ui/tools/tour_driver.h"

using namespace orvane;
using namespace orvane::ui;
using namespace orvane::ui::tour;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const std::optional<QDir> folder = start_tour(app, argc, argv, "orvane_tutorial_tour");
    if (!folder)
        return 2;
    const QDir& out = *folder;
    Answers answers;

    MainWindow w;
    w.show();
    settle();
    w._mark_clean();
    picture(w, out.filePath("tutorial_1_empty.png"));

    std::printf("the loop carries air\n");
    w.tabs->setCurrentWidget(w.project_tab);
    w.project_tab->title_edit->selectAll();
    QTest::keyClicks(w.project_tab->title_edit, "My Air Brayton");
    w.project_tab->fluid_combo->setCurrentIndex(w.project_tab->fluid_combo->findText("Air"));
    w.project_tab->mass_flow_edit->selectAll();
    QTest::keyClicks(w.project_tab->mass_flow_edit, "10");
    QTest::mouseClick(w.project_tab->apply_project_button, Qt::LeftButton);
    settle();
    picture(w, out.filePath("tutorial_2_air_loop.png"));

    std::printf("placing the components from the library\n");
    const char* kinds[] = {"Source", "Compressor", "Heater", "Turbine", "Sink"};
    for (const char* kind : kinds)
        add_from_library(w, kind);
    // In a row from left to right, as a user drags them.
    const QPointF centre = w.canvas->view->mapToScene(w.canvas->view->viewport()->rect().center());
    // Each lands on a free spot near the centre; a body is never dropped onto
    // another one, so the row is laid out below them first.
    for (const double y : {600.0, 0.0})
        for (int i = 0; i < 5; ++i)
            item_named(w, kinds[i])->setPos(centre + QPointF(-460 + 230 * i, y));
    // The row is wider than the canvas: Fit View brings all of it in.
    w.action_fit_view->trigger();
    settle();
    picture(w, out.filePath("tutorial_3_components.png"));

    std::printf("wiring them in the connect mode\n");
    w.action_connect->trigger();
    for (int i = 0; i < 4; ++i) {
        click_port(w, item_named(w, kinds[i]), PortDirection::Out, 0);
        click_port(w, item_named(w, kinds[i + 1]), PortDirection::In, 0);
        std::printf("  %s\n", qPrintable(w.statusBar()->currentMessage()));
    }
    if (w.document->project().connections.size() != 4)
        fail("the cycle has no four streams");
    w.action_select->trigger();
    settle();
    picture(w, out.filePath("tutorial_4_wired.png"));

    std::printf("typing the parameters\n");
    w.tabs->setCurrentWidget(w.properties_tab);
    select_by_click(w, item_named(w, "Source"));
    type_field(w, "P_out_kPa", "100");
    type_field(w, "T_out_C", "20");
    type_field(w, "mass_flow_kg_s", "10");
    apply(w);
    select_by_click(w, item_named(w, "Compressor"));
    type_field(w, "P_out_kPa", "1000");
    type_field(w, "eta_isentropic", "0.85");
    apply(w);
    select_by_click(w, item_named(w, "Heater"));
    type_field(w, "outlet_mode", "Temperature");
    type_field(w, "T_out_C", "1100");
    type_field(w, "pressure_drop_kPa", "20");
    apply(w);
    select_by_click(w, item_named(w, "Turbine"));
    type_field(w, "P_out_kPa", "102");
    type_field(w, "eta_isentropic", "0.88");
    apply(w);
    picture(w, out.filePath("tutorial_5_turbine_properties.png"));

    std::printf("solving\n");
    w.canvas->scene->clearSelection();
    w.action_solve->trigger();
    settle();
    std::printf("  %s\n", qPrintable(w.results_tab->results_status_label->text()));
    if (!w.document->solve_result() || !w.document->solve_result()->success)
        fail("the drawn cycle did not solve");
    picture(w, out.filePath("tutorial_6_solved.png"));

    std::printf("the T-s diagram\n");
    answers.picture(out.filePath("tutorial_7_ts_diagram.png"));
    w.action_diagram_ts->trigger();
    settle();
    w._mark_clean();
    w.close();
    return 0;
}
