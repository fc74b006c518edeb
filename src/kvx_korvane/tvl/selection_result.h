// Click kinds carried out as synthetic pointer input at a point of the primary screen.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "kvx_korvane/tvl/ipc_messages.h"

namespace kvx_korvane::tvl {

// A point in whole pixels of the primary screen, or in the absolute input space 0..65535.
struct input_point {
    int x = 0;
    int y = 0;
    bool operator==(const input_point&) const = default;
};

struct screen_size {
    int width = 0;
    int height = 0;
};

// Mouse input flags, with the values of the Windows input records they mirror.
inline constexpr std::uint32_t mouse_event_move = 0x0001;
inline constexpr std::uint32_t mouse_event_left_down = 0x0002;
inline constexpr std::uint32_t mouse_event_left_up = 0x0004;
inline constexpr std::uint32_t mouse_event_right_down = 0x0008;
inline constexpr std::uint32_t mouse_event_right_up = 0x0010;
inline constexpr std::uint32_t mouse_event_absolute = 0x8000;

// One mouse input record: move to the absolute point (dx, dy) and change the buttons in `flags`.
struct mouse_input {
    std::int32_t dx = 0;
    std::int32_t dy = 0;
    std::uint32_t mouse_data = 0;
    std::uint32_t flags = 0;
    std::uint32_t time = 0;
    std::uintptr_t extra_info = 0;
    bool operator==(const mouse_input&) const = default;
};

// Records sent together, and the log text when they are not all accepted.
struct input_group {
    std::vector<mouse_input> inputs;
    std::string_view failure_message;
};

// What one click kind sends: its groups in order, with a pause between consecutive groups.
struct selection_action {
    std::vector<input_group> groups;
    std::chrono::milliseconds pause_between_groups{0};
};

// The pause between the two clicks of a double click.
inline constexpr std::chrono::milliseconds double_click_pause{90};

// The records of a click kind at an absolute point; no groups for `none` and unknown values.
selection_action selection_inputs(selection_result result, input_point absolute);

// Pixel to absolute input space: (65535 / (size - 1)) * pixel in single precision, truncated,
// so that column 0 gives 0 and the last column 65535. The result is clamped to 0..65535; a
// screen one pixel wide or high maps that axis to 0.
input_point normalize(input_point pixel, screen_size screen);

// Absolute input space back to the pixel whose span contains it: the inverse of `normalize`,
// landing on the very pixel that was normalized. Values outside 0..65535 are clamped.
input_point pixel_of_absolute(input_point absolute, screen_size screen);

// Where the records go: the X server's pointer in dravel, a recorder in tests.
class pointer_input_device {
public:
    virtual ~pointer_input_device() = default;
    // Size of the primary screen; 0 for a dimension that could not be read.
    virtual screen_size primary_screen_size() = 0;
    // Carries out the records in order; returns how many were accepted.
    virtual unsigned send(std::span<const mouse_input> inputs) = 0;
};

// Performs the click kind at the pixel (x, y) of the primary screen with the X server's pointer.
// True when every record was accepted; failures are logged. Needs no GTK main loop.
bool make_selection_result(int x, int y, selection_result result);
bool make_selection_result(int x, int y, selection_result result, pointer_input_device& device);

// `normalize` with the device's screen size; logs "Failed to get screen width" or
// "Failed to get screen height" and passes the point unchanged when a size is missing.
input_point normalize(input_point pixel, pointer_input_device& device);

}  // namespace kvx_korvane::tvl
