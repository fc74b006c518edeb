/*
 * Counts UTF-16 code units and code points of a UTF-8 text in a single decoding pass that can stop
 * early, so that caret offsets can be converted between the two. Code points from U+10000 up count
 * as two units, and an undecodable byte counts as one.
 */
#include "kvx_korvane/tvl/text_offsets.h"

#include "platform/Utf.h"

namespace kvx_korvane::tvl {
namespace {

// Calls `visit(units)` for each code point with its length in UTF-16 units, until it says stop.
template <typename Visit>
void for_each_code_point(std::string_view utf8, Visit visit) {
    for (std::size_t pos = 0; pos < utf8.size();) {
        const auto c = utf::DecodeUtf8(utf8, pos);
        // An undecodable byte is skipped one at a time and still visited as one unit.
        if (!c) ++pos;
        // Code points from U+10000 up need a surrogate pair in UTF-16. For example, "a😀b" counts 1
        // + 2 + 1 = 4 units.
        if (!visit(c && *c >= 0x10000 ? 2 : 1)) return;
    }
}

}  // namespace

std::size_t utf16_length(std::string_view utf8) {
    std::size_t units = 0;
    for_each_code_point(utf8, [&](std::size_t length) {
        units += length;
        return true;
    });
    return units;
}

std::size_t code_points_before_utf16_offset(std::string_view utf8, long long utf16_offset) {
    std::size_t code_points = 0;
    long long units = 0;
    for_each_code_point(utf8, [&](std::size_t length) {
        // Stops before the first code point that would cross the offset. For "a😀b" at offset 2,
        // "a" fits (1 unit) but the emoji would reach 3, so the result is 1. A negative offset
        // stops at the first code point and gives 0.
        if (units + static_cast<long long>(length) > utf16_offset) return false;
        units += static_cast<long long>(length);
        ++code_points;
        return true;
    });
    return code_points;
}

}  // namespace kvx_korvane::tvl
