// Screen captures of the test desktop, for tests, the benchmark and test-desktop-probe.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace desktop_test {

// A part of the screen as 0xRRGGBB pixels.
struct screen_image {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

// Reads the screen (the root window with everything on it) from the X server.
screen_image capture_screen(int x, int y, int width, int height);
screen_image capture_whole_screen();

// Writes the picture to screenshots/<name>.png in the current folder (the test's build folder).
std::filesystem::path save_png(const screen_image& image, const std::string& name);
bool write_png(const screen_image& image, const std::filesystem::path& path);

}  // namespace desktop_test
