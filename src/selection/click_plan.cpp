#include "selection/click_plan.h"

namespace selection {

std::vector<click_step> click_planner::plan(point p, bool in_region) {
    std::vector<click_step> steps;
    if (in_region) {
        if (m_holding) steps.push_back({selection_result::drop, m_hold_point});
        m_holding = false;
        steps.push_back({selection_result::left_click, p});
        return steps;
    }
    if (m_holding) {
        m_holding = false;
        steps.push_back({selection_result::drop, p});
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
    if (in_region) return !m_holding;
    if (m_holding) return false;
    return m_kind == selection_result::left_click || m_kind == selection_result::right_click ||
           m_kind == selection_result::double_click;
}

}  // namespace selection
