/*
 * Turns call arguments into journal text and appends journal lines to a file chosen through the
 * environment. The FormatArg overloads give each argument kind its text. WriteLine looks up the
 * target path on every call, keeps one descriptor open for it under a mutex, and reopens it when
 * the path changes.
 */
#include "sim/Journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "WideText.h"

namespace sim {

std::string FormatArg(bool value) {
    return value ? "1" : "0";
}
std::string FormatArg(int32_t value) {
    return std::to_string(value);
}
std::string FormatArg(uint32_t value) {
    return std::to_string(value);
}
std::string FormatArg(int64_t value) {
    return std::to_string(value);
}
std::string FormatArg(uint64_t value) {
    return std::to_string(value);
}
// std::to_string prints six decimals, so a value such as 0.0000001 comes out as "0.000000" and
// ends up as "0".
std::string FormatArg(double value) {
    std::string text = std::to_string(value);
    // Trailing zeros say nothing: 1.500000 -> 1.5, 2.000000 -> 2.
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}
std::string FormatArg(const char* text) {
    return text == nullptr ? "null" : std::string(text);
}
std::string FormatArg(std::string_view text) {
    return std::string(text);
}
std::string FormatArg(const std::string& text) {
    return text;
}
std::string FormatArg(const char16_t* text) {
    return text == nullptr ? "null" : devices::Utf16ToUtf8(text);
}
std::string FormatArg(std::u16string_view text) {
    return devices::Utf16ToUtf8(text);
}
// Only whether the pointer is null is written, so the line does not depend on where the object
// lives.
std::string FormatArg(Ptr address) {
    return address.p == nullptr ? "null" : "ptr";
}
// Bytes {0xAB, 0x01} with separator ":" give "ab:01"; a non-null pointer with size 0 gives empty
// text.
std::string FormatArg(HexBytes bytes) {
    if (bytes.data == nullptr) return "null";
    static const char kDigits[] = "0123456789abcdef";
    const auto* data = static_cast<const unsigned char*>(bytes.data);
    std::string text;
    for (std::size_t i = 0; i < bytes.size; ++i) {
        if (i > 0) text += bytes.separator;
        text += kDigits[data[i] >> 4];
        text += kDigits[data[i] & 0x0F];
    }
    return text;
}

Journal::Journal(std::string library) : m_library(std::move(library)) {}

Journal::~Journal() {
    if (m_fd >= 0) close(m_fd);
}

std::string Journal::Path() const {
    const std::string perLibrary = "KVX_SIM_JOURNAL_" + m_library;
    // The per-library variable wins; a variable set to the empty string counts as unset.
    if (const char* path = std::getenv(perLibrary.c_str()); path != nullptr && *path != '\0') {
        return path;
    }
    if (const char* path = std::getenv("KVX_SIM_JOURNAL"); path != nullptr && *path != '\0') {
        return path;
    }
    return {};
}

void Journal::WriteLine(std::string_view line) {
    const std::string path = Path();
    std::lock_guard<std::mutex> guard(m_lock);
    // The path changed, including to or from none: the old descriptor is closed and the new target
    // opened for appending, created with mode 0644 if needed.
    if (path != m_openPath) {
        if (m_fd >= 0) close(m_fd);
        m_fd =
            path.empty() ? -1 : open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        m_openPath = path;
    }
    // No target, or the open failed: the line is dropped. A failed path is remembered, so the open
    // is not tried again until the path changes.
    if (m_fd < 0) return;
    std::string record(line);
    record += '\n';
    // O_APPEND and one write per line keep lines of different writers apart.
    size_t written = 0;
    while (written < record.size()) {
        const ssize_t n = write(m_fd, record.data() + written, record.size() - written);
        // On an error or a zero-byte write, the rest of the line is given up.
        if (n <= 0) break;
        written += static_cast<size_t>(n);
    }
}

}  // namespace sim
