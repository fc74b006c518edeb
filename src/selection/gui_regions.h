// The overlay's own clickable regions, from its GuiLocation message: compact JSON
// {"regions":[{"bottom":..,"left":..,"right":..,"top":..}, ...], ...} in screen pixels.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "selection/geometry.h"

namespace selection {

struct region {
    double left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const region&) const = default;
    // Edges included.
    bool contains(point p) const {
        return p.x >= left && p.x <= right && p.y >= top && p.y <= bottom;
    }
};

// More regions than this in one message are not kept (the overlay has a toolbar, not thousands
// of controls; an unchecked peer cannot make the program test every point against millions).
inline constexpr std::size_t max_regions = 256;

struct parsed_regions {
    std::vector<region> regions;
    std::size_t skipped = 0;  // elements that were not a region (missing or non-finite members,
                              // left > right or top > bottom) or beyond max_regions
};

// Nothing, with `error` set, when the text is not a JSON object; an object without "regions"
// (or with a "regions" that is not an array) gives no regions.
std::optional<parsed_regions> parse_gui_location(const std::string& json, std::string& error);

// True when one of the regions contains the point.
bool inside_any(const std::vector<region>& regions, point p);

}  // namespace selection
