// Ten countdown timers in ticks of 10 ms, counted down by one thread that wakes every 50 ms.
// A timer that runs out runs its action under the table lock, so an action must not call back
// into the table.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>

#include "WorkerThread.h"

class TickTimerTable {
public:
    static constexpr int kTimers = 10;
    static constexpr int32_t kTicksPerPass = 5;
    static constexpr std::chrono::milliseconds kPassPeriod{50};
    static constexpr std::chrono::milliseconds kStopWait{150};

    using Action = std::function<void()>;

    TickTimerTable() = default;
    ~TickTimerTable();
    TickTimerTable(const TickTimerTable&) = delete;
    TickTimerTable& operator=(const TickTimerTable&) = delete;

    // A free slot with this period and action, not running; -1 when all ten are taken.
    int Allocate(int32_t period, Action action);
    void Free(int slot);

    // Sets period and remaining to `ticks` (at least 1) and clears fired.
    void Arm(int slot, int32_t ticks);
    // Arms only a timer that is neither running nor fired; true when it did.
    bool ArmIfIdle(int slot, int32_t ticks);
    // Remaining 0, fired cleared.
    void Cancel(int slot);

    bool IsRunning(int slot) const;
    bool HasFired(int slot) const;
    int32_t Remaining(int slot) const;

    // One pass of the thread: every running timer loses 5 ticks, or runs out when it has 5 or
    // fewer left (remaining 0, fired, action run).
    void Pass();

    // The thread that runs a pass every 50 ms; stopping waits up to 150 ms for it.
    void StartThread();
    void StopThread();

private:
    struct Timer {
        int32_t period = 0;
        int32_t remaining = 0;
        bool bAllocated = false;
        bool bFired = false;
        Action action;
    };
    bool Valid(int slot) const { return slot >= 0 && slot < kTimers; }

    mutable std::mutex m_lock;
    std::array<Timer, kTimers> m_timers;
    WorkerThread m_thread;
};
