/*
 * Tracks one switch press at a time and accepts it once it has been held for the acceptance time,
 * refusing any press that began before the block set by the previous acceptance had ended.
 */
#include "selection/switch_acceptance.h"

namespace selection {

void switch_acceptance::set_timing(int acceptance_ms, int next_selection_delay_ms) {
    m_acceptance_ms = acceptance_ms < 0 ? 0 : acceptance_ms;
    m_next_delay_ms = next_selection_delay_ms < 0 ? 0 : next_selection_delay_ms;
}

void switch_acceptance::down(time_ms now) {
    if (m_pressed) return;
    m_pressed = true;
    m_down_at = now;
    // Eligibility is fixed here, so a press that began inside the block stays refused even when it
    // is held past the block's end.
    m_eligible = !m_blocked_until || now >= *m_blocked_until;
}

bool switch_acceptance::up(time_ms now) {
    const bool accepted = poll(now);
    m_pressed = false;
    m_eligible = false;
    return accepted;
}

bool switch_acceptance::poll(time_ms now) {
    if (!m_pressed || !m_eligible || now - m_down_at < m_acceptance_ms) return false;
    m_eligible = false;
    m_blocked_until = now + m_next_delay_ms;
    return true;
}

std::optional<time_ms> switch_acceptance::deadline() const {
    if (!m_pressed || !m_eligible) return std::nullopt;
    return m_down_at + m_acceptance_ms;
}

}  // namespace selection
