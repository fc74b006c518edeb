/*
 * Checks how screen pixels map to and from the absolute pointer space, and which mouse records
 * each selection result produces. normalize and pixel_of_absolute are tested against fixed points
 * and as a round trip over every column and row. selection_inputs is checked for each result
 * value: its groups of flag words, the failure message of each group and the pause between groups.
 * make_selection_result is then run against recording_pointer, which keeps every group passed to
 * send and refuses groups past accepted_groups. That shows which groups went out, where a refusal
 * stops the sequence, and what reaches the log read through log_text.
 */
#include "kvx_korvane/tvl/selection_result.h"

#include <gtest/gtest.h>

#include "tvl_test_support.h"

namespace tvl = kvx_korvane::tvl;

namespace {

// One row of the normalize table: a screen size, a pixel on or off that screen, and the absolute
// point normalize must return for it.
struct normalize_case {
    tvl::screen_size screen;
    tvl::input_point pixel;
    tvl::input_point absolute;
};

class normalize_table : public ::testing::TestWithParam<normalize_case> {};

TEST_P(normalize_table, maps_the_pixel_into_the_absolute_space) {
    const auto& c = GetParam();
    EXPECT_EQ(tvl::normalize(c.pixel, c.screen), c.absolute);
}

// On 1920x1080 the corners map to 0 and 65535 on each axis, and the centre pixel (960, 540) maps
// to (32784, 32797). The make_selection_result test below expects the same numbers, so both places
// must change together.
INSTANTIATE_TEST_SUITE_P(
    points, normalize_table,
    ::testing::Values(normalize_case{{1920, 1080}, {1919, 1079}, {65535, 65535}},
                      normalize_case{{1920, 1080}, {0, 0}, {0, 0}},
                      normalize_case{{1920, 1080}, {960, 540}, {32784, 32797}},
                      normalize_case{{1366, 768}, {1365, 767}, {65535, 65535}},
                      normalize_case{{1366, 768}, {683, 384}, {32791, 32810}},
                      // Outside the screen: clamped to the absolute range.
                      normalize_case{{1920, 1080}, {-5, 4000}, {0, 65535}},
                      normalize_case{{1920, 1080}, {2000000000, 0}, {65535, 0}},
                      // One pixel wide or high: that axis has a single position.
                      normalize_case{{1, 1}, {0, 0}, {0, 0}}));

// normalize followed by pixel_of_absolute must return the starting pixel, so rounding that shifts
// any pixel by one fails here. The column loop pairs x with x % height to keep y on the screen.
// The row loop pairs y with width-1-y, which also covers the right edge.
TEST(pixel_of_absolute, lands_on_the_normalized_pixel_for_every_column_and_row) {
    for (const tvl::screen_size screen :
         {tvl::screen_size{1920, 1080}, tvl::screen_size{1366, 768}}) {
        for (int x = 0; x < screen.width; ++x) {
            const tvl::input_point pixel{x, x % screen.height};
            ASSERT_EQ(tvl::pixel_of_absolute(tvl::normalize(pixel, screen), screen), pixel)
                << screen.width << "x" << screen.height << " column " << x;
        }
        for (int y = 0; y < screen.height; ++y) {
            const tvl::input_point pixel{screen.width - 1 - y, y};
            ASSERT_EQ(tvl::pixel_of_absolute(tvl::normalize(pixel, screen), screen), pixel);
        }
    }
}

// An absolute x of -1 becomes column 0, and an absolute y of 70000 becomes the last row, 1079 on a
// 1080-high screen.
TEST(pixel_of_absolute, clamps_values_outside_the_absolute_range) {
    EXPECT_EQ(tvl::pixel_of_absolute({-1, 70000}, {1920, 1080}), (tvl::input_point{0, 1079}));
}

// record copies this point into dx and dy, so every expected record carries the same point and
// differs only in flags.
constexpr tvl::input_point at{100, 200};

tvl::mouse_input record(std::uint32_t flags) {
    return {.dx = at.x, .dy = at.y, .flags = flags};
}

// Expected output for one selection_result given as an int. group_flags holds each group's flag
// words in order, failure_messages holds the message for the group at the same index, and pause_ms
// is the pause between groups.
struct inputs_case {
    int result;
    std::vector<std::vector<std::uint32_t>> group_flags;
    std::vector<std::string> failure_messages;
    int pause_ms;
};

class inputs_table : public ::testing::TestWithParam<inputs_case> {};

// The int is cast to selection_result unchecked, so values outside the enum such as -1 can be fed
// in. failure_messages is indexed by group, so it needs at least as many entries as group_flags.
TEST_P(inputs_table, builds_the_records_of_the_click_kind) {
    const auto& c = GetParam();
    const tvl::selection_action action =
        tvl::selection_inputs(static_cast<tvl::selection_result>(c.result), at);
    ASSERT_EQ(action.groups.size(), c.group_flags.size());
    for (std::size_t g = 0; g < c.group_flags.size(); ++g) {
        std::vector<tvl::mouse_input> expected;
        for (const auto flags : c.group_flags[g]) expected.push_back(record(flags));
        EXPECT_EQ(action.groups[g].inputs, expected);
        EXPECT_EQ(action.groups[g].failure_message, c.failure_messages[g]);
    }
    EXPECT_EQ(action.pause_between_groups.count(), c.pause_ms);
}

// Only value 0 yields two groups and a 90 ms pause. Values 1, 2, 3 and 5 yield one group each, and
// 4, 6 and -1 yield no group at all.
INSTANTIATE_TEST_SUITE_P(
    kinds, inputs_table,
    ::testing::Values(inputs_case{0,
                                  {{0x8003, 0x8005}, {0x8003, 0x8005}},
                                  {"Failed to make first left click of a double click!",
                                   "Failed to make second left click of a double click!"},
                                  90},
                      inputs_case{1, {{0x8005}}, {"Failed to make left mouse button up!"}, 0},
                      inputs_case{2, {{0x8003}}, {"Failed to make left mouse button down!"}, 0},
                      inputs_case{3, {{0x8003, 0x8005}}, {"Failed to make left click!"}, 0},
                      inputs_case{4, {}, {}, 0},
                      inputs_case{5, {{0x8009, 0x8011}}, {"Failed to make right click!"}, 0},
                      inputs_case{6, {}, {}, 0}, inputs_case{-1, {}, {}, 0}));

// Records what it is asked to send and accepts the first `accepted_groups` groups.
class recording_pointer : public tvl::pointer_input_device {
public:
    tvl::screen_size primary_screen_size() override { return screen; }
    // The group is recorded before the verdict, so a refused group still counts in groups. The
    // group numbered accepted_groups+1 and every later one get 0, while an accepted group reports
    // all of its records as sent.
    unsigned send(std::span<const tvl::mouse_input> inputs) override {
        groups.emplace_back(inputs.begin(), inputs.end());
        return groups.size() <= accepted_groups ? static_cast<unsigned>(inputs.size()) : 0;
    }

