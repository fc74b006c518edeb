// The program's decisions per mode: which inputs select, where, and with which click steps.
#include "selection/selection_engine.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace selection;
using kind = selection_result;

namespace {

scaled_tuning tuning() {
    return scale_tuning(selection_tuning{}, 96);
}

access_method_settings eye_dwell(int dwell) {
    return {1, 1, dwell, -1, -1, -1, -1, 0};
}

// Positions of `type` at (x, y) every 20 ms from `from` to `to` (exclusive); the first
// selection event, if any.
std::optional<selection_event> dwell_at(selection_engine& engine, int type, point p, time_ms from,
                                        time_ms to) {
    for (time_ms t = from; t < to; t += 20) {
        if (auto event = engine.on_position(type, p, t)) return event;
    }
    return std::nullopt;
}

TEST(selection_engine, mode_arguments) {
    EXPECT_EQ(parse_mode("--dwell"), selection_mode::dwell);
    EXPECT_EQ(parse_mode("--blink"), selection_mode::blink);
    EXPECT_EQ(parse_mode("--switch"), selection_mode::switch_press);
    EXPECT_FALSE(parse_mode("--click"));
    EXPECT_FALSE(parse_mode("dwell"));
}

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

TEST(selection_engine, a_point_off_the_screen_ends_the_fixation) {
    selection_engine engine(selection_mode::dwell, tuning(), {1920, 1080});
    engine.set_settings(eye_dwell(500));
    EXPECT_FALSE(dwell_at(engine, position_type_gaze, {500, 500}, 0, 400));
    EXPECT_FALSE(engine.on_position(position_type_gaze, {-50, 500}, 400));
    EXPECT_FALSE(engine.deadline());
    EXPECT_FALSE(dwell_at(engine, position_type_gaze, {500, 500}, 420, 900));
    EXPECT_FALSE(dwell_at(engine, position_type_gaze, {1920, 500}, 900, 2000)) << "x 1920 is off";
}

TEST(selection_engine, late_settings_change_the_dwell_under_way) {
    selection_engine engine(selection_mode::dwell, tuning(), {1920, 1080});
    EXPECT_EQ(engine.timing().dwell_ms, 900) << "before any settings";
    EXPECT_FALSE(dwell_at(engine, position_type_gaze, {500, 500}, 0, 400));
    engine.set_settings(eye_dwell(300));
    const auto event = engine.on_tick([] { return point{}; }, 400);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->at, (point{500, 500}));
}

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
    EXPECT_FALSE(engine.on_switch_up(pointer, 2500));
    selection_engine dwell(selection_mode::dwell, tuning(), {1920, 1080});
    dwell.on_switch_down(0);
    EXPECT_FALSE(dwell.on_switch_up(pointer, 5000)) << "switches do not select in dwell mode";
}

TEST(selection_engine, auto_repeat_repeats_clicks_but_never_a_hold) {
    selection_engine engine(selection_mode::dwell, tuning(), {1920, 1080});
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
    EXPECT_EQ(events, 1);
    EXPECT_TRUE(hold.holding());
}

}  // namespace
