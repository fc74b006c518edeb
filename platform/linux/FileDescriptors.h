// Whole reads and writes on a file descriptor, shared by the Linux units of the platform layer.
#pragma once

#include <cstddef>

namespace platform::fd {

// Moves all `size` bytes, retrying after interruptions and short transfers. False when the
// call fails or stops moving bytes (end of file for a read).
bool WriteAll(int descriptor, const void* data, std::size_t size);
bool ReadAll(int descriptor, void* data, std::size_t size);

}  // namespace platform::fd
