/*
 * Turns eye-tracker sample validity into a pointer-parking timer and turns selecting blinks into
 * clicks. The first invalid sample allocates a tick-timer slot, and each later one arms it. A
 * valid sample cancels it. When the timer fires, ParkPointer saves the pointer position and moves
 * the pointer to (0, 0). Click later uses that saved position if the pointer still sits at (0, 0).
 */
#include "BlinkSelection.h"

#include <algorithm>

#include "pointer/PointerMove.h"

BlinkSelection::BlinkSelection(GazeSettings& settings, platform::Pointer& pointer,
                               TickTimerTable& timers, std::function<void()> queueSelection)
    : m_settings(settings),
      m_pointer(pointer),
      m_timers(timers),
      m_queueSelection(std::move(queueSelection)) {}

BlinkSelection::~BlinkSelection() {
    m_timers.Free(BlinkTimerSlot());
}

// Example with selection type 1: a blink maximum of 2000 gives 2000/10 + 3 = 203 ticks, and 500
// gives 53, which is raised to 100.
int32_t BlinkSelection::ParkTicks(int32_t selectionType, int32_t blinkDurationMax) {
    if (selectionType != 1) return kBlinkTimerPeriod;
    return std::max(kBlinkTimerPeriod, blinkDurationMax / 10 + 3);
}

void BlinkSelection::OnValidSample() {
    m_timers.Cancel(BlinkTimerSlot());
}

void BlinkSelection::OnInvalidSample() {
    // The lock-free read skips the mutex once a slot exists. The second read under the lock stops
    // two concurrent invalid samples from each allocating a slot.
    int slot = m_iBlinkTimer.load();
    if (slot < 0) {
        std::lock_guard<std::mutex> guard(m_allocationLock);
        slot = m_iBlinkTimer.load();
        if (slot < 0) {
            slot = m_timers.Allocate(kBlinkTimerPeriod, [this] { ParkPointer(); });
            m_iBlinkTimer.store(slot);
        }
    }
    // The delay is computed again from the current settings on every invalid sample, so a change
    // to the blink maximum applies the next time the timer is armed.
    m_timers.ArmIfIdle(
        slot, ParkTicks(m_settings.m_iSelectionType.load(), m_settings.m_iBlinkDurationMax.load()));
}

void BlinkSelection::ParkPointer() {
    if (m_settings.m_bTryingToSleep.load()) return;
    {
        // Click reads this position from another thread through Remembered, so the write happens
        // under the same lock.
        std::lock_guard<std::mutex> guard(m_rememberedLock);
        m_remembered = m_pointer.Position();
    }
    m_pointer.MoveAbsolute(0, 0);
}

void BlinkSelection::Click() {
    if (m_settings.m_iSelectionType.load() != 1 || m_settings.m_bTryingToSleep.load()) return;
    platform::PointerPosition point = m_pointer.Position();
    // A pointer at exactly (0, 0) is taken as parked, so the click goes to the position saved
    // before parking.
    if (point == platform::PointerPosition{0, 0}) point = Remembered();
    if (m_settings.IsPaused() && !m_settings.Region().Contains(point.x, point.y)) return;
    pointer_move::MoveToPixel(m_pointer, point.x, point.y, m_pointer.PrimaryScreenSize());
    m_queueSelection();
}

platform::PointerPosition BlinkSelection::Remembered() const {
    std::lock_guard<std::mutex> guard(m_rememberedLock);
    return m_remembered;
}
