#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>

// Admits at most a number of lines per window of time; counts the lines it refuses so that the
// next admitted line can say how many were left out. Safe from any thread.
class LogLineLimit {
public:
    using Clock = std::chrono::steady_clock;

    LogLineLimit(int linesPerWindow, Clock::duration window);

    // True when a line may be written at `now`. `leftOut` receives the number of lines refused
    // since the last admitted one (0 when none).
    bool Admit(Clock::time_point now, uint64_t& leftOut);

private:
    const int m_linesPerWindow;
    const Clock::duration m_window;
    std::mutex m_lock;
    Clock::time_point m_windowStart{};
    int m_linesInWindow = 0;
    uint64_t m_leftOut = 0;
};

// Protobuf reports problems of its own (for example a string that is not UTF-8 in a client's
// request) through its log, which writes to standard error. From this call on it goes through
// the service's Log instead, at most 10 lines a minute (a client cannot fill the log with it);
// fatal messages always pass. Call it before any thread starts.
void RouteProtobufLogToServiceLog();
