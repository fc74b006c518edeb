/*
 * Clamps the smoothing index and maps it to a window, tests points against the pause region and
 * guards that region with a mutex.
 */
#include "GazeSettings.h"

#include <algorithm>

int32_t ClampSmoothingIndex(int32_t index) {
    return std::clamp(index, kMinSmoothingIndex, kMaxSmoothingIndex);
}

int32_t SmoothingWindowForIndex(int32_t index) {
    // For example, index 1 gives 1 (5 * 1 - 5 would be 0), 4 gives 15 and 21 gives 100.
    return index == 1 ? 1 : 5 * index - 5;
}

bool PauseRegion::Contains(int32_t px, int32_t py) const {
    // 64-bit sums: a region near the end of the int32 range must not wrap.
    return px >= x && int64_t{px} <= int64_t{x} + width && py >= y &&
           int64_t{py} <= int64_t{y} + height;
}

void GazeSettings::SetSmoothingIndex(int32_t index) {
    const int32_t clamped = ClampSmoothingIndex(index);
    m_iSmoothingIndex.store(clamped);
    // The two stores are separate, so a reader between them can see the new index with the old
    // window.
    EyeRawAveraging.store(SmoothingWindowForIndex(clamped));
}

PauseRegion GazeSettings::Region() const {
    std::lock_guard<std::mutex> guard(m_regionLock);
    return m_region;
}

bool GazeSettings::SetPause(int32_t mode, PauseRegion region) {
    std::lock_guard<std::mutex> guard(m_regionLock);
    if (mode == 1) m_bPaused.store(true);
    if (mode == 0) m_bPaused.store(false);
    m_region = region;
    return m_bPaused.load();
}
