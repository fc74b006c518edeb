/*
 * Converts between UTF-16 and UTF-8 one code point at a time through the platform's Utf helpers.
 * Any undecodable sequence is logged and thrown through invalid_text with EILSEQ.
 */
#include "kvx_korvane/tvl/string_utils.h"

#include <cerrno>
#include <optional>

#include "kvx_korvane/tvl/error_report.h"
#include "platform/Utf.h"

namespace kvx_korvane::tvl {
namespace {

constexpr const char* unit = "string_utils.linux";

[[noreturn]] void invalid_text(std::source_location location = std::source_location::current()) {
    log_and_throw(system_error_text(EILSEQ), unit, location);
}

}  // namespace

std::string narrow(const std::u16string& text) {
    std::string out;
    // Each UTF-16 unit yields at least one UTF-8 byte, so this reserve is a lower bound. For
    // example, a surrogate pair is 2 units and 4 bytes.
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const auto c = utf::DecodeUtf16(text, pos);
        if (!c) invalid_text();
        utf::AppendUtf8(out, *c);
    }
    return out;
}

std::u16string widen(const std::string& text) {
    std::u16string out;
    // A UTF-8 text never needs more UTF-16 units than it has bytes, so this reserve is an upper
    // bound.
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const auto c = utf::DecodeUtf8(text, pos);
        if (!c) invalid_text();
        utf::AppendUtf16(out, *c);
    }
    return out;
}

}  // namespace kvx_korvane::tvl
