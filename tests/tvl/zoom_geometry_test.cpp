/*
 * Exercises the geometry of the zoom view. Float rectangles are built from two corners, and
 * corners out of order are refused with a logged reason. Truncation converts them to integer pixel
 * rectangles of x, y, width and height. Pixel rectangles can be intersected and offset. A rounded
 * rectangle is produced as one-pixel rows. The `rectangle` fixture derives from `folder_test`, so
 * the refusal test can read a private dravel log.
 */
#include "kvx_korvane/tvl/zoom_geometry.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "tvl_test_support.h"

namespace tvl = kvx_korvane::tvl;

namespace {

class rectangle : public tvl_test::folder_test {};

TEST_F(rectangle, accepts_ordered_and_empty_corners) {
    // Corners with equal top and bottom are accepted, so a zero-height rectangle is valid.
    const tvl::rectangle area({1.5f, 2.0f}, {3.0f, 2.0f});
    EXPECT_EQ(area.left(), 1.5f);
    EXPECT_EQ(area.top(), 2.0f);
    EXPECT_EQ(area.right(), 3.0f);
    EXPECT_EQ(area.bottom(), 2.0f);
}

// The text of the error a rectangle with these corners throws; empty when none.
std::string refusal(tvl::point top_left, tvl::point bottom_right) {
    // Returns the empty string whenever the constructor does not throw, so "" means the corners
    // were accepted.
    try {
        tvl::rectangle area(top_left, bottom_right);
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "";
}

TEST_F(rectangle, refuses_corners_out_of_order_with_a_logged_reason) {
    // Left is checked before top: in the second case only the vertical order is wrong. Equal
    // corners pass.
    EXPECT_EQ(refusal({5, 0}, {4, 1}), "left must be smaller than right");
    EXPECT_EQ(refusal({0, 5}, {4, 1}), "top must be smaller than bottom");
    EXPECT_EQ(refusal({0, 0}, {0, 0}), "");
    const std::string log = log_text();
    // Each refusal is also logged, under the source name geometries.
    EXPECT_NE(log.find("\tgeometries("), std::string::npos);
    EXPECT_NE(log.find("\tleft must be smaller than right\n"), std::string::npos);
    EXPECT_NE(log.find("\ttop must be smaller than bottom\n"), std::string::npos);
}

TEST(truncate, drops_fractions_toward_zero) {
    // The corners are truncated first and the size is taken from them: right 210 minus left 10
    // gives width 200, not the truncated 199.8.
    EXPECT_EQ(tvl::truncate(tvl::rectangle({10.9f, 20.5f}, {210.7f, 120.2f})),
              (tvl::pixel_rect{10, 20, 200, 100}));
    // Toward zero on both sides: x -0.5 gives 0 and right 0.5 gives 0, so the width is 0. y -1.5
    // gives -1 and bottom 1.5 gives 1, so the height is 2.
    EXPECT_EQ(tvl::truncate(tvl::rectangle({-0.5f, -1.5f}, {0.5f, 1.5f})),
              (tvl::pixel_rect{0, -1, 0, 2}));
}

TEST(intersect, gives_the_common_part_or_nothing) {
    // Spans x 0..100 and 50..150 share 50..100, and y 0..50 and 25..125 share 25..50, giving width
    // 50 and height 25.
    EXPECT_EQ(tvl::intersect({0, 0, 100, 50}, {50, 25, 100, 100}),
              (tvl::pixel_rect{50, 25, 50, 25}));
    // Rectangles that only touch at x=10 have no common part. `offset` moves x and y only and
    // leaves the size as it was.
    EXPECT_TRUE(tvl::intersect({0, 0, 10, 10}, {10, 0, 5, 5}).empty());
    EXPECT_EQ(tvl::offset({1, 2, 3, 4}, 10, 20), (tvl::pixel_rect{11, 22, 3, 4}));
}

TEST(rounded_rectangle_rows, cuts_the_corners_symmetrically) {
    const auto rows = tvl::rounded_rectangle_rows(400, 200, 75, 75);
    ASSERT_EQ(rows.size(), 200u);
    for (std::size_t y = 0; y < rows.size(); ++y) {
        EXPECT_EQ(rows[y].y, static_cast<int>(y));
        EXPECT_EQ(rows[y].height, 1);
        // Every row is centred: the inset on the left equals the one on the right.
        EXPECT_EQ(rows[y].x * 2 + rows[y].width, 400) << "row " << y;
        // Row y mirrors row 199-y, so the top and bottom corners are cut alike.
        EXPECT_EQ(rows[y], (tvl::pixel_rect{rows[199 - y].x, rows[y].y, rows[199 - y].width, 1}));
    }
    EXPECT_GT(rows[0].x, 20);  // the corner ellipse's radius is 37.5
    EXPECT_LT(rows[0].x, 38);
    // With a radius of 37.5, rows 38 to 161 lie between the corners and span the full width.
    for (int y = 38; y < 162; ++y) EXPECT_EQ(rows[y].x, 0) << "row " << y;
    for (int y = 1; y < 38; ++y) EXPECT_LE(rows[y].x, rows[y - 1].x);
}

TEST(rounded_rectangle_rows, small_views_keep_their_corners_inside) {
    const auto rows = tvl::rounded_rectangle_rows(20, 10, 75, 75);
    ASSERT_EQ(rows.size(), 10u);
    // A 20x10 view is smaller than its corners, yet no row width goes negative. A zero width
    // yields no rows at all.
    for (const auto& row : rows) EXPECT_GE(row.width, 0);
    EXPECT_TRUE(tvl::rounded_rectangle_rows(0, 10, 75, 75).empty());
}

}  // namespace
