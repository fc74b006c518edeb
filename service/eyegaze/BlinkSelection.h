// Blink selection: while the eyes are closed the pointer is parked in the corner after a
// while (the blink timer), and a selecting blink reported by the library clicks where the
// pointer was.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

#include "GazeSettings.h"
#include "TickTimerTable.h"
#include "platform/Pointer.h"

class BlinkSelection {
public:
    // The blink timer's period when it is allocated.
    static constexpr int32_t kBlinkTimerPeriod = 100;

    // `queueSelection` hands a blink selection to the selection program (if it is listening).
    BlinkSelection(GazeSettings& settings, platform::Pointer& pointer, TickTimerTable& timers,
                   std::function<void()> queueSelection);
    // Frees the blink timer's slot.
    ~BlinkSelection();
    BlinkSelection(const BlinkSelection&) = delete;
    BlinkSelection& operator=(const BlinkSelection&) = delete;

    // Ticks until the pointer is parked: max(100, blink maximum / 10 + 3) with blink
    // selection (selection type 1), else 100.
    static int32_t ParkTicks(int32_t selectionType, int32_t blinkDurationMax);

    // A valid sample: the eyes are open, the blink timer stops.
    void OnValidSample();
    // An invalid sample: the blink timer starts unless it runs or has fired already.
    void OnInvalidSample();

    // The blink timer's action: unless trying to sleep, remember where the pointer is and
    // move it to (0, 0).
    void ParkPointer();
    // A selecting blink (only with selection type 1): unless trying to sleep, move the pointer
    // to where it is, or was before it was parked, and send a blink selection; while paused
    // only inside the pause region.
    void Click();

    int BlinkTimerSlot() const { return m_iBlinkTimer.load(); }
    platform::PointerPosition Remembered() const;

private:
    GazeSettings& m_settings;
    platform::Pointer& m_pointer;
    TickTimerTable& m_timers;
    std::function<void()> m_queueSelection;

    std::mutex m_allocationLock;
    std::atomic<int> m_iBlinkTimer{-1};  // allocated on first need
    // Taken by the blink timer's action, which runs under the timer table's lock.
    mutable std::mutex m_rememberedLock;
    platform::PointerPosition m_remembered;
};
