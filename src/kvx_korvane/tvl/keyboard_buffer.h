// The buffer file through which the keyboard program edits a control's text: UTF-8 with every
// line feed stored as carriage return and line feed.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kvx_korvane::tvl {

// <APPDATA>/KVX-Korvane/dravel/keyboard_buffer.txt
std::filesystem::path keyboard_buffer_path();

// Line feed to carriage return + line feed, as a text-mode write stores it.
std::string to_buffer_text(std::string_view text);

// Carriage return + line feed back to line feed; every other byte, a lone carriage return and a
// final line break included, stays as it is.
std::string from_buffer_text(std::string_view stored);

// Creates or truncates the file and writes the text in its stored form; false when the file
// cannot be written.
bool write_buffer_file(const std::filesystem::path& path, std::string_view text);

// The file's text with its line ends converted back; nothing when it cannot be opened.
std::optional<std::string> read_buffer_file(const std::filesystem::path& path);

}  // namespace kvx_korvane::tvl
