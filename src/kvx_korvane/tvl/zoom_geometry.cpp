/*
 * Whole-pixel helpers for the zoom view. Every result is x, y, width and height in ints, and an
 * empty result has a width or height of zero or less.
 */
#include "kvx_korvane/tvl/zoom_geometry.h"

#include <algorithm>
#include <cmath>

namespace kvx_korvane::tvl {

pixel_rect truncate(const rectangle& area) {
    // A cast truncates toward zero. Example: left 1.7 and right 4.2 give x 1 and width 4 - 1 = 3,
    // not the truncated float width.
    const int left = static_cast<int>(area.left());
    const int top = static_cast<int>(area.top());
    return {left, top, static_cast<int>(area.right()) - left,
            static_cast<int>(area.bottom()) - top};
}

pixel_rect intersect(const pixel_rect& a, const pixel_rect& b) {
    const int left = std::max(a.x, b.x);
    const int top = std::max(a.y, b.y);
    const int right = std::min(a.x + a.width, b.x + b.width);
    const int bottom = std::min(a.y + a.height, b.y + b.height);
    // Edges that only touch count as no overlap: a ending at 10 and b starting at 10 give right ==
    // left, so the result is {}.
    if (right <= left || bottom <= top) return {};
    return {left, top, right - left, bottom - top};
}

pixel_rect offset(const pixel_rect& area, int dx, int dy) {
    return {area.x + dx, area.y + dy, area.width, area.height};
}

std::vector<pixel_rect> rounded_rectangle_rows(int width, int height, int corner_width,
                                               int corner_height) {
    std::vector<pixel_rect> rows;
    if (width <= 0 || height <= 0) return rows;
    // Radii no larger than half the rectangle, so that the two corners of a side never cross.
    const double rx = std::min(corner_width, width) / 2.0;
    const double ry = std::min(corner_height, height) / 2.0;
    rows.reserve(static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        // Distance of the row's centre from the nearer horizontal edge, measured in the corner.
        const double from_edge = std::min(y, height - 1 - y) + 0.5;
        int inset = 0;
        if (ry > 0 && from_edge < ry) {
            const double dy = (ry - from_edge) / ry;
            inset =
                static_cast<int>(std::lround(rx - rx * std::sqrt(std::max(0.0, 1.0 - dy * dy))));
        }
        // Negative widths are clamped to 0 so the rows stay valid; shape_window drops those empty
        // rows.
        rows.push_back({inset, y, std::max(0, width - 2 * inset), 1});
    }
    return rows;
}

}  // namespace kvx_korvane::tvl
