/*
 * Turns one JSON object of a shape list into a rectangle or an ellipse. The color_shape overload
 * picks the kind from the "type" member and hands the same object to the matching overload. That
 * overload then reads alpha, colour and geometry through the clamping helpers below.
 */
#include "kvx_korvane/tvl/color_shapes.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>

#include "kvx_korvane/tvl/error_report.h"

namespace kvx_korvane::tvl {
namespace {

float read_alpha(const nlohmann::json& value) {
    const float alpha = value.at("alpha").get<float>();
    // A value outside 0..1 is pinned to the nearer end, so 1.5 gives 1 and -0.2 gives 0.
    if (alpha > 1.0f) return 1.0f;
    if (alpha < 0.0f) return 0.0f;
    return alpha;
}

std::uint32_t read_channel(const nlohmann::json& value, const char* name) {
    // The channel is read as a 64-bit integer so that values such as 300 or -5 are clamped here
    // rather than wrapped by a narrower type.
    const auto channel = value.at(name).get<std::int64_t>();
    if (channel < 1) return 0;
    if (channel > 255) return 255;
    return static_cast<std::uint32_t>(channel);
}

std::uint32_t read_color(const nlohmann::json& value) {
    const std::uint32_t blue = read_channel(value, "blue");
    const std::uint32_t green = read_channel(value, "green");
    const std::uint32_t red = read_channel(value, "red");
    // Example: red 255, green 128, blue 0 packs to 0xFF8000. The top byte stays zero.
    return (red << 16) | (green << 8) | blue;
}

}  // namespace

void from_json(const nlohmann::json& value, color_rectangle& shape) {
    shape.alpha = read_alpha(value);
    shape.color = read_color(value);
    const float bottom = value.at("bottom").get<float>();
    const float left = value.at("left").get<float>();
    const float right = value.at("right").get<float>();
    const float top = value.at("top").get<float>();
    // The corners are passed as top-left and bottom-right, so a JSON object whose right is less
    // than its left, or whose bottom is above its top, fails in the rectangle constructor.
    shape.area = rectangle({left, top}, {right, bottom});
}

void from_json(const nlohmann::json& value, color_ellipse& shape) {
    shape.alpha = read_alpha(value);
    shape.color = read_color(value);
    shape.center_x = value.at("center_x").get<float>();
    shape.center_y = value.at("center_y").get<float>();
    shape.radius_x = value.at("radius_x").get<float>();
    shape.radius_y = value.at("radius_y").get<float>();
}

void from_json(const nlohmann::json& value, color_shape& shape) {
    const std::string type = value.at("type").get<std::string>();
    if (type == "color-rectangle") {
        shape = value.get<color_rectangle>();
    } else if (type == "color-ellipse") {
        shape = value.get<color_ellipse>();
    } else {
        log_and_throw("Unknown type", "color_shapes");
    }
}

}  // namespace kvx_korvane::tvl
