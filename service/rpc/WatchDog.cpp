/*
 * Keeps the watchdog's armed flag and start tick under one mutex. Enable arms it and restarts the
 * count, Kick restarts the count only while armed, and IsExpired checks the elapsed ticks.
 */
#include "WatchDog.h"

#include "AssertionReport.h"
#include "platform/TickCount.h"

WatchDog::TickSource WatchDog::DefaultTickSource() {
    return platform::GetTickCount;
}

WatchDog::WatchDog(TickSource tickCount) : m_tickCount(std::move(tickCount)) {}

WatchDog::~WatchDog() {
    Enable(false);
}

void WatchDog::Enable(bool on) {
    ORRELIN_ASSERT(m_iTimeOutMS > 0);
    std::lock_guard<std::mutex> guard(m_lock);
    m_bArmed = on;
    if (on) m_uStart = m_tickCount();
}

void WatchDog::Kick() {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_bArmed) m_uStart = m_tickCount();
}

bool WatchDog::IsExpired() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_bArmed && WatchDogElapsed(m_uStart, m_tickCount(), m_iTimeOutMS);
}

bool WatchDogElapsed(uint32_t start, uint32_t now, int32_t timeOutMs) {
    // Start 0xFFFFFF00 and now 0x00000010 give 0x110, that is 272 ms even though the counter
    // wrapped in between.
    return static_cast<uint32_t>(now - start) > static_cast<uint32_t>(timeOutMs);
}
