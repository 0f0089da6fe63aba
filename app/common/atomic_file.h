#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace orvane {

// Temporary-file prefixes of the writers: projects and snapshots, snapshot
// notes, CSV exports and pictures.
inline constexpr std::string_view PROJECT_TEMP_PREFIX = ".orvane_save_";
inline constexpr std::string_view META_TEMP_PREFIX = ".orvane_meta_";
inline constexpr std::string_view CSV_TEMP_PREFIX = ".orvane_csv_";
inline constexpr std::string_view IMAGE_TEMP_PREFIX = ".orvane_image_";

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
// thrown; an existing file at path is left as it was. After a write, stale
// temporaries of the same prefix in the folder (see remove_stale_temp_files)
// are removed, so every kind of writer clears what its killed runs left.
//
// Which writes are allowed is what the system allows this user: a folder or
// file the user may not write to is refused, and so is a file nobody may
// write to, but root, who may write anywhere, writes into read-only folders.
void write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                           std::string_view temp_prefix = PROJECT_TEMP_PREFIX);

// The final target a write to path lands on: path itself, or the file its
// chain of symbolic links ends at (which need not exist yet).
std::filesystem::path resolve_write_target(const std::filesystem::path& path);

// Removes the temporary files that writes with one of this program's prefixes
// left behind in folder when their process was killed. A file still being
// written by a live process (of any instance) is locked by its writer and kept.
// Returns how many were removed; errors are ignored.
int remove_stale_temp_files(const std::filesystem::path& folder);
// The same for the temporary files of one prefix only.
int remove_stale_temp_files(const std::filesystem::path& folder, std::string_view temp_prefix);

// Whether path names something that exists and is not a regular file (a
// folder, a pipe, a device, a socket), links followed. Writers add no
// extension to such a name: the write is refused under the name given
// instead of creating a new file beside it.
bool names_special_file(const std::filesystem::path& path);

// Reads a whole regular file. Throws FileError for a missing file, a folder,
// anything else that is not a regular file (a pipe is never opened for a
// blocking read), or more than max_bytes of content (so a huge stray file
// cannot exhaust memory). Sizes are not trusted: files that report no size
// (/proc) are read to their end.
std::string read_file_bytes(const std::filesystem::path& path, std::uintmax_t max_bytes);

}  // namespace orvane
