/*
 * Turns one selection into the button steps to carry out. The state that lasts between calls is
 * the kind, whether the left button is held and where it was pressed, and a hold noted under the
 * drag lock. Each plan call may change that state, so steps must be carried out in the order the
 * calls were made.
 */
#include "selection/click_plan.h"

#include <algorithm>
#include <cmath>

namespace selection {

std::vector<point> drag_path(point from, point to, double step) {
    std::vector<point> path;
    const double length = distance(from, to);
    if (length <= 0.0) return path;
    // Steps below 1 count as 1. Example: length 10 with step 3 gives ceil(3.33) = 4 points 2.5
    // apart. The 1e-9 keeps length 9 with step 3 at 3 points, not 4.
    const int count = static_cast<int>(std::ceil(length / std::max(step, 1.0) - 1e-9));
    for (int i = 1; i <= count; ++i) {
        const double f = static_cast<double>(i) / count;
        path.push_back(
            i == count ? to : point{from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f});
    }
    return path;
}

void click_planner::set_drag_lock(bool on) {
    m_drag_lock = on;
    // Turning the lock off throws the noted hold away without pressing anything.
    if (!on) m_noted_hold.reset();
}

std::vector<click_step> click_planner::plan(point p, bool in_region) {
    std::vector<click_step> steps;
    // A drop with nothing noted falls through to the switch, which plans nothing for it.
    if (m_drag_lock && !in_region && !m_holding) {
        if (m_kind == selection_result::hold) {
            m_noted_hold = p;
            return steps;
        }
        if (m_kind == selection_result::drop && m_noted_hold) {
            steps.push_back({selection_result::hold, *m_noted_hold});
            // The press and the drop come out of one call, so m_holding never becomes true on this
            // path.
            steps.push_back({selection_result::drop, p, *m_noted_hold});
            m_noted_hold.reset();
            return steps;
        }
    }
    if (in_region) {
        // The release happens at the hold point, so an abandoned drag moves nothing before the
        // control is clicked.
        if (m_holding) steps.push_back({selection_result::drop, m_hold_point});
        m_holding = false;
        steps.push_back({selection_result::left_click, p});
        return steps;
    }
    if (m_holding) {
        m_holding = false;
        steps.push_back({selection_result::drop, p, m_hold_point});
        return steps;
    }
    switch (m_kind) {
        case selection_result::left_click:
        case selection_result::right_click:
        case selection_result::double_click:
            steps.push_back({m_kind, p});
            break;
        case selection_result::hold:
            m_holding = true;
            m_hold_point = p;
            steps.push_back({selection_result::hold, p});
            break;
        case selection_result::drop:  // nothing is held: nothing to drop
        case selection_result::none:
            break;
    }
    return steps;
}

bool click_planner::repeatable(bool in_region) const {
    // These cases follow plan: inside a region a click repeats unless a held button would be
    // dropped first.
    if (in_region) return !m_holding;
    if (m_holding) return false;
    return m_kind == selection_result::left_click || m_kind == selection_result::right_click ||
           m_kind == selection_result::double_click;
}

}  // namespace selection
