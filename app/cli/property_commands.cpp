#include "cli/commands.h"

namespace orvane::cli {

std::vector<Command> property_commands() { return {}; }

}  // namespace orvane::cli
