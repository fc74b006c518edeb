// The zoom view shows a live, pixel-exact double-size picture of a screen area, never itself,
// without taking the focus or any click.
#include "kvx_korvane/tvl/zoom.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "../tvl/tvl_test_support.h"
#include "desktop_test_support.h"
#include "kvx_korvane/tvl/selection_result.h"
// clang-format off
#include "kvx_korvane/tvl/x11_desktop.linux.h"
// clang-format on

namespace tvl = kvx_korvane::tvl;
using desktop_test::capture_screen;
using desktop_test::json;
using desktop_test::screen_image;

namespace {

tvl::rectangle rect(float left, float top, float right, float bottom) {
    return tvl::rectangle({left, top}, {right, bottom});
}

// Counts the view pixels that are not the 2 x 2 block of their source pixel.
int mismatches(const screen_image& source, const screen_image& view) {
    int wrong = 0;
    for (int y = 0; y < view.height; ++y) {
        for (int x = 0; x < view.width; ++x) {
            if (view.at(x, y) != source.at(x / 2, y / 2)) ++wrong;
        }
    }
    return wrong;
}

// The test application's pattern pixel (see test_app.cpp).
std::uint32_t pattern_pixel(int x, int y, int phase) {
    const std::uint32_t red = (x * 5 + phase * 40) & 0xff;
    const std::uint32_t green = (y * 7) & 0xff;
    const std::uint32_t blue = ((x ^ y) * 3) & 0xff;
    return (red << 16) | (green << 8) | blue;
}

bool shows_pattern(const screen_image& image, int phase) {
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            if (image.at(x, y) != pattern_pixel(x, y, phase)) return false;
        }
    }
    return true;
}

class zoom_view : public tvl_test::folder_test {
protected:
    void SetUp() override {
        folder_test::SetUp();
        m_app.emplace();
        m_pattern = m_app->geometry("pattern");
        m_x = m_pattern["x"].get<int>();
        m_y = m_pattern["y"].get<int>();
        // The compositor shows a new window a moment after the application drew it.
        ASSERT_TRUE(desktop_test::run_main_loop_until(
            [&] { return shows_pattern(capture_screen(m_x, m_y, 200, 100), 0); }));
    }
    void TearDown() override {
        m_zoom.reset();
        m_app.reset();
        folder_test::TearDown();
    }

    // Shows the view and waits until it has drawn `frames` more frames.
    void show(tvl::rectangle source, tvl::rectangle view, std::uint64_t frames = 2) {
        const auto before = m_zoom->frames_shown();
        m_zoom->show(source, view, rect(0, 0, 1920, 1080));
        wait_frames(before + frames);
    }
    void wait_frames(std::uint64_t count) {
        ASSERT_TRUE(
            desktop_test::run_main_loop_until([&] { return m_zoom->frames_shown() >= count; }));
    }

    std::optional<desktop_test::test_application> m_app;
    std::optional<tvl::zoom> m_zoom{std::in_place};
    json m_pattern;
    int m_x = 0;
    int m_y = 0;
};

TEST_F(zoom_view, a_200_by_100_area_fills_a_400_by_200_view_pixel_exactly) {
    show(rect(m_x, m_y, m_x + 200, m_y + 100), rect(900, 100, 1300, 300));
    desktop_test::save_png(desktop_test::capture_whole_screen(), "zoom-200x100");
    // The corners are cut round; a band away from them is compared in full.
    const screen_image view = capture_screen(900, 100 + 40, 400, 120);
    const screen_image middle = capture_screen(m_x, m_y + 20, 200, 60);
    EXPECT_EQ(mismatches(middle, view), 0);
    const screen_image top_row = capture_screen(900 + 40, 100, 320, 2);
    EXPECT_EQ(mismatches(capture_screen(m_x + 20, m_y, 160, 1), top_row), 0);
}

TEST_F(zoom_view, corners_are_rounded) {
    show(rect(m_x, m_y, m_x + 200, m_y + 100), rect(900, 100, 1300, 300));
    const screen_image below = capture_screen(900, 100, 4, 4);
    m_zoom->hide();
    const screen_image wallpaper = capture_screen(900, 100, 4, 4);
    EXPECT_EQ(below.pixels, wallpaper.pixels) << "the corner pixel shows what is below the view";
}

