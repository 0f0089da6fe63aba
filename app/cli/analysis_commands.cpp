#include "cli/commands.h"

namespace orvane::cli {

std::vector<Command> analysis_commands() { return {}; }

}  // namespace orvane::cli
