#pragma once

#include <cstdint>
#include <deque>

namespace kvx_korvane::tvl {

// How often dravel starts its selection program again after it ended unexpectedly: at most
// `most` restarts within any `window_ms` milliseconds, so a program that dies at once after
// every start is not started in a tight loop.
class restart_limit {
public:
    static constexpr int default_most = 5;
    static constexpr std::int64_t default_window_ms = 60000;

    explicit restart_limit(int most = default_most, std::int64_t window_ms = default_window_ms)
        : m_most(most), m_window_ms(window_ms) {}

    // True, and the restart counted, when one more restart at `now_ms` stays within the limit.
    bool allow(std::int64_t now_ms);
    // Restarts counted within the window that ends at `now_ms`.
    int recent(std::int64_t now_ms);
    int most() const { return m_most; }
    std::int64_t window_ms() const { return m_window_ms; }

private:
    void forget_before(std::int64_t now_ms);

    int m_most;
    std::int64_t m_window_ms;
    std::deque<std::int64_t> m_restarts;
};

}  // namespace kvx_korvane::tvl
