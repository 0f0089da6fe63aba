#pragma once

#include <filesystem>
#include <string>

#include "common/errors.h"

namespace orvane {

// The installation root: the folder that holds VERSION, legal/ and bin/.
// Executables live in <root>/bin both in the build tree and after
// `cmake --install`, so the root is the parent of the executable's folder.
// The environment variable ORVANE_ROOT, when set and non-empty, overrides it.
std::filesystem::path installation_root();

// Reads <root>/VERSION as UTF-8 with surrounding white space removed.
// Throws FileError naming the path when the file is missing, unreadable or empty.
std::string read_version_file(const std::filesystem::path& root);

// The application version; read once from the installation root and kept.
const std::string& get_version();

}  // namespace orvane