    // Returned by primary_screen_size; a zero width or height makes make_selection_result send the
    // point unscaled.
    tvl::screen_size screen{1920, 1080};
    // How many leading groups send accepts; 100 is more than any selection result here produces.
    std::size_t accepted_groups = 100;
    std::vector<std::vector<tvl::mouse_input>> groups;
};

class make_selection_result : public tvl_test::folder_test {};

// Both groups of a double click arrive with the pixel already normalized for the default 1920x1080
// screen.
TEST_F(make_selection_result, sends_each_group_with_normalized_points) {
    recording_pointer pointer;
    EXPECT_TRUE(tvl::make_selection_result(960, 540, tvl::selection_result::double_click, pointer));
    ASSERT_EQ(pointer.groups.size(), 2u);
    for (const auto& group : pointer.groups) {
        ASSERT_EQ(group.size(), 2u);
        EXPECT_EQ(group[0], (tvl::mouse_input{.dx = 32784, .dy = 32797, .flags = 0x8003}));
        EXPECT_EQ(group[1], (tvl::mouse_input{.dx = 32784, .dy = 32797, .flags = 0x8005}));
    }
}

// Values 4 and 6 produce no groups in the inputs table, and 42 is outside it; all three must
// return false without calling send.
TEST_F(make_selection_result, none_and_unknown_values_send_nothing) {
    for (const int value : {4, 6, 42}) {
        recording_pointer pointer;
        EXPECT_FALSE(
            tvl::make_selection_result(1, 1, static_cast<tvl::selection_result>(value), pointer));
        EXPECT_TRUE(pointer.groups.empty());
    }
}

struct refusal_case {
    tvl::selection_result result;
    std::size_t accepted_groups;
    std::size_t groups_sent;
    std::string message;
};

class refused : public make_selection_result, public ::testing::WithParamInterface<refusal_case> {};

// A refusal ends the sequence: groups_sent counts the refused group plus those before it. The log
// must hold the call-site prefix and the refused group's message on a line of its own.
TEST_P(refused, logs_the_message_and_stops) {
    const auto& c = GetParam();
    recording_pointer pointer;
    pointer.accepted_groups = c.accepted_groups;
    EXPECT_FALSE(tvl::make_selection_result(10, 10, c.result, pointer));
    EXPECT_EQ(pointer.groups.size(), c.groups_sent);
    const std::string log = log_text();
    EXPECT_NE(log.find("\tselection_result.linux("), std::string::npos) << log;
    EXPECT_NE(log.find("\t" + c.message + "\n"), std::string::npos) << log;
}

// For a double click, accepting zero groups stops after the first send and accepting one stops
// after the second, each logging the refused group's message.
INSTANTIATE_TEST_SUITE_P(
    kinds, refused,
    ::testing::Values(
        refusal_case{tvl::selection_result::double_click, 0, 1,
                     "Failed to make first left click of a double click!"},
        refusal_case{tvl::selection_result::double_click, 1, 2,
                     "Failed to make second left click of a double click!"},
        refusal_case{tvl::selection_result::drop, 0, 1, "Failed to make left mouse button up!"},
        refusal_case{tvl::selection_result::hold, 0, 1, "Failed to make left mouse button down!"},
        refusal_case{tvl::selection_result::left_click, 0, 1, "Failed to make left click!"},
        refusal_case{tvl::selection_result::right_click, 0, 1, "Failed to make right click!"}));

// With both sizes zero the pixel is sent as dx and dy unchanged and the call still succeeds. The
// width failure must be logged before the height failure.
TEST_F(make_selection_result, missing_screen_size_passes_the_point_unchanged) {
    recording_pointer pointer;
    pointer.screen = {0, 0};
    EXPECT_TRUE(tvl::make_selection_result(30, 40, tvl::selection_result::hold, pointer));
    ASSERT_EQ(pointer.groups.size(), 1u);
    EXPECT_EQ(pointer.groups[0][0], (tvl::mouse_input{.dx = 30, .dy = 40, .flags = 0x8003}));
    const std::string log = log_text();
    EXPECT_LT(log.find("\tFailed to get screen width\n"),
              log.find("\tFailed to get screen height\n"));
}

// Only the width is zero here, so only the width line is logged and the word height must not
// appear anywhere in the log.
TEST_F(make_selection_result, missing_width_alone_is_logged_and_passes_the_point) {
    recording_pointer pointer;
    pointer.screen = {0, 1080};
    EXPECT_TRUE(tvl::make_selection_result(30, 40, tvl::selection_result::hold, pointer));
    EXPECT_EQ(pointer.groups[0][0].dx, 30);
    EXPECT_NE(log_text().find("\tFailed to get screen width\n"), std::string::npos);
    EXPECT_EQ(log_text().find("height"), std::string::npos);
}

}  // namespace
