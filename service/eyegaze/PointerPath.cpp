/*
 * Runs one gaze point through the filter, clamps it to the primary screen and logs the step.
 * Unless the sleep flag is set, it then moves the pointer and reports the unclamped point.
 */
#include "PointerPath.h"

#include "DiagnosticsLog.h"
#include "pointer/PointerMove.h"

PointerPath::PointerPath(GazeSettings& settings, platform::Pointer& pointer, DiagnosticsLog& log,
                         PositionSink positions)
    : m_settings(settings), m_pointer(pointer), m_log(log), m_positions(std::move(positions)) {}

bool PointerPath::Run(int32_t x, int32_t y) {
    // Only the caller that swaps false to true goes on. The acquire pairs with the release at the
    // end, so the next caller sees the filter's writes.
    if (m_bBusy.exchange(true, std::memory_order_acquire)) return false;

    PointerStep step;
    step.rawX = x;
    step.rawY = y;
    step.options = {m_settings.EyeAveragingMethod.load(), m_settings.SmoothingWindow(),
                    m_settings.EyeFixationWindowX.load(), m_settings.EyeFixationWindowY.load()};
    const PointerFilter::Result smoothed = m_filter.Add(x, y, step.options);
    step.smoothedX = smoothed.x;
    step.smoothedY = smoothed.y;
    step.bFixation = smoothed.bFixation;
    step.filter = &m_filter;

    const platform::ScreenSize screen = m_pointer.PrimaryScreenSize();
    const platform::PointerPosition clamped =
        pointer_move::ClampToScreen(smoothed.x, smoothed.y, screen);
    step.clampedX = clamped.x;
    step.clampedY = clamped.y;
    m_log.AppendPointerFields(step);

    if (!m_settings.m_bTryingToSleep.load()) {
        pointer_move::MoveToPixel(m_pointer, clamped.x, clamped.y, screen);
        m_positions(smoothed.x, smoothed.y);
    }
    // The log line is finished even while sleeping, so every run that gets past the busy flag
    // leaves one line.
    m_log.WriteLine();

    m_bBusy.store(false, std::memory_order_release);
    return true;
}
