#include "platform/ConsoleOutput.h"

#include <unistd.h>

#include "FileDescriptors.h"

namespace platform {

void WriteStandardOutput(std::string_view text) {
    fd::WriteAll(STDOUT_FILENO, text.data(), text.size());
}

void WriteStandardError(std::string_view text) {
    fd::WriteAll(STDERR_FILENO, text.data(), text.size());
}

}  // namespace platform
