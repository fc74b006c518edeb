// The overlay's clickable regions from its GuiLocation text.
#include "selection/gui_regions.h"

#include <gtest/gtest.h>

using namespace selection;

namespace {

// Coordinates become region{left, top, right, bottom}, whether written as integers or decimals.
// Keys may come in any order, and extra keys such as id and page are ignored.
TEST(gui_location, regions_of_the_overlay_message) {
    std::string error;
    const auto parsed = parse_gui_location(
        R"({"page":"main","regions":[{"bottom":40.0,"left":10.0,"right":30.0,"top":20.0},)"
        R"({"bottom":200,"left":100,"right":300,"top":150,"id":"toolbar"}]})",
        error);
    ASSERT_TRUE(parsed) << error;
    EXPECT_EQ(parsed->regions, (std::vector<region>{{10, 20, 30, 40}, {100, 150, 300, 200}}));
    EXPECT_EQ(parsed->skipped, 0u);
}

// Four elements are skipped: one without bottom, one whose left is a string, one whose left of 5
// lies past its right of 2, and the bare number 7. Only the well-formed box is kept, and the parse
// still succeeds.
TEST(gui_location, unusable_elements_are_skipped) {
    std::string error;
    const auto parsed = parse_gui_location(
        R"({"regions":[{"left":1,"top":1,"right":2},{"left":"a","top":1,"right":2,"bottom":3},)"
        R"({"left":5,"top":1,"right":2,"bottom":3},7,{"left":0,"top":0,"right":2,"bottom":3}]})",
        error);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->regions, (std::vector<region>{{0, 0, 2, 3}}));
    EXPECT_EQ(parsed->skipped, 4u);
}

// Broken text and a top-level array are refused. A regions value that is an object rather than an
// array gives an empty list, not a failure.
TEST(gui_location, not_json_is_refused_and_no_regions_is_empty) {
    std::string error;
    EXPECT_FALSE(parse_gui_location("{\"regions\":[", error));
    EXPECT_EQ(error, "GuiLocation is not a JSON object");
    EXPECT_FALSE(parse_gui_location("[1,2]", error));
    const auto none = parse_gui_location(R"({"regions":{}})", error);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->regions.empty());
}

// Elements beyond max_regions are counted as skipped, not kept.
TEST(gui_location, at_most_max_regions_are_kept) {
    std::string text = R"({"regions":[)";
    for (std::size_t i = 0; i < max_regions + 10; ++i) {
        if (i) text += ",";
        text += R"({"left":0,"top":0,"right":1,"bottom":1})";
    }
    text += "]}";
    std::string error;
    const auto parsed = parse_gui_location(text, error);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->regions.size(), max_regions);
    EXPECT_EQ(parsed->skipped, 10u);
}

// Boundaries are closed: points on an edge or a corner count as inside, and points a fraction past
// one do not.
TEST(gui_location, edges_are_inside) {
    const std::vector<region> regions{{10, 20, 30, 40}};
    struct {
        point p;
        bool inside;
    } cases[] = {{{10, 20}, true},    {{30, 40}, true},    {{20, 30}, true},   {{9.9, 30}, false},
                 {{30.1, 30}, false}, {{20, 19.5}, false}, {{20, 40.5}, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(inside_any(regions, c.p), c.inside) << c.p.x << "," << c.p.y;
    }
}

}  // namespace
