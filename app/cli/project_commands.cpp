/*
 * Prints the version, lists the built-in examples, writes one of them out as a project file, and
 * loads a project to save it under another name. Wrong arguments are thrown as UsageError, while
 * file errors leave as exceptions with the failed action added to the text. Both ways of producing
 * a file end in the same save helper, and the caller of the command turns the exceptions into
 * messages and exit statuses.
 */
#include <iostream>

#include "cli/commands.h"
#include "domain/examples.h"
#include "domain/model.h"
#include "version/version.h"

namespace orvane::cli {
namespace {

int run_version(const Args& args) {
    if (!args.empty())
        throw UsageError{"version takes no arguments."};
    std::cout << get_version() << '\n';
    return EXIT_OK;
}

int run_examples(const Args& args) {
    if (!args.empty())
        throw UsageError{"examples takes no arguments."};
    // Examples and samples come out as one tab-separated list, with the id first because that is
    // what the example command takes.
    for (const auto* list : {&examples::EXAMPLES, &examples::SAMPLES})
        for (const auto& e : *list)
            std::cout << e.example_id << '\t' << e.category << '\t' << e.title << '\n';
    return EXIT_OK;
}

void save_or_report(const Project& project, const std::string& out) {
    try {
        project.save(out);
    } catch (const OrvaneError& e) {
        throw FileError(std::string("Could not save project: ") + e.what());
    }
}

Project load_or_report(const std::string& in) {
    try {
        // The version error has to be caught ahead of the general one, or it could be wrapped in
        // the "Could not open" text.
        return Project::load(in);
    } catch (const SchemaVersionError&) {
        throw;  // shown alone, as the window shows it
    } catch (const OrvaneError& e) {
        throw FileError("Could not open " + in + ": " + e.what());
    }
}

int run_example(const Args& args) {
    if (args.size() != 2)
        throw UsageError{"example needs an example id and an output file."};
    // Gives a null pointer for an unknown id, which is tested before the project is built.
    const auto* spec = examples::find_example(args[0]);
    if (!spec)
        throw UsageError{"There is no example with the id '" + args[0] +
                         "'; 'orvane-cli examples' lists them."};
    save_or_report(spec->build(), args[1]);
    return EXIT_OK;
}

int run_convert(const Args& args) {
    if (args.size() != 2)
        throw UsageError{"convert needs an input file and an output file."};
    // Loading comes first, so an unreadable input ends the command before the output file is
    // touched.
    Project project = load_or_report(args[0]);
    save_or_report(project, args[1]);
    return EXIT_OK;
}

}  // namespace

std::vector<Command> project_commands() {
    return {
        {"version", "orvane-cli version", run_version},
        {"examples", "orvane-cli examples", run_examples},
        {"example", "orvane-cli example ID OUT", run_example},
        {"convert", "orvane-cli convert IN OUT", run_convert},
    };
}

}  // namespace orvane::cli
