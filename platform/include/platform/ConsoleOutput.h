// The process's standard output and standard error streams.
#pragma once

#include <string_view>

namespace platform {

// Writes the text in one piece where the system allows it (so that lines of several threads
// never mix), retrying after interruptions; errors are ignored.
void WriteStandardOutput(std::string_view text);
void WriteStandardError(std::string_view text);

}  // namespace platform
