// The limit on protobuf's own log lines.
#include <gtest/gtest.h>

#include <vector>

#include "ProtobufLog.h"

namespace {

using namespace std::chrono_literals;

TEST(LogLineLimit, AdmitsAFewLinesPerWindowAndCountsTheRest) {
    LogLineLimit limit(3, 60s);
    const auto start = LogLineLimit::Clock::time_point(100s);
    struct Step {
        std::chrono::seconds at;  // after start
        bool admitted;
        uint64_t leftOut;
    };
    const std::vector<Step> steps = {
        {0s, true, 0},   {1s, true, 0},   {2s, true, 0},  // the window's three lines
        {3s, false, 0},  {59s, false, 0},                 // refused, counted
        {60s, true, 2},                                   // a new window reports them
        {61s, true, 0},  {62s, true, 0},  {63s, false, 0},
        {200s, true, 1},  // long after: a fresh window
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.at.count());
        uint64_t leftOut = 99;
        EXPECT_EQ(limit.Admit(start + step.at, leftOut), step.admitted);
        EXPECT_EQ(leftOut, step.leftOut);
    }
}

}  // namespace
