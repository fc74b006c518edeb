// The benchmark's gaze files (one session of known fixations at 4, 12 and 20 px noise) through
// the fixed and the tolerant dwell side by side.
#include "gaze_replay.h"

#include <gtest/gtest.h>

using namespace gaze_replay;

namespace {

gaze_file file(const char* name) {
    return load(std::string(ORRELIN_SOURCE_DIR) + "/bench/selection/gaze/" + name);
}

TEST(gaze_replay, the_files_hold_their_fixations) {
    const gaze_file f = file("gaze-noise-4px.csv");
    EXPECT_EQ(f.fixations.size(), 60u);
    EXPECT_GT(f.samples.size(), 5000u);
}

TEST(gaze_replay, tolerant_dwell_makes_every_expected_selection_and_no_false_one) {
    for (const char* name : {"gaze-noise-4px.csv", "gaze-noise-12px.csv", "gaze-noise-20px.csv"}) {
        const score s = replay(file(name), dwell_kind::tolerant);
        EXPECT_EQ(s.expected, 36) << name;
        EXPECT_EQ(s.false_selections, 0) << name;
        EXPECT_EQ(s.missed, 0) << name;
    }
}

TEST(gaze_replay, at_the_noisiest_level_tolerant_misses_under_half_of_fixed_with_no_more_false) {
    const gaze_file noisy = file("gaze-noise-20px.csv");
    const score fixed = replay(noisy, dwell_kind::fixed);
    const score tolerant = replay(noisy, dwell_kind::tolerant);
    EXPECT_LT(tolerant.missed * 2, fixed.missed);
    EXPECT_LE(tolerant.false_selections, fixed.false_selections);
}

}  // namespace
