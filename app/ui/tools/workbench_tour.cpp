// Uses the workbench the way a user does, through mouse clicks and typing on
// the real widgets, and saves pictures on the way:
//   orvane_workbench_tour OUTPUT_FOLDER
// It draws a Rankine cycle from the component library (boiler, turbine,
// condenser, pump), wires it in the connect mode, types the parameters into
// the Properties tab, saves, starts a new project, opens the file again,
// solves and exports the results CSV; then it opens the T2 example and solves
// it. Every message box and file dialog is answered as the user would.
// Pictures: properties_condenser.png and properties_t2_condenser.png (a
// Condenser's editor), results_rankine.png, results_t2.png and results_t2_N.png
// (the Results tab and its other pages). scripts/screenshots runs it under a
// virtual X display:
//   xvfb-run -a -s "-screen 0 1920x1080x24" orvane_workbench_tour OUT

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
#include "ui/scene.h"
#include "ui/tools/tour_driver.h"

using namespace orvane;
using namespace orvane::ui;
using namespace orvane::ui::tour;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const std::optional<QDir> folder = start_tour(app, argc, argv, "orvane_workbench_tour");
    if (!folder)
        return 2;
    const QDir& out = *folder;
    Answers answers;

    MainWindow w;
    w.resize(1600, 960);
    w.show();
    settle();

    std::printf("drawing a Rankine cycle from the library\n");
    for (const char* kind : {"Boiler", "Turbine", "Condenser", "Pump"})
        add_from_library(w, kind);
    // Drag-free layout: a square, boiler top left, clockwise.
    const QPointF centre = w.canvas->view->mapToScene(w.canvas->view->viewport()->rect().center());
    item_named(w, "Boiler")->setPos(centre + QPointF(-160, -110));
    item_named(w, "Turbine")->setPos(centre + QPointF(160, -110));
    item_named(w, "Condenser")->setPos(centre + QPointF(160, 110));
    item_named(w, "Pump")->setPos(centre + QPointF(-160, 110));
    settle();

    std::printf("wiring it in the connect mode\n");
    w.action_connect->trigger();
    const char* order[] = {"Boiler", "Turbine", "Condenser", "Pump", "Boiler"};
    for (int i = 0; i < 4; ++i) {
        click_port(w, item_named(w, order[i]), PortDirection::Out, 0);
        click_port(w, item_named(w, order[i + 1]), PortDirection::In, 0);
        std::printf("  %s\n", qPrintable(w.statusBar()->currentMessage()));
    }
    if (w.document->project().connections.size() != 4)
        fail("the cycle has no four streams");
    w.action_select->trigger();

    std::printf("typing the parameters\n");
    w.tabs->setCurrentWidget(w.properties_tab);
    select_by_click(w, item_named(w, "Boiler"));
    type_field(w, "outlet_mode", "Temperature");
    type_field(w, "T_out_C", "500");
    apply(w);
    select_by_click(w, item_named(w, "Turbine"));
    type_field(w, "P_out_kPa", "10");
    type_field(w, "eta_isentropic", "0.88");
    apply(w);
    select_by_click(w, item_named(w, "Pump"));
    type_field(w, "P_out_kPa", "15_000");
    type_field(w, "eta_isentropic", "0.82");
    apply(w);
    select_by_click(w, item_named(w, "Condenser"));
    type_field(w, "outlet_mode", "Quality");
    type_field(w, "outlet_quality", "0");
    apply(w);
    picture(w, out.filePath("properties_condenser.png"));

    std::printf("saving, starting anew and opening the file again\n");
    w.tabs->setCurrentWidget(w.project_tab);
    w.project_tab->title_edit->setText("My Rankine Cycle");
    QTest::mouseClick(w.project_tab->apply_project_button, Qt::LeftButton);
    const QString file = out.filePath("my_rankine");
    answers.file(file);
    w.action_save->trigger();
    settle();
    std::printf("  %s | %s\n", qPrintable(w.statusBar()->currentMessage()),
                qPrintable(w.windowTitle()));
    w.action_new->trigger();
    answers.file(file + ".orvane");
    w.action_open->trigger();
    settle();
    std::printf("  %s | %s\n", qPrintable(w.statusBar()->currentMessage()),
                qPrintable(w.windowTitle()));

    std::printf("solving and exporting\n");
    w.action_solve->trigger();
    settle();
    std::printf("  %s\n", qPrintable(w.results_tab->results_status_label->text()));
    if (!w.document->solve_result() || !w.document->solve_result()->success)
        fail("the drawn cycle did not solve");
    picture(w, out.filePath("results_rankine.png"));
    answers.file(out.filePath("my_rankine results.csv"));
    QTest::mouseClick(w.results_tab->export_csv_button, Qt::LeftButton);
    settle();
    std::printf("  %s\n", qPrintable(w.statusBar()->currentMessage()));

    std::printf("the T2 example, with the side panel dragged wider\n");
    const examples::ExampleSpec* t2 = examples::find_example("T2");
    w.load_example(t2->build);
    w.splitter->setSizes({220, 800, 580});
    settle();
    w.canvas->fit_view();
    select_by_click(w, item_named(w, "Condenser"));
    w.tabs->setCurrentWidget(w.properties_tab);
    picture(w, out.filePath("properties_t2_condenser.png"));
    w.canvas->scene->clearSelection();
    w.action_solve->trigger();
    settle();
    std::printf("  %s\n", qPrintable(w.results_tab->results_status_label->text()));
    picture(w, out.filePath("results_t2.png"));
    for (int page = 1; page < w.results_tab->results_tabs->count(); ++page) {
        w.results_tab->results_tabs->setCurrentIndex(page);
        picture(w, out.filePath(QString("results_t2_%1.png").arg(page)));
    }
    w.close();
    return 0;
}
