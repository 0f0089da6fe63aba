#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace orvane {

// Writes bytes to path so that path holds either its previous contents or the
// complete new bytes at every moment: a new exclusive temporary file
// "{temp_prefix}{random}.tmp" (owner read/write only) in the target's folder,
// flushed to disk, then one replacing rename. Missing parent folders are
// created. On any failure the temporary file is removed and a FileError naming
// the path and the reason is thrown; an existing file at path is left as it was.
void write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                           std::string_view temp_prefix = ".orvane_save_");

// Reads a whole file. Throws FileError for a missing file, a folder, or a
// file larger than max_bytes (so a huge stray file cannot exhaust memory).
std::string read_file_bytes(const std::filesystem::path& path, std::uintmax_t max_bytes);

}  // namespace orvane
