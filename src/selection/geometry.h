// Points and screen facts shared by the selection program's units.
#pragma once

#include <cmath>
#include <cstdint>

namespace selection {

// Milliseconds on a steady clock.
using time_ms = std::int64_t;

struct point {
    double x = 0.0;
    double y = 0.0;
    bool operator==(const point&) const = default;
};

inline double distance(point a, point b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

struct screen_extent {
    int width = 0;
    int height = 0;
    // A point on the screen (edges included); a screen of unknown size holds every point.
    bool holds(point p) const {
        if (width <= 0 || height <= 0) return true;
        return p.x >= 0 && p.y >= 0 && p.x <= width - 1 && p.y <= height - 1;
    }
};

}  // namespace selection
