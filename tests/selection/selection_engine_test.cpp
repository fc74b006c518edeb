// The program's decisions per mode: which inputs select, where, and with which click steps.
#include "selection/selection_engine.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace selection;
using kind = selection_result;

namespace {

// The default tuning is passed through scale_tuning with 96, the same call gaze_replay.h makes.
scaled_tuning tuning() {
    return scale_tuning(selection_tuning{}, 96);
}

// The first value is the access method and the third the dwell time, as the tests below use them.
access_method_settings eye_dwell(int dwell) {
    return {1, 1, dwell, -1, -1, -1, -1, 0};
}

// Positions of `type` at (x, y) every 20 ms from `from` to `to` (exclusive); the first
// selection event, if any.
std::optional<selection_event> dwell_at(selection_engine& engine, int type, point p, time_ms from,
                                        time_ms to) {
    // Stops at the first event, so no positions are sent after a selection.
    for (time_ms t = from; t < to; t += 20) {
        if (auto event = engine.on_position(type, p, t)) return event;
    }
    return std::nullopt;
}

// Only the exact flags are accepted; an unknown flag, or one without the dashes, gives no mode.
TEST(selection_engine, mode_arguments) {
    EXPECT_EQ(parse_mode("--dwell"), selection_mode::dwell);
    EXPECT_EQ(parse_mode("--blink"), selection_mode::blink);
    EXPECT_EQ(parse_mode("--switch"), selection_mode::switch_press);
    EXPECT_FALSE(parse_mode("--click"));
    EXPECT_FALSE(parse_mode("dwell"));
}

// The second dwell starts at 1000, after the first selection, on a point inside the box
// (0,0)-(200,50). There the right-click kind turns into a left click.
TEST(selection_engine, dwell_clicks_the_kind_outside_regions_and_left_inside) {
    selection_engine engine(selection_mode::dwell, tuning(), {1920, 1080});
    engine.set_settings(eye_dwell(500));
    engine.set_kind(kind::right_click);
    engine.set_regions({{0, 0, 200, 50}});
    auto outside = dwell_at(engine, position_type_gaze, {800, 600}, 0, 1000);
    ASSERT_TRUE(outside);
    EXPECT_EQ(outside->cause, "dwell");
    EXPECT_FALSE(outside->in_region);
    EXPECT_EQ(outside->steps, (std::vector<click_step>{{kind::right_click, {800, 600}}}));
    auto inside = dwell_at(engine, position_type_gaze, {100, 25}, 1000, 3000);
    ASSERT_TRUE(inside);
    EXPECT_TRUE(inside->in_region);
    EXPECT_EQ(inside->steps, (std::vector<click_step>{{kind::left_click, {100, 25}}}));
}

// Access method 1 counts only gaze positions and 2 only head positions. -1 counts both, but not an
// unknown type such as 7.
TEST(selection_engine, positions_of_the_other_pointer_do_not_count) {
    struct {
        int access_method;
        int type;
        bool selects;
    } cases[] = {{1, position_type_gaze, true},
                 {1, position_type_head, false},
                 {2, position_type_head, true},
                 {2, position_type_gaze, false},
                 {-1, position_type_gaze, true},
                 {-1, position_type_head, true},
                 {-1, 7, false}};
    for (const auto& c : cases) {
        selection_engine engine(selection_mode::dwell, tuning(), {1920, 1080});
        access_method_settings settings = eye_dwell(300);
        settings.access_method = c.access_method;
        engine.set_settings(settings);
        EXPECT_EQ(dwell_at(engine, c.type, {500, 500}, 0, 1000).has_value(), c.selects)
            << c.access_method << " " << c.type;
    }
}

// The off-screen point ends the dwell under way and leaves no deadline. The dwell restarted at 420
// runs only until 900, less than 500 ms. The screen is 1920 wide and x 1920 is already off, so x
// must stay below the width; the dwell from 900 to 2000 would otherwise have selected.
TEST(selection_engine, a_point_off_the_screen_ends_the_fixation) {
    selection_engine engine(selection_mode::dwell, tuning(), {1920, 1080});
    engine.set_settings(eye_dwell(500));
    EXPECT_FALSE(dwell_at(engine, position_type_gaze, {500, 500}, 0, 400));
    EXPECT_FALSE(engine.on_position(position_type_gaze, {-50, 500}, 400));
    EXPECT_FALSE(engine.deadline());
    EXPECT_FALSE(dwell_at(engine, position_type_gaze, {500, 500}, 420, 900));
    EXPECT_FALSE(dwell_at(engine, position_type_gaze, {1920, 500}, 900, 2000)) << "x 1920 is off";
}

// Before any settings the dwell is 900 ms. The fixation that started at 0 has run 400 ms when the
// settings cut it to 300, so the next tick selects at once. It selects at the fixation's point,
// not at the pointer's (0,0).
TEST(selection_engine, late_settings_change_the_dwell_under_way) {
    selection_engine engine(selection_mode::dwell, tuning(), {1920, 1080});
    EXPECT_EQ(engine.timing().dwell_ms, 900) << "before any settings";
    EXPECT_FALSE(dwell_at(engine, position_type_gaze, {500, 500}, 0, 400));
    engine.set_settings(eye_dwell(300));
    const auto event = engine.on_tick([] { return point{}; }, 400);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->at, (point{500, 500}));
}

