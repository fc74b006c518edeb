/*
 * Smooths gaze points with the mean, median or mode over the newest N samples of fixed 100-entry
 * histories. Add shifts the histories, clamps N to 1..100 and picks the statistic. The helpers
 * copy into 100-entry arrays, so each needs between 1 and kHistory values.
 */
#include "PointerFilter.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

int32_t MeanOf(std::span<const int32_t> values) {
    // An int64 sum of at most 100 int32 values cannot overflow. The division truncates toward
    // zero, so -1 and -2 give -1.
    int64_t sum = 0;
    for (int32_t value : values) sum += value;
    return static_cast<int32_t>(sum / static_cast<int64_t>(values.size()));
}

int32_t MedianOf(std::span<const int32_t> values) {
    // Works on a copy, so nth_element does not disturb the order of the history.
    std::array<int32_t, PointerFilter::kHistory> ordered{};
    std::copy(values.begin(), values.end(), ordered.begin());
    const auto middle = ordered.begin() + values.size() / 2;
    // Example: {5, 1, 3, 2} has middle index 2, so the result is 3.
    std::nth_element(ordered.begin(), middle, ordered.begin() + values.size());
    return *middle;
}

int32_t ModeOf(std::span<const int32_t> values) {
    std::array<int32_t, PointerFilter::kHistory> sorted{};
    std::copy(values.begin(), values.end(), sorted.begin());
    std::sort(sorted.begin(), sorted.begin() + values.size());
    // The values that share the highest count, in ascending order.
    std::array<int32_t, PointerFilter::kHistory> winners{};
    size_t winnerCount = 0;
    size_t bestCount = 0;
    for (size_t start = 0; start < values.size();) {
        size_t end = start;
        while (end < values.size() && sorted[end] == sorted[start]) ++end;
        const size_t count = end - start;
        if (count > bestCount) {
            bestCount = count;
            winnerCount = 0;
        }
        if (count == bestCount) winners[winnerCount++] = sorted[start];
        start = end;
    }
    const std::span<const int32_t> tied(winners.data(), winnerCount);
    // Example: in {1, 1, 2, 2, 9}, 1 and 2 tie at count 2 and give their mean, 1. Six or more tied
    // values give the one at index count / 2.
    return winnerCount < 6 ? MeanOf(tied) : tied[winnerCount / 2];
}

namespace {

bool InsideWindow(int32_t x, int32_t y, int32_t centreX, int32_t centreY,
                  const PointerFilter::Options& options) {
    // The differences are taken in 64 bits so they cannot wrap; a distance equal to the window
    // counts as outside.
    return std::llabs(int64_t{x} - centreX) < options.fixationWindowX &&
           std::llabs(int64_t{y} - centreY) < options.fixationWindowY;
}

}  // namespace

PointerFilter::Result PointerFilter::Add(int32_t x, int32_t y, const Options& options) {
    // The histories start as zeros, so early points are smoothed together with them: a first point
    // (100, 100) with window 15 and the mean gives (6, 6).
    std::shift_left(m_x.begin(), m_x.end(), 1);
    std::shift_left(m_y.begin(), m_y.end(), 1);
    m_x.back() = x;
    m_y.back() = y;

    const size_t window = static_cast<size_t>(std::clamp(options.window, 1, kHistory));
    const std::span<const int32_t> lastX(m_x.end() - window, window);
    const std::span<const int32_t> lastY(m_y.end() - window, window);

    Result result;
    switch (options.method) {
        case eSmoothMedian:
            result = {MedianOf(lastX), MedianOf(lastY)};
            break;
        case eSmoothMode:
            result = {ModeOf(lastX), ModeOf(lastY)};
            break;
        case eSmoothMeanOrMedian:
        case eSmoothMeanOrMode: {
            result = {MeanOf(lastX), MeanOf(lastY)};
            result.bFixation = InsideWindow(x, y, result.x, result.y, options);
            // Fixation is judged against the mean and that verdict is kept, even though the point
            // is then replaced by the median or mode.
            if (result.bFixation) {
                const bool median = options.method == eSmoothMeanOrMedian;
                result.x = median ? MedianOf(lastX) : ModeOf(lastX);
                result.y = median ? MedianOf(lastY) : ModeOf(lastY);
            }
            return result;
        }
        default:
            result = {MeanOf(lastX), MeanOf(lastY)};
            break;
    }
    result.bFixation = InsideWindow(x, y, result.x, result.y, options);
    return result;
}
