#include "ui/diagram_export.h"

#include <QRegularExpression>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "diagrams/diagrams.h"
#include "diagrams/tq_diagram.h"
#include "domain/examples.h"
#include "domain/model.h"
#include "solver/solve.h"
#include "ui/plot_widget.h"

namespace orvane::ui {
namespace {

int usage(const std::string& problem) {
    std::fprintf(stderr, "%s\n%s\n", problem.c_str(), DIAGRAM_USAGE);
    return 2;
}

}  // namespace

bool wants_diagram_export(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == DIAGRAM_SWITCH)
            return true;
    return false;
}

int run_diagram_export(const QStringList& arguments) {
    std::optional<QString> file, example_id, plot_type_text, out, component;
    QSize size = DEFAULT_DIAGRAM_SIZE;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        const bool has_value = i + 1 < arguments.size();
        if (a == "--png" || a == "--svg") {
            if (!has_value)
                return usage(a.toStdString() + " needs an output file.");
            out = arguments[++i];
            const QString suffix = a.mid(2);
            if (!out->endsWith("." + suffix, Qt::CaseInsensitive))
                *out += "." + suffix;
        } else if (a == "--size") {
            const auto m =
                QRegularExpression("^(\\d+)x(\\d+)$").match(has_value ? arguments[i + 1] : "");
            if (!m.hasMatch())
                return usage("--size needs WIDTHxHEIGHT in pixels.");
            size = QSize(m.captured(1).toInt(), m.captured(2).toInt());
            ++i;
            if (size.width() < 100 || size.height() < 100 || size.width() > 10000 ||
                size.height() > 10000)
                return usage("--size takes 100 to 10000 pixels each way.");
        } else if (a == "--example") {
            if (!has_value)
                return usage("--example needs an example id.");
            example_id = arguments[++i];
        } else if (a == "--component") {
            if (!has_value)
                return usage("--component needs a component name.");
            component = arguments[++i];
        } else if (a.startsWith("-")) {
            return usage("Unknown option '" + a.toStdString() + "'.");
        } else if (!file && !example_id) {
            file = a;
        } else if (!plot_type_text) {
            plot_type_text = a;
        } else {
            return usage("Unexpected argument '" + a.toStdString() + "'.");
        }
    }
    if ((!file && !example_id) || (file && example_id))
        return usage("Name one project file or one --example.");
    const bool tq = plot_type_text && plot_type_text->toStdString() == TQ_PLOT_TYPE_NAME;
    const std::optional<PlotType> type =
        plot_type_text ? parse_plot_type(plot_type_text->toStdString()) : std::nullopt;
    if (!type && !tq)
        return usage("The diagram type is one of Ts, Pv, Ph and Hs.");
    if (tq && !component)
        return usage("The T-Q diagram needs --component NAME.");
    if (!tq && component)
        return usage("--component goes with the T-Q diagram (TQ) only.");
    if (!out)
        return usage("Name the picture with --png OUT or --svg OUT.");

    std::optional<Project> project;
    if (example_id) {
        const auto* spec = examples::find_example(example_id->toStdString());
        if (!spec)
            return usage("There is no example with the id '" + example_id->toStdString() + "'.");
        project = spec->build();
    } else {
        try {
            project = Project::load(file->toStdString());
        } catch (const std::exception& e) {
            std::fprintf(stderr, "Could not open %s: %s\n", qPrintable(*file), e.what());
            return 2;
        }
    }
    const SolveResult result = solve_project(*project);
    if (!result.success) {
        std::fprintf(stderr,
                     "Solve the model successfully before opening a diagram (status: %s).\n",
                     std::string(status_text(result.status)).c_str());
        return 1;
    }
    std::unique_ptr<CleanPlotWidget> plot;
    if (const PlotType* cycle = type ? &*type : nullptr) {
        std::vector<Curve> curves = build_curves(*project, result, *cycle);
        if (curves.empty()) {
            std::fprintf(stderr, "No solved stream path is available for this diagram.\n");
            return 1;
        }
        const AxisDefinition axes = axis_definition(*cycle);
        plot = std::make_unique<CleanPlotWidget>(
            std::move(curves), QString::fromStdString(project->title + " - " + axes.title),
            QString::fromStdString(axes.xlabel), QString::fromStdString(axes.ylabel), axes.log_x,
            axes.log_y);
    } else {
        try {
            plot = std::make_unique<CleanPlotWidget>(
                build_tq_diagram(*project, result, component->toStdString()));
        } catch (const TqDiagramError& e) {
            std::fprintf(stderr, "%s\n", e.what());
            return 1;
        }
    }
    try {
        plot->save_image(*out, size);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Could not save the image: %s\n", e.what());
        return 1;
    }
    return 0;
}

}  // namespace orvane::ui