TEST_F(zoom_view, fractional_edges_are_truncated) {
    show(rect(m_x + 0.9f, m_y + 0.5f, m_x + 200.7f, m_y + 100.2f),
         rect(900.8f, 100.9f, 1300.6f, 300.99f));
    const screen_image view = capture_screen(900, 100 + 40, 400, 120);
    EXPECT_EQ(mismatches(capture_screen(m_x, m_y + 20, 200, 60), view), 0);
    EXPECT_NE(
        log_text().find(fmt::format("\tsource rect left: {} | top: {} | right: {} | bottom: {}\n",
                                    m_x + 0.9f, m_y + 0.5f, m_x + 200.7f, m_y + 100.2f)),
        std::string::npos)
        << log_text();
}

TEST_F(zoom_view, never_magnifies_itself_when_it_covers_its_source) {
    // The area: half of the pattern, the rest of the application and the wallpaper to its right.
    // The view covers most of it.
    const int left = m_x + 100;
    const int width = 450;
    const screen_image before = capture_screen(left, m_y, width, 100);
    show(rect(left, m_y, left + width, m_y + 100),
         rect(left + 40, m_y - 20, left + 40 + 2 * width, m_y + 180), 3);
    desktop_test::save_png(desktop_test::capture_whole_screen(), "zoom-covering-its-source");
    const screen_image view = capture_screen(left + 40, m_y - 20 + 40, 2 * width, 120);
    screen_image middle{width, 60, {}};
    for (int y = 20; y < 80; ++y) {
        for (int x = 0; x < width; ++x) middle.pixels.push_back(before.at(x, y));
    }
    EXPECT_EQ(mismatches(middle, view), 0);
}

TEST_F(zoom_view, a_changing_source_shows_within_two_refreshes) {
    show(rect(m_x, m_y, m_x + 200, m_y + 100), rect(900, 100, 1300, 300));
    m_app->send({{"cmd", "pattern"}, {"phase", 3}});
    ASSERT_TRUE(m_app->wait_event("pattern"));
    // The new pattern is on the server now; two frames later it must be in the view.
    wait_frames(m_zoom->frames_shown() + 2);
    // Compared with the pattern itself: the screen outside the view may still wait for the
    // compositor's repaint.
    const screen_image view = capture_screen(900, 140, 400, 120);
    screen_image expected{200, 60, {}};
    for (int y = 20; y < 80; ++y) {
        for (int x = 0; x < 200; ++x) expected.pixels.push_back(pattern_pixel(x, y, 3));
    }
    EXPECT_EQ(mismatches(expected, view), 0);
    desktop_test::save_png(desktop_test::capture_whole_screen(), "zoom-after-change");
}

TEST_F(zoom_view, showing_keeps_the_focus_and_clicks_on_the_view_reach_the_window_below) {
    m_app->focus("entry");
    const auto active_window = [] {
        tvl::x11::shared_connection conn;
        return tvl::x11::active_window(*conn.get());
    };
    const unsigned long active = active_window();
    const auto [x, y] = desktop_test::centre_of(m_app->geometry("button"));
    show(rect(m_x, m_y, m_x + 200, m_y + 100), rect(x - 200, y - 100, x + 200, y + 100));
    EXPECT_EQ(active_window(), active);
    const json entry = m_app->state("entry");
    EXPECT_TRUE(entry["has_focus"]);
    EXPECT_TRUE(entry["active"]);

    ASSERT_TRUE(tvl::make_selection_result(x, y, tvl::selection_result::left_click));
    const auto clicked = m_app->wait_event("clicked", "button");
    ASSERT_TRUE(clicked);
    EXPECT_EQ((*clicked)["count"], 1);
    EXPECT_EQ(active_window(), active);
}

TEST_F(zoom_view, hide_removes_the_view_and_the_main_loop_goes_on) {
    const screen_image empty = capture_screen(900, 100, 400, 200);
    show(rect(m_x, m_y, m_x + 200, m_y + 100), rect(900, 100, 1300, 300));
    m_zoom->hide();
    const auto frames = m_zoom->frames_shown();
    bool idle_ran = false;
    g_idle_add(
        [](gpointer ran) -> gboolean {
            *static_cast<bool*>(ran) = true;
            return G_SOURCE_REMOVE;
        },
        &idle_ran);
    EXPECT_TRUE(desktop_test::run_main_loop_until([&] { return idle_ran; }));
    EXPECT_EQ(m_zoom->frames_shown(), frames);
    EXPECT_TRUE(desktop_test::run_main_loop_until(
        [&] { return capture_screen(900, 100, 400, 200).pixels == empty.pixels; }));
    // Shown again after hiding: a fresh view works.
    show(rect(m_x, m_y, m_x + 200, m_y + 100), rect(900, 100, 1300, 300));
    EXPECT_EQ(
        mismatches(capture_screen(m_x, m_y + 20, 200, 60), capture_screen(900, 140, 400, 120)), 0);
}

}  // namespace
