// The pointer filter's five smoothing methods, the smoothing index, and the pointer path that
// moves the pointer (clamped) and sends the position (unclamped).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DiagnosticsLog.h"
#include "GazeSettings.h"
#include "PointerFilter.h"
#include "PointerPath.h"
#include "pointer/PointerMove.h"

namespace {

using Point = std::pair<int32_t, int32_t>;

// One parameterized smoothing check. A fresh filter takes the points one by one, and only the
// result of the last Add is compared. For example, a window of 4 fed (10, 40) and (20, 40) gives x
// (0 + 0 + 10 + 20) / 4 = 7 and y 80 / 4 = 20, because the empty slots before the first point
// count as zeros.
struct SmoothingCase {
    std::string name;
    int32_t method;
    int32_t window;
    std::vector<Point> points;  // fed in order; the expectation is for the last one
    Point expected;
    bool bFixation;
    // The edge cases measure against 200. A raw point 200 from the mean counts as outside and 199
    // counts as inside, so (0, 0), (398, 0) gives mean 199 and the upper middle of {0, 398}, which
    // is 398.
    int32_t fixationWindow = 200;
};

// Ten points from (0, 0) to (90, 900) and then ones that make each method differ.
const std::vector<SmoothingCase> kSmoothingCases = {
    {"window 1 follows the raw point", eSmoothMean, 1, {{5, 7}, {800, 3}}, {800, 3}, true},
    {"mean of the window, zeros before the first point",
     eSmoothMean,
     4,
     {{10, 40}, {20, 40}},
     {7, 20},
     true},
    {"mean is truncated", eSmoothMean, 3, {{1, -1}, {1, -1}, {0, -2}}, {0, -1}, true},
    {"median is the upper middle",
     eSmoothMedian,
     4,
     {{1, 1}, {2, 2}, {3, 3}, {4, 4}},
     {3, 3},
     true},
    {"median of an odd window", eSmoothMedian, 3, {{9, 1}, {1, 9}, {5, 5}}, {5, 5}, true},
    {"mode, one most frequent value",
     eSmoothMode,
     5,
     {{7, 2}, {7, 2}, {3, 9}, {1, 2}, {7, 5}},
     {7, 2},
     true},
    {"mode ties below six give their mean",
     eSmoothMode,
     4,
     {{10, 1}, {10, 1}, {20, 3}, {20, 3}},
     {15, 2},
     true},
    {"mode ties of six or more give their median",
     eSmoothMode,
     6,
     {{1, 6}, {2, 5}, {3, 4}, {4, 3}, {5, 2}, {6, 1}},
     {4, 4},
     true},
    {"mean or median: inside the fixation window the median",
     eSmoothMeanOrMedian,
     3,
     {{100, 100}, {100, 100}, {160, 100}},
     {100, 100},
     true},
    {"mean or median: outside, the mean",
     eSmoothMeanOrMedian,
     3,
     {{0, 0}, {0, 0}, {900, 0}},
     {300, 0},
     false},
    {"mean or mode: inside, the mode",
     eSmoothMeanOrMode,
     3,
     {{100, 50}, {100, 50}, {130, 80}},
     {100, 50},
     true},
    {"mean or mode: outside, the mean",
     eSmoothMeanOrMode,
     3,
     {{0, 0}, {0, 0}, {0, 900}},
     {0, 300},
     false},
    {"other methods smooth with the mean", 17, 2, {{10, 10}, {20, 30}}, {15, 20}, true},
    // The raw point is exactly EyeFixationWindowX away from the mean: outside.
    {"a point on the fixation window's edge is outside",
     eSmoothMeanOrMedian,
     2,
     {{0, 0}, {400, 0}},
     {200, 0},
     false},
    {"one less than the window is inside",
     eSmoothMeanOrMedian,
     2,
     {{0, 0}, {398, 0}},
     {398, 0},
     true},
    {"the fixation flag of the mean is measured against the result",
     eSmoothMean,
     2,
     {{0, 0}, {400, 0}},
     {200, 0},
     false},
};

// An empty fixture that runs each SmoothingCase as its own named test.
class Smoothing : public ::testing::TestWithParam<SmoothingCase> {};

TEST_P(Smoothing, LastPointGivesExpectedResult) {
    const SmoothingCase& c = GetParam();
    PointerFilter filter;
    // The fields in order are method, window, x fixation window and y fixation window. These cases
    // pass the same value for both axes.
    PointerFilter::Options options{c.method, c.window, c.fixationWindow, c.fixationWindow};
    PointerFilter::Result result;
    // Each Add overwrites the result. The earlier points only fill the history, which the last
    // point's result is then computed from.
    for (const Point& p : c.points) result = filter.Add(p.first, p.second, options);
    EXPECT_EQ(result.x, c.expected.first);
    EXPECT_EQ(result.y, c.expected.second);
    EXPECT_EQ(result.bFixation, c.bFixation);
}

// gtest takes only letters, digits and underscores in test names, so every other character of the
// case name becomes '_'.
INSTANTIATE_TEST_SUITE_P(Methods, Smoothing, ::testing::ValuesIn(kSmoothingCases),
                         [](const auto& info) {
                             std::string name;
                             for (char c : info.param.name)
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

TEST(Smoothing, WindowOneFollowsEveryRawPointWithEveryMethod) {
    // With a window of 1, each of the methods 0 to 4 must return the raw point. The strides 37 and
    // 53 wrap inside 1920x1080, so consecutive points differ.
    for (int32_t method : {0, 1, 2, 3, 4}) {
        PointerFilter filter;
        for (int i = 0; i < 300; ++i) {
            const int32_t x = (i * 37) % 1920, y = (i * 53) % 1080;
            const auto result = filter.Add(x, y, {method, 1, 200, 200});
            ASSERT_EQ(result.x, x) << "method " << method << " point " << i;
            ASSERT_EQ(result.y, y);
        }
    }
}

TEST(Smoothing, HistoriesKeepTheLastHundredOldestFirst) {
    PointerFilter filter;
    // With default options, 130 points go in. Only the last 100 are kept, so the oldest kept is
    // 130 - 100 + 1 = 31, and y mirrors x with its sign flipped.
    for (int i = 1; i <= 130; ++i) filter.Add(i, -i, {});
    EXPECT_EQ(filter.HistoryX().front(), 31);
    EXPECT_EQ(filter.HistoryX().back(), 130);
    EXPECT_EQ(filter.HistoryY().back(), -130);
}

TEST(Smoothing, WindowOfAHundredUsesTheWholeHistory) {
    PointerFilter filter;
    PointerFilter::Result result;
    // All 100 points fall inside the window, and the mean truncates 49.5 down to 49.
    for (int i = 0; i < 100; ++i) result = filter.Add(i, 0, {eSmoothMean, 100, 1, 1});
    EXPECT_EQ(result.x, 49);  // 4950 / 100
}

// The index passed in, the index read back after it is kept in range, and the smoothing window
// that index gives.
struct IndexCase {
    int32_t index;
    int32_t storedIndex;
    int32_t window;
};

TEST(SmoothingIndex, GivesTheWindowAndStaysWithinTheHistory) {
    // Stored indexes stay within 1 to 21. Both 22 and INT32_MAX store 21 (window 100), and 0, -7
    // and INT32_MIN store 1 (window 1), with no overflow at either extreme.
    const IndexCase cases[] = {{1, 1, 1},        {2, 2, 5}, {4, 4, 15}, {21, 21, 100},
                               {22, 21, 100},    {0, 1, 1}, {-7, 1, 1}, {INT32_MAX, 21, 100},
                               {INT32_MIN, 1, 1}};
    for (const IndexCase& c : cases) {
        GazeSettings settings;
        settings.SetSmoothingIndex(c.index);
        EXPECT_EQ(settings.SmoothingIndex(), c.storedIndex) << c.index;
        EXPECT_EQ(settings.SmoothingWindow(), c.window) << c.index;
    }
}

TEST(SmoothingIndex, DefaultIsFourWithAWindowOfFifteen) {
    GazeSettings settings;
    EXPECT_EQ(settings.SmoothingIndex(), 4);
    EXPECT_EQ(settings.SmoothingWindow(), 15);
}

TEST(PauseRegion, EdgesAreInside) {
    // The region spans x 100 to 150 and y 200 to 220, both ends included. Its corners are inside,
    // and one step past any edge is outside.
    const PauseRegion region{100, 200, 50, 20};
    struct Case {
        int32_t x, y;
        bool inside;
    } cases[] = {{100, 200, true}, {150, 220, true},  {150, 200, true},  {100, 220, true},
                 {99, 210, false}, {151, 210, false}, {120, 199, false}, {120, 221, false}};
    for (const Case& c : cases) EXPECT_EQ(region.Contains(c.x, c.y), c.inside) << c.x << "," << c.y;
}

TEST(PauseRegion, ARegionAtTheEndOfTheRangeDoesNotWrap) {
    // Here x + 100 would pass INT32_MAX. Contains must not wrap that end around, so x = 0 stays
    // outside while INT32_MAX is inside.
    const PauseRegion region{INT32_MAX - 10, 0, 100, 100};
    EXPECT_TRUE(region.Contains(INT32_MAX, 50));
    EXPECT_FALSE(region.Contains(0, 50));
}

TEST(PauseSetting, ModeOnePausesModeZeroResumesOthersKeepAndTheRegionIsStored) {
    GazeSettings settings;
    // SetPause returns whether the gaze is paused after the call. Mode 1 pauses, 7 leaves it
    // paused, 0 resumes and -1 leaves it resumed. The region is stored with modes 7 and -1 alike,
    // so the last {1, 1, 1, 1} leaves a height of 1.
    EXPECT_TRUE(settings.SetPause(1, {1, 2, 3, 4}));
    EXPECT_TRUE(settings.SetPause(7, {5, 6, 7, 8}));
    EXPECT_EQ(settings.Region().x, 5);
    EXPECT_FALSE(settings.SetPause(0, {9, 9, 9, 9}));
    EXPECT_FALSE(settings.SetPause(-1, {1, 1, 1, 1}));
    EXPECT_EQ(settings.Region().height, 1);
}

TEST(PointerMove, ForwardFormulaIsIntegerDivision) {
    // The absolute value is pixel * 65535 / size, truncated. So 960 of 1920 gives 32767.5, kept as
    // 32767, and 1919 of 1920 gives 65500.87, kept as 65500. A size of 0 gives 0.
    EXPECT_EQ(pointer_move::PixelToAbsolute(0, 1920), 0);
    EXPECT_EQ(pointer_move::PixelToAbsolute(960, 1920), 32767);
    EXPECT_EQ(pointer_move::PixelToAbsolute(1919, 1920), 65500);
    EXPECT_EQ(pointer_move::PixelToAbsolute(767, 768), 65449);
    EXPECT_EQ(pointer_move::PixelToAbsolute(5, 0), 0);
    // For these common widths and heights, every pixel must come back unchanged from
    // platform::AbsoluteToPixel.
    for (int32_t size : {1920, 1366, 1080, 768})
        for (int32_t p = 0; p < size; ++p)
            ASSERT_EQ(platform::AbsoluteToPixel(pointer_move::PixelToAbsolute(p, size), size), p);
}

// The recording pointer sits on a 1920x1080 screen and keeps each absolute move. The sink lambda
// collects each position the path sends.
class PointerPathTest : public ::testing::Test {
protected:
    GazeSettings settings;
    platform::RecordingPointer pointer{{1920, 1080}};
    DiagnosticsLog log;
    std::vector<Point> positions;
    PointerPath path{settings, pointer, log,
                     [this](int32_t x, int32_t y) { positions.emplace_back(x, y); }};

    // Index 1 gives a window of 1, so the path passes raw points through unless a test changes the
    // index.
    void SetUp() override { settings.SetSmoothingIndex(1); }
};

TEST_F(PointerPathTest, PointerIsClampedToTheScreenThePositionIsNot) {
    // The move is clamped to (1919, 0), the last pixel on each axis, which is 1919 * 65535 / 1920
    // in absolute units. The sent position keeps (2500, -40).
    ASSERT_TRUE(path.Run(2500, -40));
    ASSERT_TRUE(path.Run(700, 300));
    EXPECT_EQ(pointer.Moves(),
              (std::vector<platform::PointerPosition>{{1919 * 65535 / 1920, 0},
                                                      {700 * 65535 / 1920, 300 * 65535 / 1080}}));
    EXPECT_EQ(positions, (std::vector<Point>{{2500, -40}, {700, 300}}));
    // Position reports the last move converted back to pixels.
    EXPECT_EQ(pointer.Position(), (platform::PointerPosition{700, 300}));
}

TEST_F(PointerPathTest, TryingToSleepKeepsThePointerAndSendsNothing) {
    // While m_bTryingToSleep is set, Run still returns true but neither moves the pointer nor
    // sends a position. Once the flag is cleared, points flow again.
    settings.m_bTryingToSleep = true;
    ASSERT_TRUE(path.Run(100, 100));
    EXPECT_TRUE(pointer.Moves().empty());
    EXPECT_TRUE(positions.empty());
    settings.m_bTryingToSleep = false;
    ASSERT_TRUE(path.Run(200, 200));
    EXPECT_EQ(positions, (std::vector<Point>{{200, 200}}));
}

TEST_F(PointerPathTest, SmoothsWithTheCurrentSettings) {
    // The index is changed after SetUp, and the path reads it on each Run. The points 0, 100, 200,
    // 300 and 400 average to 1000 / 5 = 200.
    settings.SetSmoothingIndex(2);  // a window of 5
    for (int i = 0; i < 5; ++i) path.Run(100 * i, 0);
    EXPECT_EQ(positions.back(), (Point{200, 0}));
}

TEST_F(PointerPathTest, ACallerWhileAnotherIsInsideSkipsItsPoint) {
    // The position sink runs inside the path: a point offered from there finds it busy.
    PointerPath* self = nullptr;
    std::vector<bool> nested;
    PointerPath reentrant{settings, pointer, log, [&](int32_t x, int32_t) {
                              // Only the outer point (x = 5) nests a call. The nested Run(1, 1)
                              // finds the path busy and returns false, so the sink never runs for
                              // x = 1.
                              if (x == 5) nested.push_back(self->Run(1, 1));
                          }};
    self = &reentrant;
    EXPECT_TRUE(reentrant.Run(5, 5));
    EXPECT_EQ(nested, (std::vector<bool>{false}));
    // Once the outer Run has returned, the path takes points again.
    EXPECT_TRUE(reentrant.Run(6, 6)) << "free again afterwards";
}

}  // namespace
