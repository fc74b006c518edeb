// The fixed and the tolerant dwell over scripted pointer paths: samples every 20 ms, time
// advancing one millisecond at a time (a poll between samples), the selection times recorded.
#include "selection/dwell_detector.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

using namespace selection;

namespace {

using path = std::function<std::optional<point>(time_ms)>;

// Times and points of every selection made during one run, in order.
struct outcome {
    std::vector<time_ms> times;
    std::vector<point> points;
};

// Time advances 1 ms at a time from 0 to end inclusive. Every 20 ms the path's point, if it has
// one, is fed to the detector. The detector is polled whenever no sample was fed or the feed
// selected nothing, so at most one selection is recorded per millisecond.
outcome run(dwell_detector& detector, const path& where, time_ms end) {
    outcome result;
    for (time_ms t = 0; t <= end; ++t) {
        std::optional<point> due;
        if (t % 20 == 0) {
            if (auto p = where(t)) due = detector.feed(*p, t);
        }
        if (!due) due = detector.poll(t);
        if (due) {
            result.times.push_back(t);
            result.points.push_back(*due);
        }
    }
    return result;
}

dwell_parameters parameters() {
    // The expected times in the scenarios below depend on these values, so changing one shifts
    // them.
    return {40.0, 200, 120.0, 300, 500};
}

// A -1 for either repeat value leaves auto-repeat off, as in the scenarios that select only once.
selection_timing timing(int dwell, int repeat_delay = -1, int repeat_interval = -1) {
    selection_timing t;
    t.dwell_ms = dwell;
    t.repeat_delay_ms = repeat_delay;
    t.repeat_interval_ms = repeat_interval;
    return t;
}

struct scenario {
    const char* name;
    selection_timing timing;
    path where;
    time_ms end;
    std::vector<time_ms> fixed;     // selection times of the fixed dwell
    std::vector<time_ms> tolerant;  // and of the tolerant one
};

const point spot{500, 500};
const point away{1500, 800};

// The gaze wandering: 150 px further every sample, never resting.
point moving(time_ms t) {
    // At 150 px per sample, consecutive points are far apart, so nothing rests. x wraps at 1800;
    // for example, t = 240 gives (12*150) % 1800 = 0.
    return {static_cast<double>((t / 20) * 150 % 1800), 900};
}

path fixation_until(time_ms until) {
    // The gaze rests on spot before until and wanders afterwards; the dwell counts from the first
    // sample at t = 0.
    return [until](time_ms t) { return t < until ? spot : moving(t); };
}

TEST(dwell_detectors, scenarios) {
    // Repeat row: the first selection comes at 1000 and the next 500 ms later at 1500. After that
    // one comes every 250 ms, at 1750 and 2000, and the gaze leaves at 2100, before 2250 is
    // reached.
    const scenario scenarios[] = {
        {"a fixation longer than the dwell time selects once",
         timing(1000),
         fixation_until(1200),
         3000,
         {1000},
         {1000}},
        {"a shorter one does not", timing(1000), fixation_until(800), 3000, {}, {}},
        {"a long fixation selects once without auto-repeat",
         timing(1000),
         fixation_until(5000),
         6000,
         {1000},
         {1000}},
        {"auto-repeat: after the delay, then at the interval",
         timing(1000, 500, 250),
         fixation_until(2100),
         3000,
         {1000, 1500, 1750, 2000},
         {1000, 1500, 1750, 2000}},
        {"a 100 ms excursion of 60 px pauses the tolerant dwell, restarts the fixed one",
         timing(1000),
         [](time_ms t) {
             // The fixed dwell restarts when the gaze returns at 500 and selects at 1500; the
             // tolerant one only pauses for the 100 ms away and selects at 1100.
             return t >= 400 && t < 500 ? point{560, 500} : t < 2000 ? spot : moving(t);
         },
         2500,
         {1500},
         {1100}},
        {"an excursion beyond the grace time is a move for both",
         timing(1000),
         [](time_ms t) {
             // Away for 300 ms: both dwells restart on the return at 700 and select at 1700.
             return t >= 400 && t < 700 ? point{560, 500} : t < 2500 ? spot : moving(t);
         },
         3000,
         {1700},
         {1700}},
        {"a jump beyond the restart distance restarts both at once",
         timing(1000),
         [](time_ms t) {
             // Both dwells restart at the jump at 400 and select at 1400.
             return t < 400 ? spot : t < 2000 ? point{700, 500} : moving(t);
         },
         2500,
         {1400},
         {1400}},
        {"noise of +-30 px restarts the fixed dwell; the tolerant one pauses on each excursion",
         timing(1000),
         [](time_ms t) {
             // The points alternate 60 px apart on each sample, so the fixed dwell never lasts
             // 1000 ms. The tolerant one still selects, at 1980, later than 1000 because of its
             // pauses.
             return point{(t / 20) % 2 ? 530.0 : 470.0, 500};
         },
         2500,
         {},
         {1980}},
        {"no samples for longer than the stale time ends the fixation",
         timing(1000),
         [](time_ms t) { return t < 300 ? std::optional<point>(spot) : std::nullopt; },
         2000,
         {},
         {}},
        {"the gaze coming to rest after a selection waits out the refractory time",
         timing(1000),
         [](time_ms t) {
             // The rest on (900,500) begins at 1100, yet the second selection comes at 2300, 1000
             // ms after 1300, which is 300 ms after the first selection.
             return t < 1100 ? spot : point{900, 500};
         },
         3000,
         {1000, 2300},
         {1000, 2300}},
    };
    for (const scenario& s : scenarios) {
        auto fixed = make_fixed_dwell(parameters());
        fixed->set_timing(s.timing);
        EXPECT_EQ(run(*fixed, s.where, s.end).times, s.fixed) << "fixed: " << s.name;
        auto tolerant = make_tolerant_dwell(parameters());
        tolerant->set_timing(s.timing);
        EXPECT_EQ(run(*tolerant, s.where, s.end).times, s.tolerant) << "tolerant: " << s.name;
    }
}

// x alternates between 490 and 510 on every sample, and y between 495 and 505 every two samples.
// The tolerant dwell reports their centre near (500,500), while the fixed dwell reports the first
// sample (490,495), taken at t = 0.
TEST(dwell_detectors, tolerant_selects_at_the_fixation_centre_fixed_at_its_first_sample) {
    const path noisy = [](time_ms t) {
        return point{(t / 20) % 2 ? 510.0 : 490.0, (t / 40) % 2 ? 505.0 : 495.0};
    };
    auto tolerant = make_tolerant_dwell(parameters());
    tolerant->set_timing(timing(1000));
    const outcome t = run(*tolerant, noisy, 1100);
    ASSERT_EQ(t.points.size(), 1u);
    EXPECT_NEAR(t.points[0].x, 500, 1.0);
    EXPECT_NEAR(t.points[0].y, 500, 1.0);
    auto fixed = make_fixed_dwell(parameters());
    fixed->set_timing(timing(1000));
    const outcome f = run(*fixed, noisy, 1100);
    ASSERT_EQ(f.points.size(), 1u);
    EXPECT_EQ(f.points[0], (point{490, 495}));
}

// Feeding spot at 100 sets the deadline to 1100, so by 600 half the dwell has passed. Shortening
// the dwell to 400 moves the deadline at once to 500, where poll selects. After that the used
// fixation shows no progress and no deadline. A new point at 700 gets the deadline 800 + 400 =
// 1200. reset clears both the deadline and the focus.
TEST(dwell_detectors, deadline_progress_and_timing_change) {
    auto detector = make_tolerant_dwell(parameters());
    detector->set_timing(timing(1000));
    EXPECT_FALSE(detector->deadline());
    EXPECT_EQ(detector->progress(0), 0.0);
    EXPECT_FALSE(detector->feed(spot, 100));
    EXPECT_EQ(detector->deadline(), 1100);
    EXPECT_DOUBLE_EQ(detector->progress(600), 0.5);
    detector->set_timing(timing(400));  // late settings apply to the dwell under way
    EXPECT_EQ(detector->deadline(), 500);
    EXPECT_EQ(detector->poll(500), spot);
    EXPECT_EQ(detector->progress(600), 0.0) << "used fixation, no repeat";
    EXPECT_FALSE(detector->deadline());
    EXPECT_FALSE(detector->feed(away, 700));
    EXPECT_EQ(detector->deadline(), 1200) << "refractory until 800, then 400 ms";
    detector->reset();
    EXPECT_FALSE(detector->deadline());
    EXPECT_FALSE(detector->focus());
}

}  // namespace
