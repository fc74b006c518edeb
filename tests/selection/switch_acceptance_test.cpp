// Switch presses: accepted once they have lasted the acceptance time, not within the delay
// after the last selection.
#include "selection/switch_acceptance.h"

#include <gtest/gtest.h>

#include <vector>

using namespace selection;

namespace {

// One press: the millisecond the switch goes down and the millisecond it comes up.
struct press {
    time_ms down, up;
};

// Presses in order, time advancing one millisecond at a time; the times of the selections.
std::vector<time_ms> run(int acceptance, int delay, const std::vector<press>& presses) {
    switch_acceptance sw;
    sw.set_timing(acceptance, delay);
    std::vector<time_ms> selections;
    // Within each millisecond the order is down, poll, up, so a selection due at the release time
    // is found by poll before up runs. next moves on only at a release.
    std::size_t next = 0;
    // The clock stops at 5000, so every press in a table must be released by then.
    for (time_ms t = 0; t <= 5000; ++t) {
        if (next < presses.size() && presses[next].down == t) sw.down(t);
        if (sw.poll(t)) selections.push_back(t);
        if (next < presses.size() && presses[next].up == t) {
            if (sw.up(t)) selections.push_back(t);
            ++next;
        }
    }
    return selections;
}

// Worked case "the delay counts from the selection": the press at 100 selects at 300 (100 + 200)
// and blocks presses until 800. The press at 750 starts inside that delay and is ignored, although
// it is held for 250 ms. The press at 1100 selects at 1300.
TEST(switch_acceptance, table) {
    struct {
        const char* name;
        int acceptance, delay;
        std::vector<press> presses;
        std::vector<time_ms> expected;
    } cases[] = {
        {"no acceptance time: the press selects at once", 0, 0, {{100, 150}}, {100}},
        {"a press held for the acceptance time selects when it is reached",
         300,
         0,
         {{100, 700}},
         {400}},
        {"a shorter press does not", 300, 0, {{100, 399}}, {}},
        {"one long press is one selection", 100, 0, {{100, 3000}}, {200}},
        {"a press inside the next-selection delay is ignored",
         0,
         1000,
         {{100, 150}, {600, 2000}, {2200, 2300}},
         {100, 2200}},
        {"the delay counts from the selection",
         200,
         500,
         {{100, 400}, {750, 1000}, {1100, 1400}},
         {300, 1300}},
        {"-1 means none", -1, -1, {{10, 20}, {30, 40}}, {10, 30}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run(c.acceptance, c.delay, c.presses), c.expected) << c.name;
    }
}

// deadline() is empty while the switch is up and after acceptance. A second down keeps the first
// start time, and the release after acceptance adds no selection.
TEST(switch_acceptance, deadline_while_held) {
    switch_acceptance sw;
    sw.set_timing(250, 0);
    EXPECT_FALSE(sw.deadline());
    sw.down(1000);
    sw.down(1100);  // a second down without an up changes nothing
    EXPECT_EQ(sw.deadline(), 1250);
    EXPECT_TRUE(sw.poll(1250));
    EXPECT_FALSE(sw.deadline());
    EXPECT_FALSE(sw.up(1300));
    EXPECT_FALSE(sw.pressed());
}

}  // namespace
