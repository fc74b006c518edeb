#pragma once

#include <source_location>
#include <string>

namespace kvx_korvane::tvl {

// The operating system's message text for an errno value.
std::string system_error_text(int error_number);

// Logs `text` as a record of `unit` (the source unit named in the record) at the
// caller's line, then throws std::runtime_error with the same text.
[[noreturn]] void log_and_throw(const std::string& text, const char* unit,
                                std::source_location location = std::source_location::current());

// Logs `text` as a record of `unit` at the caller's line.
void log_as(const std::string& text, const char* unit,
            std::source_location location = std::source_location::current());

}  // namespace kvx_korvane::tvl