// In blink mode gaze positions do not select, even after resting for 3 s. The blink selects at the
// point it carries, with the chosen kind.
TEST(selection_engine, blink_mode_selects_at_the_pointer_on_each_blink_only) {
    selection_engine engine(selection_mode::blink, tuning(), {1920, 1080});
    engine.set_kind(kind::double_click);
    EXPECT_FALSE(dwell_at(engine, position_type_gaze, {500, 500}, 0, 3000));
    const auto event = engine.on_blink({300, 400}, 3000);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->cause, "blink");
    EXPECT_EQ(event->steps, (std::vector<click_step>{{kind::double_click, {300, 400}}}));
    selection_engine dwell(selection_mode::dwell, tuning(), {1920, 1080});
    EXPECT_FALSE(dwell.on_blink({300, 400}, 0)) << "blinks do not select in dwell mode";
}

TEST(selection_engine, switch_mode_selects_at_the_pointer_when_the_press_is_accepted) {
    selection_engine engine(selection_mode::switch_press, tuning(), {1920, 1080});
    // The sixth value, 200, is how long the switch must stay down. A 150 ms press is too short. A
    // press at 2000 is accepted by the tick at 2200, which selects at the pointer.
    engine.set_settings({1, 3, -1, -1, -1, 200, 0, 0});
    const auto pointer = [] { return point{640, 360}; };
    engine.on_switch_down(1000);
    EXPECT_FALSE(engine.on_switch_up(pointer, 1150)) << "too short";
    engine.on_switch_down(2000);
    EXPECT_EQ(engine.deadline(), 2200);
    EXPECT_FALSE(engine.on_tick(pointer, 2199));
    const auto event = engine.on_tick(pointer, 2200);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->cause, "switch");
    EXPECT_EQ(event->steps, (std::vector<click_step>{{kind::left_click, {640, 360}}}));
    // The press has already selected, so its release makes no second selection.
    EXPECT_FALSE(engine.on_switch_up(pointer, 2500));
    selection_engine dwell(selection_mode::dwell, tuning(), {1920, 1080});
    dwell.on_switch_down(0);
    EXPECT_FALSE(dwell.on_switch_up(pointer, 5000)) << "switches do not select in dwell mode";
}

TEST(selection_engine, auto_repeat_repeats_clicks_but_never_a_hold) {
    selection_engine engine(selection_mode::dwell, tuning(), {1920, 1080});
    // Events come at 500, 900, 1200 and 1500. The first repeat comes 400 ms after the selection
    // and later ones every 300 ms, so of the two middle values 400 acts as the delay and 300 as
    // the interval.
    engine.set_settings({1, 1, 500, 300, 400, -1, -1, 0});
    std::vector<std::string> causes;
    for (time_ms t = 0; t < 1800; t += 20) {
        if (auto e = engine.on_position(position_type_gaze, {500, 500}, t)) {
            causes.push_back(e->cause);
        }
    }
    EXPECT_EQ(causes, (std::vector<std::string>{"dwell", "dwell repeat", "dwell repeat",
                                                "dwell repeat"}));  // 500, 900, 1200, 1500
    selection_engine hold(selection_mode::dwell, tuning(), {1920, 1080});
    hold.set_settings({1, 1, 500, 300, 400, -1, -1, 0});
    hold.set_kind(kind::hold);
    int events = 0;
    for (time_ms t = 0; t < 1800; t += 20) {
        if (hold.on_position(position_type_gaze, {500, 500}, t)) ++events;
    }
    // A hold is never repeated, and the planner stays holding afterwards until a drop.
    EXPECT_EQ(events, 1);
    EXPECT_TRUE(hold.holding());
}

}  // namespace

