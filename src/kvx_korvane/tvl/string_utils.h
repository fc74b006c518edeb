#pragma once

#include <string>

namespace kvx_korvane::tvl {

// UTF-16 to UTF-8. An unpaired surrogate is logged and thrown as std::runtime_error.
std::string narrow(const std::u16string& text);

// UTF-8 to UTF-16. Invalid UTF-8 (bad or truncated sequences, overlong forms, encoded
// surrogates, values above U+10FFFF) is logged and thrown as std::runtime_error.
std::u16string widen(const std::string& text);

}  // namespace kvx_korvane::tvl
