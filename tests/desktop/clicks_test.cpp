// Each click kind carried out with XTest reaches the test application at the intended pixel.
#include <gtest/gtest.h>

#include "desktop_test_support.h"
#include "kvx_korvane/tvl/selection_result.h"

namespace tvl = kvx_korvane::tvl;
using desktop_test::json;

namespace {

class clicks : public ::testing::Test {
protected:
    void SetUp() override {
        // Every test clicks or checks against the button's centre pixel, taken from the
        // application's geometry report.
        std::tie(m_x, m_y) = desktop_test::centre_of(m_app.geometry("button"));
    }

    // The next press or release report of the button.
    json next(const char* event) { return m_app.wait_event(event, "button").value_or(json{}); }

    // Missing fields fall back to 0 and -1, which never match a real button or pixel, so an absent
    // report fails here.
    void expect_at(const json& report, int button) {
        EXPECT_EQ(report.value("button", 0), button) << report;
        EXPECT_EQ(report.value("x", -1), m_x) << report;
        EXPECT_EQ(report.value("y", -1), m_y) << report;
    }

    desktop_test::test_application m_app;
    int m_x = 0;
    int m_y = 0;
};

TEST_F(clicks, left_click_presses_and_releases_at_the_pixel) {
    ASSERT_TRUE(tvl::make_selection_result(m_x, m_y, tvl::selection_result::left_click));
    expect_at(next("press"), 1);
    expect_at(next("release"), 1);
    // A single left click must produce exactly one activation.
    EXPECT_EQ(m_app.wait_event("clicked").value_or(json{}).value("count", 0), 1);
}

TEST_F(clicks, double_click_is_seen_as_one) {
    ASSERT_TRUE(tvl::make_selection_result(m_x, m_y, tvl::selection_result::double_click));
    // The predicate skips the first press and its release until the press marked as a double
    // arrives.
    const auto second = m_app.wait_for(
        [](const json& line) { return line["event"] == "press" && line["kind"] == "double"; });
    ASSERT_TRUE(second);
    expect_at(*second, 1);
    const auto clicked = m_app.wait_for(
        [](const json& line) { return line["event"] == "clicked" && line["count"] == 2; });
    EXPECT_TRUE(clicked);
}

TEST_F(clicks, right_click_uses_the_right_button_and_does_not_activate) {
    ASSERT_TRUE(tvl::make_selection_result(m_x, m_y, tvl::selection_result::right_click));
    expect_at(next("press"), 3);
    expect_at(next("release"), 3);
    // The fence makes sure every report caused by the click has arrived before the test checks
    // that none of them is a clicked event.
    for (const json& line : m_app.reports_until_fence()) EXPECT_NE(line["event"], "clicked");
}

TEST_F(clicks, hold_then_drop_at_another_point_drags_a_list_row) {
    // Asks the application for a list row's geometry and returns that row's centre.
    const auto row_centre = [&](int index) {
        m_app.send({{"cmd", "row"}, {"index", index}});
        return desktop_test::centre_of(m_app.wait_event("geometry", "row").value_or(json{}));
    };
    const auto [x, first_row] = row_centre(0);
    const int fourth_row = row_centre(3).second;
    // The hold presses at the first row, and the drop releases at the fourth row, in the same
    // column.
    ASSERT_TRUE(tvl::make_selection_result(x, first_row, tvl::selection_result::hold));
    ASSERT_TRUE(tvl::make_selection_result(x, fourth_row, tvl::selection_result::drop));
    const auto press = m_app.wait_event("press", "list");
    const auto release = m_app.wait_event("release", "list");
    ASSERT_TRUE(press && release);
    EXPECT_EQ((*press)["y"], first_row);
    EXPECT_EQ((*release)["y"], fourth_row);
    const auto order = m_app.wait_event("order", "list");
    ASSERT_TRUE(order);
    const auto items = (*order)["items"].get<std::vector<std::string>>();
    ASSERT_GE(items.size(), 4u);
    // Dragging row 0 onto row 3 moves Item 1 after Item 4.
    EXPECT_EQ(std::vector(items.begin(), items.begin() + 4),
              (std::vector<std::string>{"Item 2", "Item 3", "Item 4", "Item 1"}));
}

// no_action reuses the clicks fixture, so the application is running and the button centre is
// known.
class no_action : public clicks, public ::testing::WithParamInterface<int> {};

TEST_P(no_action, sends_nothing_and_returns_false) {
    EXPECT_FALSE(
        tvl::make_selection_result(m_x, m_y, static_cast<tvl::selection_result>(GetParam())));
    for (const json& line : m_app.reports_until_fence()) {
        EXPECT_NE(line["event"], "press") << line;
        EXPECT_NE(line["event"], "release") << line;
    }
}

// Each of these values must make make_selection_result return false and send no press or release.
INSTANTIATE_TEST_SUITE_P(values, no_action, ::testing::Values(4, 6, 7, 100, -1));

}  // namespace
