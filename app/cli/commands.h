#pragma once

#include <optional>
#include <string>
#include <vector>

#include "domain/model.h"

namespace orvane::cli {

using Args = std::vector<std::string>;

// Exit statuses of every command.
inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_REFUSED = 1;  // a refused file or a failed run
inline constexpr int EXIT_USAGE = 2;    // bad usage or an unreadable input

// Thrown by a command for bad usage; main prints the text and the usage line.
struct UsageError {
    std::string message;
};

// A subcommand: name, usage line and the function that runs it with the
// arguments that follow the name.
struct Command {
    const char* name;
    const char* usage;
    int (*run)(const Args& args);
};

// Project and example commands: version, examples, example, convert.
std::vector<Command> project_commands();
// Fluid-property commands: fluids, state.
std::vector<Command> property_commands();
// Solver commands: solve.
std::vector<Command> solver_commands();
// Design-aid commands: params, sweep, check.
std::vector<Command> analysis_commands();
// Diagram commands: diagram.
std::vector<Command> diagram_commands();

// The project a command works on: a file, or a worked example by id. An
// unreadable file is reported on stderr and gives nothing; an unknown id is a
// usage error.
std::optional<Project> load_project_or_example(const std::optional<std::string>& file,
                                               const std::optional<std::string>& example_id);

}  // namespace orvane::cli
