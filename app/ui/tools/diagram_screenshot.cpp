// Solves a worked example or sample and saves a picture of one of its cycle
// diagrams, or of an exchanger's T-Q diagram:
//   orvane_diagram_screenshot [--dialog] EXAMPLE_ID PLOT_TYPE OUTPUT.png [WIDTH HEIGHT]
//   orvane_diagram_screenshot [--dialog] --component NAME EXAMPLE_ID OUTPUT.png [WIDTH HEIGHT]
//   orvane_diagram_screenshot --exergy|--exergy-table EXAMPLE_ID OUTPUT.png [WIDTH HEIGHT]
// PLOT_TYPE is Ts, Pv, Ph or Hs; any other text draws the P-h diagram.
// --exergy draws the chart of where the exergy goes (900 × 560 unless given),
// --exergy-table the Results' exergy page (900 × 380 unless given).
// Without --dialog the picture is the plot alone (860 × 720 unless given);
// with it, the whole diagram dialog with the result pages beside the plot, or
// the T-Q diagram's own window (1340 × 800 or 900 × 800 unless given). Runs on
// any Qt platform (offscreen too).

#include <QApplication>
#include <QCheckBox>
#include <QPixmap>
#include <QStringList>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "analysis/exergy.h"
#include "diagrams/diagrams.h"
#include "diagrams/isolines.h"
#include "diagrams/tq_diagram.h"
#include "domain/examples.h"
#include "solver/solve.h"
#include "ui/app_identity.h"
#include "ui/exergy_chart.h"
#include "ui/plot_widget.h"
#include "ui/results_dialog.h"
#include "ui/results_view.h"
#include "ui/tq_diagram_dialog.h"

namespace {

int save_picture(QWidget& widget, QSize size, const QString& output) {
    widget.resize(size);
    widget.show();
    // Let the pending layout and resize events settle, as before a first paint on screen.
    QApplication::processEvents();
    if (!widget.grab().save(output)) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(output));
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    orvane::ui::configure_app_identity(app);
    app.setStyleSheet(orvane::ui::APP_STYLESHEET);
    QStringList args = QApplication::arguments().mid(1);
    const bool whole_dialog = args.removeAll("--dialog") > 0;
    const bool exergy_chart = args.removeAll("--exergy") > 0;
    const bool exergy_table = args.removeAll("--exergy-table") > 0;
    // The chart's background lines: constant pressure (temperature on P-h) and quality.
    const bool chart_lines = args.removeAll("--chart-lines") > 0;
    std::optional<std::string> component;
    if (const qsizetype at = args.indexOf("--component"); at >= 0 && at + 1 < args.size()) {
        component = args[at + 1].toStdString();
        args.remove(at, 2);
    }
    const qsizetype plain = component || exergy_chart || exergy_table ? 2 : 3;  // without a size
    if (args.size() != plain && args.size() != plain + 2) {
        std::fprintf(stderr,
                     "usage: orvane_diagram_screenshot [--dialog] [--chart-lines] EXAMPLE_ID "
                     "PLOT_TYPE OUTPUT.png "
                     "[WIDTH HEIGHT]\n"
                     "       orvane_diagram_screenshot [--dialog] --component NAME EXAMPLE_ID "
                     "OUTPUT.png [WIDTH HEIGHT]\n");
        return 2;
    }
    const std::string example_id = args[0].toStdString();
    const auto* example = orvane::examples::find_example(example_id);
    if (!example) {
        std::fprintf(stderr, "no example with the id %s\n", example_id.c_str());
        return 2;
    }
    const orvane::Project project = example->build();
    const orvane::SolveResult result = orvane::solve_project(project);
    if (!result.success) {
        std::fprintf(stderr, "%s did not solve: %s\n", example_id.c_str(),
                     std::string(status_text(result.status)).c_str());
        return 1;
    }
    const QString output = args[plain - 1];
    if (exergy_chart || exergy_table) {
        QSize size = exergy_chart ? QSize(900, 560) : QSize(900, 380);
        if (args.size() == plain + 2)
            size = QSize(args[plain].toInt(), args[plain + 1].toInt());
        const orvane::ExergyAnalysis exergy = orvane::analyse_exergy(project, result);
        if (exergy_chart) {
            const orvane::ui::ExergyChartWidget chart(exergy,
                                                      QString::fromStdString(project.title));
            if (!chart.render_image(size).save(output)) {
                std::fprintf(stderr, "could not write %s\n", qPrintable(output));
                return 1;
            }
            return 0;
        }
        std::unique_ptr<QWidget> page(orvane::ui::build_exergy_widget(exergy));
        page->setStyleSheet(orvane::ui::RESULTS_DIALOG_STYLESHEET);
        page->setAutoFillBackground(true);
        return save_picture(*page, size, output);
    }
    if (component) {
        std::unique_ptr<QWidget> widget;
        QSize size = whole_dialog ? QSize(900, 800) : QSize(860, 720);
        if (args.size() == plain + 2)
            size = QSize(args[plain].toInt(), args[plain + 1].toInt());
        try {
            const orvane::TqDiagram diagram = orvane::build_tq_diagram(project, result, *component);
            if (whole_dialog)
                widget = std::make_unique<orvane::ui::TqDiagramDialog>(nullptr, diagram);
            else
                widget = std::make_unique<orvane::ui::CleanPlotWidget>(diagram);
        } catch (const orvane::TqDiagramError& e) {
            std::fprintf(stderr, "%s\n", e.what());
            return 1;
        }
        return save_picture(*widget, size, output);
    }

    // The tool has always drawn P-h for a type it does not know; scripts may rely on it.
    const orvane::PlotType plot_type =
        orvane::parse_plot_type(args[1].toStdString()).value_or(orvane::PlotType::Ph);
    std::vector<orvane::Curve> curves = orvane::build_curves(project, result, plot_type);

    std::unique_ptr<QWidget> widget;
    QSize size = whole_dialog ? QSize(1340, 800) : QSize(860, 720);
    if (args.size() == 5)
        size = QSize(args[3].toInt(), args[4].toInt());
    if (whole_dialog) {
        auto dialog = std::make_unique<orvane::ui::ResultsDialog>(
            nullptr, std::move(curves), plot_type, result, project, project.components);
        dialog->constant_lines_box->setChecked(chart_lines);
        dialog->quality_lines_box->setChecked(chart_lines);
        widget = std::move(dialog);
    } else {
        const orvane::AxisDefinition axes = orvane::axis_definition(plot_type);
        auto plot = std::make_unique<orvane::ui::CleanPlotWidget>(
            std::move(curves), QString::fromStdString(project.title + " - " + axes.title),
            QString::fromStdString(axes.xlabel), QString::fromStdString(axes.ylabel), axes.log_x,
            axes.log_y);
        if (chart_lines)
            plot->isolines = orvane::build_isolines(project, result, plot_type, true, true);
        widget = std::move(plot);
    }
    return save_picture(*widget, size, output);
}
