// UTF-16 (the device libraries' wide strings) to UTF-8 and back, for names, paths and journals.
#pragma once

#include <string>
#include <string_view>

#include "platform/Utf.h"

namespace devices {

// Invalid sequences become U+FFFD; never throws.
inline std::string Utf16ToUtf8(std::u16string_view text) {
    return utf::Utf16ToUtf8Replacing(text);
}

// Invalid sequences become U+FFFD; never throws.
inline std::u16string Utf8ToUtf16(std::string_view text) {
    return utf::Utf8ToUtf16Replacing(text);
}

}  // namespace devices
