#pragma once

// What a caller of the solver needs: solve a project and read the result. The
// workbench, the sweeps and the command line all solve through solve_project.

#include <functional>
#include <memory>
#include <string_view>

#include "solver/results.h"
#include "solver/stream_constraints.h"

namespace orvane {

class Project;
class FluidBackend;

// Builds a property backend for a fluid name; get_backend unless a test
// supplies its own models.
using BackendFactory = std::function<std::unique_ptr<FluidBackend>(std::string_view fluid)>;

// Solves every loop of the project. An error escaping the set-up or the solve
// becomes a "Solver error" result with the error's text as message and only
// issue and an empty backend name and note.
SolveResult solve_project(const Project& project);
SolveResult solve_project(const Project& project, const BackendFactory& backend_factory);

}  // namespace orvane
