/*
 * Turns command-line arguments into a saved diagram picture and returns a process exit code.
 * Arguments are parsed and cross-checked first, then the project is loaded or built from an
 * example, solved, plotted and written, and the first step that fails ends the run with a message
 * on stderr. Code 2 means the arguments or the project could not be used, 1 that solving, plotting
 * or saving failed, and 0 that the picture was saved.
 */
#include "ui/diagram_export.h"

#include <QRegularExpression>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "common/atomic_file.h"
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

// The length test must come first, because the iterator arithmetic would otherwise step before the
// start of a short text. The casts keep bytes above 127 from reaching std::tolower as negative
// values, for which it is undefined.
bool ends_with_ignoring_case(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           std::equal(end.begin(), end.end(), text.end() - static_cast<std::ptrdiff_t>(end.size()),
                      [](char a, char b) {
                          return std::tolower(static_cast<unsigned char>(a)) ==
                                 std::tolower(static_cast<unsigned char>(b));
                      });
}

}  // namespace

// Starts at 1 to skip the program name; the switch may stand at any later position but must match
// exactly.
bool wants_diagram_export(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == DIAGRAM_SWITCH)
            return true;
    return false;
}

int run_diagram_export(const std::vector<std::string>& arguments) {
    // Arguments stay as the system's bytes, so that names which are not UTF-8
    // reach the file system unchanged.
    std::optional<std::string> file, example_id, plot_type_text, out, component;
    QSize size = DEFAULT_DIAGRAM_SIZE;
    // An option that takes a value advances i itself, so the value is not read again as an
    // argument of its own.
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        const bool has_value = i + 1 < arguments.size();
        if (a == "--png" || a == "--svg") {
            if (!has_value)
                return usage(a + " needs an output file.");
            // --png and --svg share one output, so the last one given wins.
            out = arguments[++i];
            // A device or a folder keeps its name and is refused by the write.
            const std::string suffix = a == "--png" ? ".png" : ".svg";
            // With --png, "plot" becomes "plot.png" and "plot.svg" becomes "plot.svg.png", while
            // "plot.PNG" stays as it is.
            if (!ends_with_ignoring_case(*out, suffix) && !names_special_file(*out))
                *out += suffix;
        } else if (a == "--size") {
            // A missing value is matched as an empty string, which fails the pattern and gives the
            // same message as a malformed one.
            const auto m = QRegularExpression("^(\\d+)x(\\d+)$")
                               .match(has_value ? QString::fromStdString(arguments[i + 1]) : "");
            if (!m.hasMatch())
                return usage("--size needs WIDTHxHEIGHT in pixels.");
            // toInt() gives 0 for digits that overflow an int, so the range test below refuses
            // those too.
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
        } else if (a.starts_with("-")) {
            return usage("Unknown option '" + a + "'.");
        } else if (!file && !example_id) {
            // Position decides the meaning: the first plain argument is the file unless --example
            // came before it. "--example ID Ts" reads Ts as the diagram type, whereas "Ts
            // --example ID" reads it as a file and is refused below for naming two sources.
            file = a;
        } else if (!plot_type_text) {
            plot_type_text = a;
        } else {
            return usage("Unexpected argument '" + a + "'.");
        }
    }
    if ((!file && !example_id) || (file && example_id))
        return usage("Name one project file or one --example.");
    const bool tq = plot_type_text && *plot_type_text == TQ_PLOT_TYPE_NAME;
    // The T-Q diagram is recognised by its own name, apart from PlotType; a missing type leaves
    // both type and tq unset and is refused here.
    const std::optional<PlotType> type =
        plot_type_text ? parse_plot_type(*plot_type_text) : std::nullopt;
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
        const auto* spec = examples::find_example(*example_id);
        if (!spec)
            return usage("There is no example with the id '" + *example_id + "'.");
        project = spec->build();
    } else {
        try {
            project = Project::load(std::filesystem::path(*file));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "Could not open %s: %s\n", file->c_str(), e.what());
            return 2;
        }
    }
    // Solving comes before any plotting because both diagram builders take the result.
    const SolveResult result = solve_project(*project);
    if (!result.success) {
        std::fprintf(stderr,
                     "Solve the model successfully before opening a diagram (status: %s).\n",
                     std::string(status_text(result.status)).c_str());
        return 1;
    }
    std::unique_ptr<CleanPlotWidget> plot;
    // The pointer is null only for the T-Q diagram, since the checks above let no other request
    // through without a type. In that case component is known to be set, so the else branch may
    // dereference it.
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
            // A TqDiagramError carries its own explanation, which is printed unchanged.
            plot =
                std::make_unique<CleanPlotWidget>(build_tq_diagram(*project, result, *component));
        } catch (const TqDiagramError& e) {
            std::fprintf(stderr, "%s\n", e.what());
            return 1;
        }
    }
    try {
        plot->save_image_to(std::filesystem::path(*out), size);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Could not save the image: %s\n", e.what());
        return 1;
    }
    return 0;
}

}  // namespace orvane::ui
