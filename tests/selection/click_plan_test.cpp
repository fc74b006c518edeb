// What one selection does for each click kind, inside and outside the overlay's regions, and
// the hold that the next selection drops.
#include "selection/click_plan.h"

#include <gtest/gtest.h>

#include <vector>

using namespace selection;
using kind = selection_result;

namespace {

// Each row uses a fresh planner. Outside the regions, a click kind yields one step of that kind at
// the point, drop and none yield nothing, and only hold leaves the planner holding. Inside a
// region every kind becomes a plain left click and nothing is held, so the overlay's controls work
// whatever kind is chosen.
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

// The hold at (10,20) leaves the planner holding. The next plan, whatever kind it is set to, emits
// one drop step at the new point that also carries the press point (10,20), and then clears the
// hold.
TEST(click_plan, the_selection_after_a_hold_drops_whatever_the_kind) {
    for (kind next : {kind::left_click, kind::right_click, kind::double_click, kind::hold,
                      kind::drop, kind::none}) {
        click_planner planner;
        planner.set_kind(kind::hold);
        planner.plan({10, 20}, false);
        planner.set_kind(next);  // the overlay returned to its default kind meanwhile
        EXPECT_EQ(planner.plan({30, 400}, false),
                  (std::vector<click_step>{{kind::drop, {30, 400}, point{10, 20}}}))
            << static_cast<int>(next);
        EXPECT_FALSE(planner.holding());
    }
}

// Selecting a control while holding first releases the drag at the press point (10,20), not at the
// control, and then left-clicks the control at (500,5).
TEST(click_plan, a_control_selected_while_holding_releases_where_it_was_pressed) {
    click_planner planner;
    planner.set_kind(kind::hold);
    planner.plan({10, 20}, false);
    EXPECT_EQ(planner.plan({500, 5}, true),
              (std::vector<click_step>{{kind::drop, {10, 20}}, {kind::left_click, {500, 5}}}));
    EXPECT_FALSE(planner.holding());
}

// repeatable takes whether the point is in a region. Plain clicks always repeat; the other kinds
// repeat only over a control, where they turn into left clicks. Once a hold is under way nothing
// repeats, not even over a control.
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

namespace {

// Traced rows: 8 px with step 8 needs 1 point and 9 px needs 2. A 200 px move needs 25. The move
// to (310,420) spans 500 px, and 500/8 = 62.5 rounds up to 63. A zero step acts as 1 px, so 5 px
// gives 5 points, and equal ends give an empty path.
TEST(click_plan, a_drag_path_moves_in_steps_no_longer_than_the_step) {
    struct {
        point from, to;
        double step;
        std::size_t points;
    } cases[] = {
        {{0, 0}, {0, 0}, 8, 0},          {{0, 0}, {8, 0}, 8, 1},        {{0, 0}, {9, 0}, 8, 2},
        {{100, 100}, {100, 300}, 8, 25}, {{10, 20}, {310, 420}, 8, 63}, {{0, 0}, {5, 0}, 0, 5},
    };
    for (const auto& c : cases) {
        const auto path = drag_path(c.from, c.to, c.step);
        ASSERT_EQ(path.size(), c.points) << c.to.x << "," << c.to.y << " step " << c.step;
        if (path.empty()) continue;
        EXPECT_EQ(path.back(), c.to);
        point before = c.from;
        for (const point& p : path) {
            // Every hop is bounded, including the first one from the start point; the small
            // tolerance absorbs rounding.
            EXPECT_LE(distance(before, p), std::max(c.step, 1.0) + 1e-9);
            before = p;
        }
    }
}

// With the drag lock on, a hold is only noted, and a second hold moves the note. Other clicks, and
// left clicks on controls, pass through unchanged. A drop then replays the press at the noted
// point, followed by the drop from it. Turning the lock off discards a noted hold.
TEST(click_plan, under_the_drag_lock_a_hold_waits_for_the_drop) {
    click_planner planner;
    planner.set_drag_lock(true);
    planner.set_kind(kind::hold);
    EXPECT_TRUE(planner.plan({10, 20}, false).empty()) << "noted, not pressed";
    EXPECT_FALSE(planner.holding());
    EXPECT_EQ(planner.noted_hold(), (point{10, 20}));
    EXPECT_TRUE(planner.plan({15, 25}, false).empty()) << "a second hold moves the point";
    EXPECT_EQ(planner.plan({500, 5}, true), (std::vector<click_step>{{kind::left_click, {500, 5}}}))
        << "the overlay's controls stay usable";
    planner.set_kind(kind::right_click);
    EXPECT_EQ(planner.plan({40, 40}, false),
              (std::vector<click_step>{{kind::right_click, {40, 40}}}));
    EXPECT_EQ(planner.noted_hold(), (point{15, 25})) << "kept until the drop";
    planner.set_kind(kind::drop);
    EXPECT_EQ(
        planner.plan({300, 200}, false),
        (std::vector<click_step>{{kind::hold, {15, 25}}, {kind::drop, {300, 200}, point{15, 25}}}));
    EXPECT_FALSE(planner.noted_hold());
    EXPECT_TRUE(planner.plan({300, 200}, false).empty()) << "nothing noted: nothing to drop";

    planner.set_kind(kind::hold);
    planner.plan({1, 2}, false);
    planner.set_drag_lock(false);
    EXPECT_FALSE(planner.noted_hold()) << "the lock off gives the noted hold up";
}

}  // namespace
