// Solves a worked example or sample and saves a picture of one of its cycle
// diagrams:
//   orvane_diagram_screenshot EXAMPLE_ID PLOT_TYPE OUTPUT.png [WIDTH HEIGHT]
// PLOT_TYPE is Ts, Pv, Ph or Hs. Runs on any Qt platform (offscreen too).

#include <QApplication>
#include <QPixmap>
#include <cstdio>
#include <cstdlib>

#include "diagrams/diagrams.h"
#include "domain/examples.h"
#include "solver/solver.h"
#include "ui/app.h"
#include "ui/plot_widget.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    orvane::ui::configure_app_identity(app);
    app.setStyleSheet(orvane::ui::APP_STYLESHEET);
    if (argc != 4 && argc != 6) {
        std::fprintf(stderr,
                     "usage: orvane_diagram_screenshot EXAMPLE_ID PLOT_TYPE OUTPUT.png "
                     "[WIDTH HEIGHT]\n");
        return 2;
    }
    const auto* example = orvane::examples::find_example(argv[1]);
    if (!example) {
        std::fprintf(stderr, "no example with the id %s\n", argv[1]);
        return 2;
    }
    const orvane::Project project = example->build();
    const orvane::SolveResult result = orvane::NetworkSolver(project).solve();
    if (!result.success) {
        std::fprintf(stderr, "%s did not solve: %s\n", argv[1], result.status.c_str());
        return 1;
    }
    const std::string plot_type = argv[2];
    const orvane::AxisDefinition axes = orvane::axis_definition(plot_type);
    orvane::ui::CleanPlotWidget plot(orvane::build_curves(project, result, plot_type),
                                     QString::fromStdString(project.title + " - " + axes.title),
                                     QString::fromStdString(axes.xlabel),
                                     QString::fromStdString(axes.ylabel), axes.log_x, axes.log_y);
    plot.resize(argc == 6 ? std::atoi(argv[4]) : 860, argc == 6 ? std::atoi(argv[5]) : 720);
    if (!plot.grab().save(QString::fromLocal8Bit(argv[3]))) {
        std::fprintf(stderr, "could not write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
