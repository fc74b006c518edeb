#pragma once
// Building blocks of the device identity routine, exposed for tests.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// UTF-8 text as UTF-16LE code units, no terminator. Invalid UTF-8 becomes U+FFFD.
std::string Utf16LeBytes(std::string_view utf8);

// SHA-512 over the text's UTF-16LE code units (no terminator).
std::array<uint8_t, 64> Sha512OfUtf16Le(std::string_view utf8);

// An adapter address read from its last character to its first, colons skipped, each character
// one hex digit, filling bytes from 0 upwards low half first (the octets in reverse order).
// Only the last 12 digits count. A character that is neither a hex digit nor a colon makes the
// whole address unusable (nullopt); lower-case digits are accepted.
std::optional<std::array<uint8_t, 6>> ParseAdapterAddress(std::string_view text);
