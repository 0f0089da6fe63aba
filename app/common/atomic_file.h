#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace orvane {

// Writes bytes to path so that path holds either its previous contents or the
// complete new bytes at every moment: a new exclusive temporary file
// "{temp_prefix}{random}.tmp" beside the final target, flushed to disk, one
// replacing rename, then the folder flushed so the rename survives a power cut.
//
// A symbolic link is followed to its final target, which is replaced in place
// (the link stays a link). An existing target keeps its permission bits and,
// where the system allows, its owner and group; a new file gets 0666 under the
// umask. Missing parent folders are created. Refused with a FileError, and
// nothing changed: a target that is not a regular file (folder, pipe, device,
// socket) and a read-only target ("{path} is read-only."). On any failure the
// temporary file is removed and a FileError naming the path and the reason is
// thrown; an existing file at path is left as it was.
void write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                           std::string_view temp_prefix = ".orvane_save_");

// The final target a write to path lands on: path itself, or the file its
// chain of symbolic links ends at (which need not exist yet).
std::filesystem::path resolve_write_target(const std::filesystem::path& path);

// Removes the temporary files that writes with one of this program's prefixes
// left behind in folder when their process was killed. A file still being
// written by a live process (of any instance) is locked by its writer and kept.
// Returns how many were removed; errors are ignored.
int remove_stale_temp_files(const std::filesystem::path& folder);

// Reads a whole regular file. Throws FileError for a missing file, a folder,
// anything else that is not a regular file (a pipe is never opened for a
// blocking read), or more than max_bytes of content (so a huge stray file
// cannot exhaust memory). Sizes are not trusted: files that report no size
// (/proc) are read to their end.
std::string read_file_bytes(const std::filesystem::path& path, std::uintmax_t max_bytes);

}  // namespace orvane
