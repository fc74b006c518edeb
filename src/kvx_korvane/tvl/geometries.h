#pragma once

namespace kvx_korvane::tvl {

// A point in screen or page units.
struct point {
    float x = 0.0f;
    float y = 0.0f;
};

// An axis-aligned rectangle; left <= right and top <= bottom (equal edges give an empty one).
class rectangle {
public:
    // Logs and throws std::runtime_error "left must be smaller than right" or "top must be
    // smaller than bottom" when the corners are out of order.
    rectangle(point top_left, point bottom_right);

    float left() const { return m_left; }
    float top() const { return m_top; }
    float right() const { return m_right; }
    float bottom() const { return m_bottom; }

private:
    float m_left;
    float m_top;
    float m_right;
    float m_bottom;
};

}  // namespace kvx_korvane::tvl
