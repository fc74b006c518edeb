// The highlight shapes the page asks the overlay to draw, and their JSON form.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <variant>

#include "kvx_korvane/tvl/geometries.h"

namespace kvx_korvane::tvl {

struct color_rectangle {
    float alpha = 1.0f;
    std::uint32_t color = 0;  // 0x00RRGGBB
    rectangle area{{0, 0}, {0, 0}};
};

struct color_ellipse {
    float alpha = 1.0f;
    std::uint32_t color = 0;  // 0x00RRGGBB
    float center_x = 0;
    float center_y = 0;
    float radius_x = 0;
    float radius_y = 0;
};

using color_shape = std::variant<color_rectangle, color_ellipse>;

// Read one shape of "draw-color-shapes": alpha clamped to 0..1, each colour channel to 0..255.
// A missing member or one of the wrong JSON type throws the JSON library's exception; an unknown
// "type" logs and throws "Unknown type"; a rectangle with crossed edges throws as `rectangle`.
void from_json(const nlohmann::json& value, color_rectangle& shape);
void from_json(const nlohmann::json& value, color_ellipse& shape);
void from_json(const nlohmann::json& value, color_shape& shape);

}  // namespace kvx_korvane::tvl
