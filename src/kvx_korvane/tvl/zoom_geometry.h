// Whole-pixel geometry of the zoom view: rectangles truncated from float rectangles, their
// intersection, and the rounded outline of the view.
#pragma once

#include <vector>

#include "kvx_korvane/tvl/geometries.h"

namespace kvx_korvane::tvl {

struct pixel_rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool empty() const { return width <= 0 || height <= 0; }
    bool operator==(const pixel_rect&) const = default;
};

// Each edge truncated toward zero; width = right - left, height = bottom - top.
pixel_rect truncate(const rectangle& area);

// The common part; empty (0 x 0 at the origin) when the two do not overlap.
pixel_rect intersect(const pixel_rect& a, const pixel_rect& b);

pixel_rect offset(const pixel_rect& area, int dx, int dy);

// A rounded rectangle (0, 0, width, height) whose corners are quarter ellipses of
// corner_width x corner_height, as one span per pixel row (height 1), top to bottom.
std::vector<pixel_rect> rounded_rectangle_rows(int width, int height, int corner_width,
                                               int corner_height);

}  // namespace kvx_korvane::tvl
