// orvane-cli: the headless front end over orvane_core for scripting and batch use.

#include <exception>
#include <iostream>

#include "cli/commands.h"
#include "common/errors.h"
#include "domain/model.h"

using namespace orvane;
using namespace orvane::cli;

namespace {

// Joins the groups in the order written here, which is also the order of the usage text and of the
// search in main.
std::vector<Command> all_commands() {
    std::vector<Command> commands;
    for (auto group : {project_commands, property_commands, solver_commands, analysis_commands,
                       diagram_commands})
        for (const auto& c : group())
            commands.push_back(c);
    return commands;
}

void print_usage(std::ostream& out, const std::vector<Command>& commands) {
    out << "Usage:\n";
    for (const auto& c : commands)
        out << "  " << c.usage << '\n';
}

}  // namespace

// Finds the command by name, runs it and turns whatever it throws into a message on stderr and an
// exit status. Usage that was asked for goes to stdout with EXIT_OK; usage shown because of a
// mistake goes to stderr with EXIT_USAGE.
int main(int argc, char** argv) {
    const std::vector<Command> commands = all_commands();
    if (argc < 2) {
        print_usage(std::cerr, commands);
        return EXIT_USAGE;
    }
    const std::string name = argv[1];
    if (name == "--help" || name == "-h" || name == "help") {
        print_usage(std::cout, commands);
        return EXIT_OK;
    }
    // With no arguments after the name both ends of the range are equal and the list is empty.
    const Args args(argv + 2, argv + argc);
    for (const auto& c : commands) {
        if (name != c.name)
            continue;
        // Each path through the try and its handlers returns, so a later entry of the same name is
        // never run.
        try {
            return c.run(args);
        } catch (const UsageError& e) {
            std::cerr << e.message << "\nUsage: " << c.usage << '\n';
            // A command with more than one form lists the others below the first.
            for (const auto& other : commands)
                if (&other != &c && name == other.name)
                    std::cerr << "       " << other.usage << '\n';
            return EXIT_USAGE;
        } catch (const SchemaVersionError& e) {
            std::cerr << e.what() << '\n';
            return EXIT_REFUSED;
        } catch (const OrvaneError& e) {
            std::cerr << e.what() << '\n';
            // bad_alloc is itself a std::exception, so its handler has to stand before the general
            // one to keep its own message.
            return EXIT_REFUSED;
        } catch (const std::bad_alloc&) {
            std::cerr << "Not enough memory to complete the command.\n";
            return EXIT_REFUSED;
        } catch (const std::exception& e) {
            std::cerr << "The command failed: " << e.what() << '\n';
            return EXIT_REFUSED;
        }
    }
    std::cerr << "Unknown command '" << name << "'.\n";
    print_usage(std::cerr, commands);
    return EXIT_USAGE;
}
