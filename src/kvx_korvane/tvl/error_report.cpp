/*
 * Turns an errno value into the system's message text and writes log records that name a
 * caller-given unit and the caller's line and column, optionally throwing the same text as
 * std::runtime_error.
 */
#include "kvx_korvane/tvl/error_report.h"

#include <stdexcept>
#include <system_error>

#include "kvx_korvane/tvl/logging.h"

namespace kvx_korvane::tvl {

std::string system_error_text(int error_number) {
    return std::system_category().message(error_number);
}

void log_as(const std::string& text, const char* unit, std::source_location location) {
    write_log_line(text, unit, location.line(), location.column());
}

void log_and_throw(const std::string& text, const char* unit, std::source_location location) {
    // The record is written before the throw, so the text is logged even when a caller catches and
    // drops the exception.
    log_as(text, unit, location);
    throw std::runtime_error(text);
}

}  // namespace kvx_korvane::tvl
