/*
 * Tests the watchdog's expiry check and its assertion report. WatchDogElapsed compares the
 * unsigned 32-bit difference of two millisecond ticks with the time-out, so a counter that wrapped
 * still measures the right span. WatchDog reads ticks from a source that can be injected. Enable
 * arms it and Kick restarts the count. A failed time-out check is written to stderr and execution
 * carries on.
 */
#include <gtest/gtest.h>

#include <thread>

#include "AssertionReport.h"
#include "WatchDog.h"

struct ElapsedCase {
    uint32_t start;
    uint32_t now;
    int32_t timeOut;
    bool expired;
};

class WatchDogElapsedTest : public testing::TestWithParam<ElapsedCase> {};

TEST_P(WatchDogElapsedTest, UsesTheUnsignedDifference) {
    const ElapsedCase& c = GetParam();
    EXPECT_EQ(WatchDogElapsed(c.start, c.now, c.timeOut), c.expired);
}

// Each row is start tick, current tick, time-out and expected result; the last row checks a zero
// difference.
INSTANTIATE_TEST_SUITE_P(
    Table, WatchDogElapsedTest,
    testing::Values(ElapsedCase{1000, 31000, 30000, false},  // exactly the time-out: not yet
                    ElapsedCase{1000, 31001, 30000, true},   // strictly greater
                    ElapsedCase{0xFFFFFF00, 0x00007000, 30000,
                                false},                                // wrapped: 0x7100 = 28928 ms
                    ElapsedCase{0xFFFFFF00, 0x00007500, 30000, true},  // wrapped: 30208 ms
                    ElapsedCase{5, 5, 30000, false}));

// Milliseconds that pass only when the test says so.
struct ManualTicks {
    uint32_t now = 5000;
    // The lambda captures this, so the ManualTicks must outlive any WatchDog holding the source;
    // each test declares the ticks before the dog, so the dog is destroyed first.
    WatchDog::TickSource Source() {
        return [this] { return now; };
    }
};

TEST(WatchDog, DisarmedNeverExpiresAndKickDoesNotArm) {
    ManualTicks ticks;
    WatchDog dog(ticks.Source());
    // Even a 1 ms time-out cannot expire while the dog was never enabled, since Kick only restarts
    // the count and does not arm it.
    dog.m_iTimeOutMS = 1;
    dog.Kick();
    ticks.now += 5;
    EXPECT_FALSE(dog.IsExpired());
}

TEST(WatchDog, ArmedExpiresAfterTheTimeOutAndKickRestartsIt) {
    ManualTicks ticks;
    WatchDog dog(ticks.Source());
    dog.m_iTimeOutMS = 20;
    dog.Enable(true);
    // The start tick is taken at Enable, so 20 ms later the difference equals the time-out and has
    // not yet passed it.
    ticks.now += 20;
    EXPECT_FALSE(dog.IsExpired()) << "expired only after more than the time-out";
    ticks.now += 1;
    EXPECT_TRUE(dog.IsExpired());
    dog.Kick();
    EXPECT_FALSE(dog.IsExpired());
    dog.Enable(false);
    ticks.now += 40;
    EXPECT_FALSE(dog.IsExpired());
}

TEST(WatchDog, ReadsTheSystemTickCountByDefault) {
    // With no source the dog reads the system tick count; a fresh 30 s time-out cannot pass within
    // the test.
    WatchDog dog;
    dog.m_iTimeOutMS = 30000;
    dog.Enable(true);
    EXPECT_FALSE(dog.IsExpired());
}

TEST(WatchDog, EnableWithoutTimeOutReportsAndGoesOn) {
    ManualTicks ticks;
    WatchDog dog(ticks.Source());
    // Enable with the time-out still at 0 fails the check m_iTimeOutMS > 0; the report goes to
    // stderr, which is captured here, and the call then returns.
    testing::internal::CaptureStderr();
    dog.Enable(true);
    std::string report = testing::internal::GetCapturedStderr();
    EXPECT_NE(report.find("Error:\n\nFile:  WatchDog.cpp\nLine:  "), std::string::npos) << report;
    EXPECT_NE(report.find("\nExpr:  m_iTimeOutMS > 0\n\nDo you want to keep running anyway?"),
              std::string::npos)
        << report;
    // Execution went on as if the check had held: the watchdog is armed (time-out 0).
    ticks.now += 1;
    EXPECT_TRUE(dog.IsExpired());
    dog.m_iTimeOutMS = 10;  // keep the destructor quiet
}

TEST(AssertionReport, TextCarriesFileNameLineAndExpression) {
    EXPECT_EQ(AssertionReportText("/src/service/rpc/WatchDog.cpp", 42, "m_iTimeOutMS > 0"),
              "Error:\n\nFile:  WatchDog.cpp\nLine:  42\nExpr:  m_iTimeOutMS > 0\n\n");
}

// One thread kicks while the main thread checks expiry; with a 30 s time-out every check must
// still see the dog unexpired.
TEST(WatchDog, ConcurrentKicksAndTestsAreSafe) {
    WatchDog dog;
    dog.m_iTimeOutMS = 30000;
    dog.Enable(true);
    std::thread kicker([&] {
        for (int i = 0; i < 10000; ++i) dog.Kick();
    });
    for (int i = 0; i < 10000; ++i) EXPECT_FALSE(dog.IsExpired());
    kicker.join();
}
