// The smoothing of the gaze pointer: two 100-entry histories of raw points and the five ways of
// reducing the last N of them to the point the pointer goes to.
#pragma once

#include <array>
#include <cstdint>
#include <span>

// Values of EyeAveragingMethod; any other value smooths with the mean.
enum SmoothingMethod : int32_t {
    eSmoothMean = 0,
    eSmoothMedian = 1,
    eSmoothMode = 2,
    eSmoothMeanOrMedian =
        3,                  // the mean, or the median while the point is inside the fixation window
    eSmoothMeanOrMode = 4,  // the mean, or the mode while the point is inside the fixation window
};

// Integer sum divided by the count, truncated.
int32_t MeanOf(std::span<const int32_t> values);
// The element at index count / 2 after ordering (the upper middle for an even count).
int32_t MedianOf(std::span<const int32_t> values);
// The most frequent value; several equally frequent values give their mean when there are
// fewer than 6 of them, else their median.
int32_t ModeOf(std::span<const int32_t> values);

class PointerFilter {
public:
    static constexpr int kHistory = 100;
    using History = std::array<int32_t, kHistory>;

    struct Options {
        int32_t method = eSmoothMean;
        int32_t window = 15;  // N, 1..100
        int32_t fixationWindowX = 200;
        int32_t fixationWindowY = 200;
    };
    struct Result {
        int32_t x = 0;
        int32_t y = 0;
        bool bFixation = false;  // the raw point lies inside the fixation window
    };

    // Shifts the histories by one, puts the point at the end and smooths the last N.
    Result Add(int32_t x, int32_t y, const Options& options);

    // Oldest first; the newest point is the last entry.
    const History& HistoryX() const { return m_x; }
    const History& HistoryY() const { return m_y; }

private:
    History m_x{};
    History m_y{};
};
