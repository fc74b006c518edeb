/*
 * Keeps the times of allowed restarts in a deque, oldest first. Before each decision,
 * forget_before drops the times that are window_ms or more in the past.
 */
#include "kvx_korvane/tvl/restart_limit.h"

namespace kvx_korvane::tvl {

void restart_limit::forget_before(std::int64_t now_ms) {
    // A time exactly window_ms old no longer counts: with 60000, a restart at 0 is dropped at
    // 60000.
    while (!m_restarts.empty() && now_ms - m_restarts.front() >= m_window_ms) {
        m_restarts.pop_front();
    }
}

bool restart_limit::allow(std::int64_t now_ms) {
    forget_before(now_ms);
    if (static_cast<int>(m_restarts.size()) >= m_most) return false;
    m_restarts.push_back(now_ms);
    return true;
}

int restart_limit::recent(std::int64_t now_ms) {
    forget_before(now_ms);
    return static_cast<int>(m_restarts.size());
}

}  // namespace kvx_korvane::tvl
