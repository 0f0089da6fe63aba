#include "cli/commands.h"

namespace orvane::cli {

std::vector<Command> solver_commands() { return {}; }

}  // namespace orvane::cli
