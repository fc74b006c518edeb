// Caret arithmetic between UTF-8 texts, UTF-16 code units (the caret offsets dravel hands over)
// and code points (the character offsets of the accessibility bus).
#pragma once

#include <cstddef>
#include <string_view>

namespace kvx_korvane::tvl {

// Length of a UTF-8 text in UTF-16 code units; an invalid byte counts as one unit (U+FFFD).
std::size_t utf16_length(std::string_view utf8);

// How many code points of the text begin before the UTF-16 offset: the character offset of a
// caret given in UTF-16 units. An offset inside a surrogate pair lands before that character;
// an offset beyond the text gives the number of code points; a negative one gives 0.
std::size_t code_points_before_utf16_offset(std::string_view utf8, long long utf16_offset);

}  // namespace kvx_korvane::tvl
