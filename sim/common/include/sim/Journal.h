// The call journal of a simulated device library: one line per call, "Name(arg1, arg2, ...)",
// appended to the file named by KVX_SIM_JOURNAL_<library> or else KVX_SIM_JOURNAL. Without
// either variable nothing is written. Lines are written whole (one write each), so several
// libraries and threads may share one journal file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>

namespace sim {

// An address argument: journaled as "ptr", or "null" when empty.
struct Ptr {
    const void* p;
};

// Bytes: journaled as two-digit hex, separated by `separator`, or "null" for a null pointer.
struct HexBytes {
    const void* data;
    std::size_t size;
    const char* separator = "";
};

// How each argument kind is written: bools as 1/0, numbers in decimal, text as is (UTF-8),
// an empty text pointer as "null".
std::string FormatArg(bool value);
std::string FormatArg(int32_t value);
std::string FormatArg(uint32_t value);
std::string FormatArg(int64_t value);
std::string FormatArg(uint64_t value);
std::string FormatArg(double value);
std::string FormatArg(const char* text);
std::string FormatArg(std::string_view text);
std::string FormatArg(const std::string& text);
std::string FormatArg(const char16_t* text);
std::string FormatArg(std::u16string_view text);
std::string FormatArg(Ptr address);
std::string FormatArg(HexBytes bytes);
// Other integer widths (long, intptr_t, ...) go through the 64-bit forms.
template <class T>
requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, int32_t> &&
         !std::is_same_v<T, uint32_t> && !std::is_same_v<T, int64_t> &&
         !std::is_same_v<T, uint64_t>) std::string FormatArg(T value) {
    if constexpr (std::is_signed_v<T>)
        return FormatArg(static_cast<int64_t>(value));
    else
        return FormatArg(static_cast<uint64_t>(value));
}

// The journal line of one call: "Name(arg1, arg2, ...)" (test doubles write the same form).
template <class... Args>
std::string CallLine(std::string_view name, const Args&... args) {
    std::string line(name);
    line += '(';
    bool first = true;
    ((line += (first ? "" : ", "), line += FormatArg(args), first = false), ...);
    line += ')';
    return line;
}

class Journal {
public:
    // library names the per-library variable KVX_SIM_JOURNAL_<library>.
    explicit Journal(std::string library);
    ~Journal();
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    template <class... Args>
    void Record(std::string_view name, const Args&... args) {
        WriteLine(CallLine(name, args...));
    }

    // Appends line and a newline; the variables are read on every call, so a test may set
    // them after the library was loaded.
    void WriteLine(std::string_view line);

    // The file this library journals to now; empty when none.
    std::string Path() const;

private:
    std::string m_library;
    std::mutex m_lock;
    std::string m_openPath;
    int m_fd = -1;
};

}  // namespace sim
