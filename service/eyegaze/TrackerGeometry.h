// Where the tracker sits relative to the screen, as the tracking sequence and the tracking
// points use it: the geometry block sent at every start, and the last SMI block sent, whose
// angle and z offset turn eye distances into the tracking points' distance. Reading the
// platform configuration and building the blocks join here.
#pragma once

#include <cstdint>
#include <mutex>

#include "CEyegazeLib.h"
#include "platform/Pointer.h"

// The SMI geometry block (7 x int32, in the order sent).
struct SmiGeometry {
    int32_t iScreenWidthMm = 0;
    int32_t iScreenHeightMm = 0;
    int32_t iScreenWidthPx = 0;
    int32_t iScreenHeightPx = 0;
    int32_t iOffsetYMm = 0;
    int32_t iOffsetZMm = 0;
    int32_t iAngleDeg = 0;
};

class TrackerGeometry {
public:
    // Start sequence step 3.
    void Send(CEyegazeLib& /*device*/, int /*kind*/, bool /*bIs5*/,
              platform::ScreenSize /*screen*/) {}
    // So that the next SMI push is sent even when it equals the last one.
    void ForgetLastSmiGeometry() {
        std::lock_guard<std::mutex> guard(m_lock);
        m_lastSmi.iScreenHeightPx = 0;
    }
    // All 0 until an SMI block was sent.
    SmiGeometry LastSmiGeometry() const {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_lastSmi;
    }

private:
    mutable std::mutex m_lock;
    SmiGeometry m_lastSmi;
};
