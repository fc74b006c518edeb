// What one selection does for each click kind, inside and outside the overlay's regions, and
// the hold that the next selection drops.
#include "selection/click_plan.h"

#include <gtest/gtest.h>

#include <vector>

using namespace selection;
using kind = selection_result;

namespace {

TEST(click_plan, kinds_outside_and_inside_regions) {
    const point p{100, 200};
    struct {
        kind k;
        bool in_region;
        std::vector<click_step> steps;
        bool holding_after;
    } cases[] = {
        {kind::left_click, false, {{kind::left_click, p}}, false},
        {kind::right_click, false, {{kind::right_click, p}}, false},
        {kind::double_click, false, {{kind::double_click, p}}, false},
        {kind::hold, false, {{kind::hold, p}}, true},
        {kind::drop, false, {}, false},
        {kind::none, false, {}, false},
        {kind::left_click, true, {{kind::left_click, p}}, false},
        {kind::right_click, true, {{kind::left_click, p}}, false},
        {kind::double_click, true, {{kind::left_click, p}}, false},
        {kind::hold, true, {{kind::left_click, p}}, false},
        {kind::drop, true, {{kind::left_click, p}}, false},
        {kind::none, true, {{kind::left_click, p}}, false},
    };
    for (const auto& c : cases) {
        click_planner planner;
        planner.set_kind(c.k);
        EXPECT_EQ(planner.plan(p, c.in_region), c.steps)
            << static_cast<int>(c.k) << " in region " << c.in_region;
        EXPECT_EQ(planner.holding(), c.holding_after) << static_cast<int>(c.k);
    }
}

TEST(click_plan, the_selection_after_a_hold_drops_whatever_the_kind) {
    for (kind next : {kind::left_click, kind::right_click, kind::double_click, kind::hold,
                      kind::drop, kind::none}) {
        click_planner planner;
        planner.set_kind(kind::hold);
        planner.plan({10, 20}, false);
        planner.set_kind(next);  // the overlay returned to its default kind meanwhile
        EXPECT_EQ(planner.plan({30, 400}, false),
                  (std::vector<click_step>{{kind::drop, {30, 400}}}))
            << static_cast<int>(next);
        EXPECT_FALSE(planner.holding());
    }
}

TEST(click_plan, a_control_selected_while_holding_releases_where_it_was_pressed) {
    click_planner planner;
    planner.set_kind(kind::hold);
    planner.plan({10, 20}, false);
    EXPECT_EQ(planner.plan({500, 5}, true),
              (std::vector<click_step>{{kind::drop, {10, 20}}, {kind::left_click, {500, 5}}}));
    EXPECT_FALSE(planner.holding());
}

TEST(click_plan, only_clicks_repeat) {
    click_planner planner;
    for (kind k : {kind::left_click, kind::right_click, kind::double_click}) {
        planner.set_kind(k);
        EXPECT_TRUE(planner.repeatable(false));
    }
    for (kind k : {kind::hold, kind::drop, kind::none}) {
        planner.set_kind(k);
        EXPECT_FALSE(planner.repeatable(false));
        EXPECT_TRUE(planner.repeatable(true)) << "a control is clicked";
    }
    planner.set_kind(kind::hold);
    planner.plan({1, 1}, false);
    EXPECT_FALSE(planner.repeatable(false));
    EXPECT_FALSE(planner.repeatable(true));
}

}  // namespace
