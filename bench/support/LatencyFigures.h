// Time stamps and percentiles shared by the benchmarks that time one path through the service
// next to a raw reference.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

inline int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

// The value below which `fraction` of the nanosecond samples lie, in microseconds (0 when empty).
inline double PercentileUs(std::vector<int64_t> values, double fraction) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return static_cast<double>(
               values[static_cast<size_t>(fraction * static_cast<double>(values.size() - 1))]) /
           1000.0;
}

// One path's time samples in nanoseconds.
struct LatencySamples {
    std::vector<int64_t> ns;
    double P50() const { return PercentileUs(ns, 0.50); }
    double P99() const { return PercentileUs(ns, 0.99); }
};

}  // namespace bench
