#include "platform/KnownFolders.h"

#include "platform/Process.h"

namespace platform {

std::string SystemRootFolder() {
    std::string root = GetEnvironmentVariable("SYSTEMROOT");
    return root.empty() ? std::string("/etc/kvx") : root;
}

}  // namespace platform
