// The gaze pointer path: smooths each gaze point, moves the system pointer to it (clamped to
// the primary screen) and hands the unclamped point on as a position message.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "GazeSettings.h"
#include "PointerFilter.h"
#include "platform/Pointer.h"

class DiagnosticsLog;

// One pointer update, as the advanced log records it.
struct PointerStep {
    int32_t rawX = 0, rawY = 0;
    int32_t clampedX = 0, clampedY = 0;
    int32_t smoothedX = 0, smoothedY = 0;
    bool bFixation = false;
    PointerFilter::Options options;
    const PointerFilter* filter = nullptr;  // the histories after this point
};

class PointerPath {
public:
    // Receives the smoothed point before clamping (the position message).
    using PositionSink = std::function<void(int32_t x, int32_t y)>;

    PointerPath(GazeSettings& settings, platform::Pointer& pointer, DiagnosticsLog& log,
                PositionSink positions);

    // One gaze point. False when another caller is inside: its point is skipped, never waited
    // for. While trying to sleep the filter still runs but nothing moves or is sent.
    bool Run(int32_t x, int32_t y);

private:
    GazeSettings& m_settings;
    platform::Pointer& m_pointer;
    DiagnosticsLog& m_log;
    PositionSink m_positions;
    std::atomic<bool> m_bBusy{false};
    PointerFilter m_filter;  // used only by the caller holding the busy flag
};
