/*
 * Keeps ten slot timers under one mutex; the worker thread counts them down by calling Pass every
 * 50 ms, five 10 ms ticks at a time. Callers keep the slot indices that Allocate returns, and
 * every other method ignores an index outside 0..9. Fired stays set after a timer runs out until
 * Arm or Cancel clears it, which is why ArmIfIdle refuses such a timer.
 */
#include "TickTimerTable.h"

#include <algorithm>

TickTimerTable::~TickTimerTable() {
    // Stopping the thread first keeps Pass from touching the timers while they are destroyed.
    StopThread();
}

int TickTimerTable::Allocate(int32_t period, Action action) {
    std::lock_guard<std::mutex> guard(m_lock);
    for (int slot = 0; slot < kTimers; ++slot) {
        Timer& timer = m_timers[slot];
        if (timer.bAllocated) continue;
        // A fresh slot starts with remaining 0, so it does not run until it is armed.
        timer = Timer{period, 0, true, false, std::move(action)};
        return slot;
    }
    return -1;
}

void TickTimerTable::Free(int slot) {
    if (!Valid(slot)) return;
    std::lock_guard<std::mutex> guard(m_lock);
    m_timers[slot] = Timer{};
}

void TickTimerTable::Arm(int slot, int32_t ticks) {
    if (!Valid(slot)) return;
    std::lock_guard<std::mutex> guard(m_lock);
    Timer& timer = m_timers[slot];
    // Ticks of 0 or below become 1, so this timer fires on the very next pass.
    timer.period = timer.remaining = std::max(ticks, 1);
    timer.bFired = false;
}

bool TickTimerTable::ArmIfIdle(int slot, int32_t ticks) {
    if (!Valid(slot)) return false;
    std::lock_guard<std::mutex> guard(m_lock);
    Timer& timer = m_timers[slot];
    if (timer.remaining != 0 || timer.bFired) return false;
    timer.period = timer.remaining = std::max(ticks, 1);
    return true;
}

void TickTimerTable::Cancel(int slot) {
    if (!Valid(slot)) return;
    std::lock_guard<std::mutex> guard(m_lock);
    m_timers[slot].remaining = 0;
    m_timers[slot].bFired = false;
}

bool TickTimerTable::IsRunning(int slot) const {
    return Remaining(slot) != 0;
}

bool TickTimerTable::HasFired(int slot) const {
    if (!Valid(slot)) return false;
    std::lock_guard<std::mutex> guard(m_lock);
    return m_timers[slot].bFired;
}

int32_t TickTimerTable::Remaining(int slot) const {
    if (!Valid(slot)) return 0;
    std::lock_guard<std::mutex> guard(m_lock);
    return m_timers[slot].remaining;
}

void TickTimerTable::Pass() {
    std::lock_guard<std::mutex> guard(m_lock);
    for (Timer& timer : m_timers) {
        if (timer.remaining == 0) continue;
        if (timer.remaining > kTicksPerPass) {
            // Example: remaining 12 becomes 7, then 2, and the timer runs out on the third pass.
            timer.remaining -= kTicksPerPass;
            continue;
        }
        timer.remaining = 0;
        timer.bFired = true;
        if (timer.action) timer.action();
    }
}

void TickTimerTable::StartThread() {
    m_thread.Start([this](const StopSignal& stop) {
        while (!stop.WaitFor(kPassPeriod)) Pass();
    });
}

void TickTimerTable::StopThread() {
    m_thread.Stop(kStopWait);
}
