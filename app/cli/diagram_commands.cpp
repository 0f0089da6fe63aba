// orvane-cli diagram: solves a project and prints the curve records of one
// cycle diagram, or of one exchanger's T-Q diagram, as JSON, the same records
// the diagram dialogs draw. The CLI
// stays free of Qt: pictures come from the desktop executable
// (`orvane --diagram FILE TYPE --png OUT`).

#include <iostream>
#include <optional>
#include <string>

#include "cli/commands.h"
#include "common/json.h"
#include "diagrams/curve_json.h"
#include "diagrams/diagrams.h"
#include "diagrams/tq_diagram.h"
#include "domain/examples.h"
#include "domain/model.h"
#include "solver/solve.h"

namespace orvane::cli {
namespace {

// Checks the whole command line before loading anything, then solves and prints one JSON document.
// Messages go to stderr, so stdout stays empty unless a diagram was produced.
int run_diagram(const Args& args) {
    std::optional<std::string> file;
    std::optional<std::string> example_id;
    std::optional<PlotType> plot_type;
    bool tq = false;  // an exchanger's T-Q diagram
    std::optional<std::string> component;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--json") {
            continue;  // the only output of this command
        } else if (a == "--component") {
            if (i + 1 >= args.size())
                throw UsageError{"--component needs a component name."};
            component = args[++i];
        } else if (a == "--png" || a == "--svg" || a == "--size") {
            // These options belong to the desktop executable, so they get a pointer to it instead
            // of the general "Unknown option" message.
            throw UsageError{
                "orvane-cli prints curve records only; draw the picture with "
                "'orvane --diagram FILE TYPE " +
                a + " ...'."};
        } else if (a == "--example") {
            if (i + 1 >= args.size())
                throw UsageError{"--example needs an example id."};
            // Covers both a second --example and one that follows a file, so at most one source is
            // ever set.
            if (example_id || file)
                throw UsageError{"diagram takes one project file or one --example."};
            example_id = args[++i];
        } else if (a.size() > 1 && a[0] == '-') {
            throw UsageError{"Unknown option '" + a + "'."};
        } else if ((file || example_id) && !plot_type && !tq) {
            // T-Q is not among the plot types the message below lists, so it is kept in a flag of
            // its own. From here on either tq is set or plot_type holds a value.
            tq = a == TQ_PLOT_TYPE_NAME;
            plot_type = parse_plot_type(a);
            if (!plot_type && !tq)
                throw UsageError{"The diagram type is one of Ts, Pv, Ph and Hs."};
        } else if (!file && !example_id) {
            file = a;
        } else {
            // Reached by a bare word after both the source and the type are known.
            throw UsageError{"Unexpected argument '" + a + "'."};
        }
    }
    if (!file && !example_id)
        throw UsageError{"diagram needs a project file or --example ID."};
    if (!plot_type && !tq)
        throw UsageError{"diagram needs a diagram type: Ts, Pv, Ph or Hs."};
    // The component and the T-Q type require each other. This can be tested only after the loop,
    // because --component may stand before or after the type.
    if (tq && !component)
        throw UsageError{"The T-Q diagram needs --component NAME."};
    if (!tq && component)
        throw UsageError{"--component goes with the T-Q diagram (TQ) only."};

    const std::optional<Project> project = load_project_or_example(file, example_id);
    // The loader has already reported the unreadable file, so only the status is left to return.
    if (!project)
        return EXIT_USAGE;

    const SolveResult result = solve_project(*project);
    // Both kinds of diagram are drawn from the solved states, so an unsuccessful solve ends the
    // command here with its status in words.
    if (!result.success) {
        std::cerr << "Solve the model successfully before opening a diagram (status: "
                  << status_text(result.status) << ").\n";
        return EXIT_REFUSED;
    }
    if (tq) {
        // The component name is first looked at here, against the solved project, so a T-Q failure
        // counts as a refused run and not as bad usage.
        try {
            const TqDiagram diagram = build_tq_diagram(*project, result, *component);
            std::cout << write_json(tq_diagram_to_json(diagram)) << '\n';
        } catch (const TqDiagramError& e) {
            std::cerr << e.what() << '\n';
            return EXIT_REFUSED;
        }
        return EXIT_OK;
    }
    // plot_type is certain to hold a value: the checks above require a type, and the T-Q case has
    // returned.
    const std::vector<Curve> curves = build_curves(*project, result, *plot_type);
    if (curves.empty()) {
        std::cerr << "No solved stream path is available for this diagram.\n";
        return EXIT_REFUSED;
    }
    const std::string title = project->title + " - " + axis_definition(*plot_type).title;
    std::cout << write_json(diagram_to_json(*plot_type, title, curves)) << '\n';
    return EXIT_OK;
}

}  // namespace

// Two entries share one name and one function so that the usage text shows both forms. main runs
// the first match, and run_diagram itself tells the forms apart.
std::vector<Command> diagram_commands() {
    return {
        {"diagram", "orvane-cli diagram (FILE | --example ID) Ts|Pv|Ph|Hs [--json]", run_diagram},
        {"diagram", "orvane-cli diagram (FILE | --example ID) TQ --component NAME [--json]",
         run_diagram},
    };
}

}  // namespace orvane::cli
