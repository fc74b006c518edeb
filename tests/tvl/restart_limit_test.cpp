// dravel restarts an unexpectedly ended selection program at most a few times a minute.
#include "kvx_korvane/tvl/restart_limit.h"

#include <gtest/gtest.h>

namespace {

using kvx_korvane::tvl::restart_limit;

TEST(restart_limit, at_most_five_restarts_within_any_minute) {
    restart_limit limit;
    struct {
        std::int64_t at;
        bool allowed;
        int recent;
    } steps[] = {
        {0, true, 1},      {1000, true, 2},   {2000, true, 3},   {3000, true, 4}, {4000, true, 5},
        {5000, false, 5},  {59999, false, 5}, {60000, true, 5},  // the restart at 0 left the window
        {60500, false, 5}, {61000, true, 5},  {200000, true, 1},
    };
    for (const auto& step : steps) {
        EXPECT_EQ(limit.allow(step.at), step.allowed) << step.at;
        EXPECT_EQ(limit.recent(step.at), step.recent) << step.at;
    }
}

TEST(restart_limit, its_own_numbers) {
    restart_limit limit(2, 1000);
    EXPECT_TRUE(limit.allow(10));
    EXPECT_TRUE(limit.allow(20));
    EXPECT_FALSE(limit.allow(30));
    EXPECT_TRUE(limit.allow(1010));
    EXPECT_EQ(limit.most(), 2);
    EXPECT_EQ(limit.window_ms(), 1000);
}

}  // namespace
