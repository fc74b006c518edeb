#pragma once

#include <chrono>
#include <source_location>
#include <string>

namespace kvx_korvane::tvl {

// Writes one log record: "{time}\t{file}({line}:{column}):\n\n\t{message}\n" to
// <APPDATA>/KVX-Korvane/dravel/log.txt, or to standard output when the folder or the
// file is not usable. Safe to call from any thread; never throws for I/O failures.
void write_log_line(const std::string& message, const char* file_name, unsigned line,
                    unsigned column);

// The logging call used everywhere: the record names the caller's file, line and column.
void log_message(std::string message,
                 std::source_location location = std::source_location::current());

// Formats one record exactly as it is written (exposed for the tests of the format).
std::string format_log_record(const std::string& time_text, const std::string& message,
                              const char* file_name, unsigned line, unsigned column);

// A time point in UTC as "YYYY-MM-DD HH:MM:SS.fffffff" (100 ns resolution).
std::string format_log_time(std::chrono::system_clock::time_point time);

// The current time in that form.
std::string current_log_time();

}  // namespace kvx_korvane::tvl
