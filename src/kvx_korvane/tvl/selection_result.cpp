#include "kvx_korvane/tvl/selection_result.h"

#include <algorithm>
#include <cmath>

namespace kvx_korvane::tvl {
namespace {

constexpr int absolute_max = 65535;
constexpr std::uint32_t absolute_move = mouse_event_absolute | mouse_event_move;

mouse_input record(input_point absolute, std::uint32_t button_flag) {
    return mouse_input{.dx = absolute.x, .dy = absolute.y, .flags = absolute_move | button_flag};
}

input_group press_and_release(input_point at, std::uint32_t down, std::uint32_t up,
                              std::string_view failure) {
    return {{record(at, down), record(at, up)}, failure};
}

// One axis of `normalize`: the quotient first, in single precision, then truncation.
int normalize_axis(int pixel, int size) {
    if (size <= 1) return 0;
    const float scale = static_cast<float>(absolute_max) / static_cast<float>(size - 1);
    const float value = scale * static_cast<float>(pixel);
    // Clamped before the conversion: a far-away pixel must not overflow the integer.
    return static_cast<int>(std::clamp(value, 0.0f, static_cast<float>(absolute_max)));
}

int pixel_of_absolute_axis(int absolute, int size) {
    if (size <= 1) return 0;
    absolute = std::clamp(absolute, 0, absolute_max);
    // The estimate is within one pixel; the forward mapping decides the exact pixel.
    int pixel = static_cast<int>(static_cast<long long>(absolute) * (size - 1) / absolute_max);
    pixel = std::clamp(pixel, 0, size - 1);
    while (pixel + 1 < size && normalize_axis(pixel + 1, size) <= absolute) ++pixel;
    while (pixel > 0 && normalize_axis(pixel, size) > absolute) --pixel;
    return pixel;
}

}  // namespace

selection_action selection_inputs(selection_result result, input_point at) {
    switch (result) {
        case selection_result::double_click:
            return {{press_and_release(at, mouse_event_left_down, mouse_event_left_up,
                                       "Failed to make first left click of a double click!"),
                     press_and_release(at, mouse_event_left_down, mouse_event_left_up,
                                       "Failed to make second left click of a double click!")},
                    double_click_pause};
        case selection_result::drop:
            return {{{{record(at, mouse_event_left_up)}, "Failed to make left mouse button up!"}}};
        case selection_result::hold:
            return {
                {{{record(at, mouse_event_left_down)}, "Failed to make left mouse button down!"}}};
        case selection_result::left_click:
            return {{press_and_release(at, mouse_event_left_down, mouse_event_left_up,
                                       "Failed to make left click!")}};
        case selection_result::right_click:
            return {{press_and_release(at, mouse_event_right_down, mouse_event_right_up,
                                       "Failed to make right click!")}};
        case selection_result::none:
            break;
    }
    return {};
}

input_point normalize(input_point pixel, screen_size screen) {
    return {normalize_axis(pixel.x, screen.width), normalize_axis(pixel.y, screen.height)};
}

input_point pixel_of_absolute(input_point absolute, screen_size screen) {
    return {pixel_of_absolute_axis(absolute.x, screen.width),
            pixel_of_absolute_axis(absolute.y, screen.height)};
}

}  // namespace kvx_korvane::tvl
