#pragma once
// Where Lunavel keeps its files, and the few file operations the stores need.
//
// Threads: every function may be called from any thread; none keeps state or takes a lock.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lv::files {

// The documents folder: $LV_DOCUMENTS_DIR when set (tests), else $XDG_DATA_HOME/lunavel, with
// XDG_DATA_HOME defaulting to $HOME/.local/share. Not created here.
std::string documentsPath();

// The resource folder: $LV_RESOURCES_DIR when set, else the installed share folder when it
// exists, else the source tree's resources/.
std::string resourcesPath();

// Reads a whole regular file of at most maxBytes; none when it cannot be read, is not a regular
// file (a FIFO is refused without waiting for a writer) or is larger.
std::optional<std::vector<std::uint8_t>> readFile(const std::string& path, std::size_t maxBytes);

// Writes bytes to a temporary file in path's folder, flushes it to disk and renames it over path,
// so that a crash leaves the old file or the new one, never half of one. On failure nothing is
// left behind and error (if given) says why. The temporary file is locked (flock) while it is
// written, so that removeStaleTemporaryFiles never takes a write under way for a leftover.
bool writeFileAtomically(const std::string& path, const std::vector<std::uint8_t>& bytes,
                         std::string* error = nullptr);

// Prefix of the temporary files writeFileAtomically makes (hidden, so never mistaken for data).
inline constexpr const char* kTemporaryPrefix = ".lunavel-tmp-";

// Removes the temporary files of writeFileAtomically directly in folder that no writer holds locked:
// those were left by a process that ended in the middle of a write. Returns how many were removed.
std::size_t removeStaleTemporaryFiles(const std::string& folder);

}  // namespace lv::files
