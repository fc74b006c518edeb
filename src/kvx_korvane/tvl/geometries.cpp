/*
 * Builds a rectangle from two corners, accepting equal edges but logging and throwing when left
 * exceeds right or top exceeds bottom.
 */
#include "kvx_korvane/tvl/geometries.h"

#include "kvx_korvane/tvl/error_report.h"

namespace kvx_korvane::tvl {

rectangle::rectangle(point top_left, point bottom_right)
    : m_left(top_left.x), m_top(top_left.y), m_right(bottom_right.x), m_bottom(bottom_right.y) {
    if (m_left > m_right) log_and_throw("left must be smaller than right", "geometries");
    if (m_top > m_bottom) log_and_throw("top must be smaller than bottom", "geometries");
}

}  // namespace kvx_korvane::tvl
