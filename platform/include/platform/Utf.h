// UTF-8 and UTF-16 code points, the one place both programs encode and decode them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace utf {

inline bool IsSurrogate(char32_t c) {
    return c >= 0xD800 && c <= 0xDFFF;
}

// The code point at `pos`, advancing `pos` past it; nothing (and `pos` unchanged) for an
// invalid, truncated or overlong sequence, an encoded surrogate or a value above U+10FFFF.
inline std::optional<char32_t> DecodeUtf8(std::string_view text, std::size_t& pos) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    std::size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
        ++pos;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, value = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07, minimum = 0x10000;
    } else {
        return std::nullopt;
    }
    if (text.size() - pos < length) return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[pos + i]);
        if ((next & 0xC0) != 0x80) return std::nullopt;
        value = (value << 6) | (next & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || IsSurrogate(value)) return std::nullopt;
    pos += length;
    return value;
}

// The code point at `pos`, advancing `pos` past it; nothing (and `pos` unchanged) for a lone
// surrogate.
inline std::optional<char32_t> DecodeUtf16(std::u16string_view text, std::size_t& pos) {
    const char32_t unit = text[pos];
    if (!IsSurrogate(unit)) {
        ++pos;
        return unit;
    }
    if (unit > 0xDBFF || pos + 1 >= text.size() || text[pos + 1] < 0xDC00 ||
        text[pos + 1] > 0xDFFF) {
        return std::nullopt;
    }
    const char32_t value = 0x10000 + ((unit - 0xD800) << 10) + (text[pos + 1] - 0xDC00);
    pos += 2;
    return value;
}

inline void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

inline void AppendUtf16(std::u16string& out, char32_t c) {
    if (c >= 0x10000) {
        out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
        out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
        out += static_cast<char16_t>(c);
    }
}

// Whole-text conversions that never fail: each invalid unit becomes U+FFFD.
inline std::string Utf16ToUtf8Replacing(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        auto c = DecodeUtf16(text, pos);
        AppendUtf8(out, c.value_or(U'\uFFFD'));
        if (!c) ++pos;
    }
    return out;
}

inline std::u16string Utf8ToUtf16Replacing(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        auto c = DecodeUtf8(text, pos);
        AppendUtf16(out, c.value_or(U'\uFFFD'));
        if (!c) ++pos;
    }
    return out;
}

}  // namespace utf
