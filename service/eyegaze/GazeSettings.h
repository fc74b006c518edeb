// The fields of the eye tracker that the requests set and the gaze paths read, each safe to
// read from the library's threads while a request changes it.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

// Smoothing indexes the requests accept; others are brought into this range, so the window
// stays within the 100-sample histories (1..100 samples).
inline constexpr int32_t kMinSmoothingIndex = 1;
inline constexpr int32_t kMaxSmoothingIndex = 21;

int32_t ClampSmoothingIndex(int32_t index);
// The pointer filter's window for a smoothing index: 1 for index 1, else 5 * index - 5.
int32_t SmoothingWindowForIndex(int32_t index);

// The screen region of EG__SET_PAUSE, in pixels; -1 each until set.
struct PauseRegion {
    int32_t x = -1;
    int32_t y = -1;
    int32_t width = -1;
    int32_t height = -1;

    // Edges included: x from region x to x + width, y from region y to y + height.
    bool Contains(int32_t px, int32_t py) const;
};

class GazeSettings {
public:
    // Selection (the selection push sends these three to the tracker).
    std::atomic<int32_t> m_iSelectionType{0};  // 1 = blink selection
    std::atomic<int32_t> m_iBlinkDurationMin{300};
    std::atomic<int32_t> m_iBlinkDurationMax{800};

    // Pointer filter.
    std::atomic<int32_t> EyeAveragingMethod{0};
    std::atomic<int32_t> EyeFixationWindowX{200};
    std::atomic<int32_t> EyeFixationWindowY{200};

    std::atomic<bool> m_bTryingToSleep{false};

    int32_t SmoothingIndex() const { return m_iSmoothingIndex.load(); }
    // The index is brought into 1..21 first; sets the window with it.
    void SetSmoothingIndex(int32_t index);
    // EyeRawAveraging: the filter window in samples, always 1..100.
    int32_t SmoothingWindow() const { return EyeRawAveraging.load(); }

    bool IsPaused() const { return m_bPaused.load(); }
    PauseRegion Region() const;
    // Mode 1 pauses, mode 0 resumes, other modes leave the flag; the region is always stored.
    // Returns the paused flag.
    bool SetPause(int32_t mode, PauseRegion region);

private:
    std::atomic<int32_t> m_iSmoothingIndex{4};
    std::atomic<int32_t> EyeRawAveraging{15};
    std::atomic<bool> m_bPaused{false};
    mutable std::mutex m_regionLock;  // the four values change together
    PauseRegion m_region;
};
