// Files and folders that hold secrets or private state: created for the user alone, opened
// without waiting (a FIFO planted under the name must not hang the caller), and read only when
// they are regular files of a bounded size.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Creates (owner-only access) or truncates the file and writes the bytes, flushed to the disk.
// False when the file cannot be opened or written.
bool WritePrivateFile(const std::string& path, std::string_view bytes);

// The whole content of a regular file of at most maxSize bytes; nothing for a missing,
// unreadable, larger or non-regular file (a FIFO, a folder, a device).
std::optional<std::string> ReadRegularFile(const std::string& path, std::size_t maxSize);

// Moves `from` to `to`, never replacing an existing `to`.
bool RenameWithoutReplacing(const std::string& from, const std::string& to);

// What stands at a path (a trailing separator is ignored, so a file is seen as a file).
enum class PathState {
    Folder,
    OtherFile,    // exists, but is not a folder
    Missing,      // nothing of that name
    InvalidName,  // too long or not a valid name
    Unknown,      // could not be told (for example no permission)
};
PathState InspectPath(std::string path);

// Creates one folder level that only the user may enter.
bool CreatePrivateFolder(const std::string& path);

}  // namespace platform
