#include "selection/feedback_ring.linux.h"

#include <algorithm>
#include <cmath>

namespace selection {

// The ring's width in pixels relative to its diameter, and its colours: a dark track and the
// progress in a bright, high-contrast orange.
constexpr double ring_width_share = 0.22;
constexpr unsigned long track_colour = 0x303030;
constexpr unsigned long progress_colour = 0xff8c00;
// Redrawn in steps of 1/64 of the circle.
constexpr int steps = 64;
// The gaze indicator: a thin ring in a blue that differs from the dwell ring's colours.
constexpr unsigned long indicator_colour = 0x1e90ff;
constexpr double indicator_width_share = 0.25;

std::unique_ptr<feedback_ring> feedback_ring::open(int diameter) {
    diameter = std::max(diameter, 8);
    const int width = std::max(3, static_cast<int>(std::lround(diameter * ring_width_share)));
    auto window =
        shaped_window::open(diameter, diameter - 2 * width, track_colour, "selection feedback");
    if (!window) return nullptr;
    return std::unique_ptr<feedback_ring>(new feedback_ring(std::move(window)));
}

void feedback_ring::show(point centre, double progress) {
    const bool was_shown = m_window->shown();
    m_window->show_at(centre);
    if (!was_shown) m_drawn_steps = -1;
    const int filled = static_cast<int>(std::clamp(progress, 0.0, 1.0) * steps);
    if (filled != m_drawn_steps) {
        m_drawn_steps = filled;
        m_window->fill(track_colour);
        m_window->fill_slice(progress_colour, static_cast<double>(filled) / steps);
    }
    m_window->flush();
}

std::unique_ptr<gaze_indicator> gaze_indicator::open(int diameter) {
    diameter = std::max(diameter, 6);
    const int width = std::max(2, static_cast<int>(std::lround(diameter * indicator_width_share)));
    auto window = shaped_window::open(diameter, diameter - 2 * width, indicator_colour,
                                      "selection gaze indicator");
    if (!window) return nullptr;
    return std::unique_ptr<gaze_indicator>(new gaze_indicator(std::move(window)));
}

void gaze_indicator::show(point gaze) {
    const bool was_shown = m_window->shown();
    m_window->show_at(gaze);
    if (!was_shown || !m_drawn) {
        m_window->fill(indicator_colour);
        m_drawn = true;
    }
    m_window->flush();
}

}  // namespace selection