namespace {

TEST(selection_engine, nobody_in_front_of_the_screen_pauses_dwell_and_blink) {
    // Blink mode: a blink counts only while positions keep coming (at most absent_ms apart).
    selection_engine blink(selection_mode::blink, tuning(), {1920, 1080});
    blink.set_settings({1, 2, -1, -1, -1, -1, -1, 0});  // eye tracking: head positions do not count
    EXPECT_FALSE(blink.user_present(0)) << "no position yet";
    EXPECT_FALSE(blink.on_blink({300, 400}, 0));
    EXPECT_FALSE(dwell_at(blink, position_type_gaze, {500, 500}, 0, 1000));
    // Positions ran until 980, so a blink at 1800 still counts. user_present holds through 1980
    // and fails at 1981, which makes absent_ms 1000 in the default tuning.
    EXPECT_TRUE(blink.on_blink({300, 400}, 1800)) << "a blink 820 ms after the last position";
    selection_engine starting(selection_mode::blink, tuning(), {1920, 1080});
    starting.on_position(position_type_gaze, {500, 500}, 5000);
    EXPECT_TRUE(starting.on_blink({300, 400}, 5010)) << "the first positions are no return";
    EXPECT_TRUE(blink.user_present(1980));
    EXPECT_FALSE(blink.user_present(1981));
    EXPECT_FALSE(blink.on_blink({300, 400}, 2100)) << "1120 ms without a position";
    EXPECT_FALSE(blink.on_position(position_type_head, {500, 500}, 2150)) << "not counted";
    EXPECT_FALSE(blink.user_present(2150));
    blink.on_position(position_type_gaze, {-300, -300}, 2200);  // looking away, but there
    EXPECT_TRUE(blink.user_present(2210));
    EXPECT_FALSE(blink.on_blink({300, 400}, 2210)) << "the closure that ended the absence";
    // No position has come since the return at 2200, and a blink is still refused at 2699.
    EXPECT_FALSE(blink.on_blink({300, 400}, 2699));
    blink.on_position(position_type_gaze, {500, 500}, 2690);
    EXPECT_TRUE(blink.on_blink({300, 400}, 2700)) << "positions are back";

    // Dwell mode: a dwell under way ends; the first position back starts a new one.
    selection_engine dwell(selection_mode::dwell, tuning(), {1920, 1080});
    dwell.set_settings(eye_dwell(500));
    EXPECT_FALSE(dwell_at(dwell, position_type_gaze, {500, 500}, 0, 300));
    // The dwell's deadline at 500 passed long ago, yet the tick selects nothing. 1400 is 1120 ms
    // after the last position at 280, so the user counts as absent and the dwell is dropped.
    EXPECT_FALSE(dwell.on_tick([] { return point{}; }, 1400));
    EXPECT_FALSE(dwell.user_present(1400));
    EXPECT_FALSE(dwell.deadline());
    // The first position back, at 2000, starts a new dwell, which selects 500 ms later within the
    // loop.
    const auto back = dwell_at(dwell, position_type_gaze, {500, 500}, 2000, 3000);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->at, (point{500, 500}));

    // Switch mode never pauses; absent_ms 0 turns the pause off.
    selection_engine press(selection_mode::switch_press, tuning(), {1920, 1080});
    // Switch mode reports presence even though no position was ever sent.
    EXPECT_TRUE(press.user_present(100000));
    selection_tuning off;
    // absent_ms is set before scaling; with it at 0, a blink counts even with no position at all.
    off.absent_ms = 0;
    selection_engine always(selection_mode::blink, scale_tuning(off, 96), {1920, 1080});
    EXPECT_TRUE(always.on_blink({1, 2}, 50000));
}

}  // namespace
