// Folders the system names for its own files.
#pragma once

#include <string>

namespace platform {

// Folder of system-wide files (SYSTEMROOT when set, else /etc/kvx).
std::string SystemRootFolder();

}  // namespace platform
