/*
 * Stores a control's text in a file under the application-data folder for the keyboard program.
 * Each line feed is written as carriage return plus line feed, and that is undone on read. Files
 * are opened in binary mode so this conversion happens here and nowhere else.
 */
#include "kvx_korvane/tvl/keyboard_buffer.h"

#include <fstream>
#include <iterator>

#include "kvx_korvane/tvl/known_folders.h"

namespace kvx_korvane::tvl {

std::filesystem::path keyboard_buffer_path() {
    return app_data_folder() / "KVX-Korvane" / "dravel" / "keyboard_buffer.txt";
}

std::string to_buffer_text(std::string_view text) {
    std::string stored;
    // Reserves one extra byte per 16 input bytes for the inserted carriage returns; the string
    // still grows if more are needed.
    stored.reserve(text.size() + text.size() / 16);
    for (const char c : text) {
        if (c == '\n') stored += '\r';
        stored += c;
    }
    return stored;
}

std::string from_buffer_text(std::string_view stored) {
    std::string text;
    text.reserve(stored.size());
    for (std::size_t i = 0; i < stored.size(); ++i) {
        // A carriage return is dropped only when a line feed follows it: "a\r\nb\r" reads back as
        // "a\nb\r".
        if (stored[i] == '\r' && i + 1 < stored.size() && stored[i + 1] == '\n') continue;
        text += stored[i];
    }
    return text;
}

bool write_buffer_file(const std::filesystem::path& path, std::string_view text) {
    std::ofstream file(path, std::ios::out | std::ios::trunc | std::ios::binary);
    if (!file.is_open()) return false;
    const std::string stored = to_buffer_text(text);
    file.write(stored.data(), static_cast<std::streamsize>(stored.size()));
    file.close();
    // Checked after close so that a failure while flushing on close also counts as a failed write.
    return !file.fail();
}

std::optional<std::string> read_buffer_file(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::in | std::ios::binary);
    if (!file.is_open()) return std::nullopt;
    const std::string stored{std::istreambuf_iterator<char>(file),
                             std::istreambuf_iterator<char>()};
    return from_buffer_text(stored);
}

}  // namespace kvx_korvane::tvl
