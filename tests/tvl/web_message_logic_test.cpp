// The overlay's web messages without a window: script texts, click kinds, scaling, shapes.
#include "kvx_korvane/tvl/web_message_logic.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "kvx_korvane/tvl/color_shapes.h"

namespace kvx_korvane::tvl {
namespace {

using json = nlohmann::json;

// Page names are matched exactly and case-sensitively: "Left-Click" and the empty name give
// nullopt. "repeat-left-click" is folded into `left_click`.
TEST(WebMessageLogic, ClickKindsOfThePage) {
    const std::pair<const char*, std::optional<selection_result>> cases[] = {
        {"double-click", selection_result::double_click},
        {"drop", selection_result::drop},
        {"hold", selection_result::hold},
        {"left-click", selection_result::left_click},
        {"repeat-left-click", selection_result::left_click},
        {"none", selection_result::none},
        {"right-click", selection_result::right_click},
        {"Left-Click", std::nullopt},
        {"", std::nullopt},
    };
    // Streaming the name into the failure message shows which entry failed.
    for (const auto& [name, expected] : cases) {
        EXPECT_EQ(selection_result_from_page(name), expected) << name;
    }
}

TEST(WebMessageLogic, ToolbarHeightScriptAt96And144Dpi) {
    // At scale 1.0 both rectangles go through unchanged. Note the spacing differs between the two
    // object literals ("0,'top'" against "0, 'top'"), and the comparison is exact.
    EXPECT_EQ(adjust_toolbar_height_script({0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0f),
              "uiState.monitorArea = {'left': 0,'top': 0, 'right': 1920, 'bottom': 1080};"
              "uiState.originalWorkArea = {'left': 0, 'top': 0, 'right': 1920, 'bottom': 1040};"
              "adjustToolbarHeight();");
    // Every edge is divided by the scale: 1920/1.5=1280, 1080/1.5=720 and 1000/1.5 printed as
    // 666.6667.
    EXPECT_EQ(adjust_toolbar_height_script({0, 0, 1920, 1080}, {0, 0, 1000, 1080}, 1.5f),
              "uiState.monitorArea = {'left': 0,'top': 0, 'right': 1280, 'bottom': 720};"
              "uiState.originalWorkArea = {'left': 0, 'top': 0, 'right': 666.6667, 'bottom': "
              "720};adjustToolbarHeight();");
}

TEST(WebMessageLogic, TranslationScriptListsLanguageCodes) {
    // Only the first element of each pair is listed, in input order and with duplicates kept. An
    // empty list gives an empty argument list.
    EXPECT_EQ(
        translate_user_interface_script({{"en", "US"}, {"en", "GB"}, {"en", "US"}, {"en", "US"}}),
        "translateUserInterface('en','en','en','en');");
    EXPECT_EQ(translate_user_interface_script({}), "translateUserInterface();");
}

TEST(WebMessageLogic, ZoomClickScripts) {
    // `hold` only resets the GUI state. `left_click` also shows the docking cursor.
    EXPECT_EQ(zoom_click_script(selection_result::hold), "setDefaultGuiState();");
    EXPECT_EQ(zoom_click_script(selection_result::left_click),
              "setDefaultGuiState();showDockingCursor();");
    // This script has no trailing semicolon, unlike the others.
    EXPECT_EQ(set_scroll_overlay_script("list"), "setScrollOverlay('list')");
}

TEST(WebMessageLogic, GuiRegionsAt144Dpi) {
    json data = json::parse(
        R"({"regions":[{"left":10,"top":20,"right":30.5,"bottom":40,"id":"toolbar"}],"x":1})");
    // `scale_gui_regions` multiplies by the scale and rewrites the JSON in place. It returns
    // truncated pixel rectangles: 30.5*1.5=45.75 stays 45.75 in the JSON but becomes 45 in the
    // result.
    const auto regions = scale_gui_regions(data, 1.5f);
    ASSERT_EQ(regions.size(), 1u);
    EXPECT_EQ(regions[0], (screen_rect{15, 30, 45, 60}));
    // The key `id` and the top-level `x` survive untouched. The scaled numbers are now floating
    // point. The dump lists keys alphabetically because nlohmann's default object is ordered.
    EXPECT_EQ(
        data.dump(),
        R"({"regions":[{"bottom":60.0,"id":"toolbar","left":15.0,"right":45.75,"top":30.0}],"x":1})");
}

// Truncation, not rounding: 1000.9 gives 1000. In the second case -0.5*1.5=-0.75 gives 0 rather
// than -1, and 3*1.5=4.5 gives 4.
TEST(WebMessageLogic, WorkAreaTruncatesTowardZero) {
    EXPECT_EQ(
        scale_page_rect(json::parse(R"({"left":0,"top":0,"right":1000.9,"bottom":1080})"), 1.0f),
        (screen_rect{0, 0, 1000, 1080}));
    EXPECT_EQ(scale_page_rect(json::parse(R"({"left":-0.5,"top":1,"right":2,"bottom":3})"), 1.5f),
              (screen_rect{0, 1, 3, 4}));
}

TEST(WebMessageLogic, SelectionModeArgument) {
    // Only 3 and 2 have their own modes. Every other value, including 0 and negatives, falls back
    // to "--dwell".
    EXPECT_EQ(selection_mode_argument(3), "--switch");
    EXPECT_EQ(selection_mode_argument(2), "--blink");
    EXPECT_EQ(selection_mode_argument(1), "--dwell");
    EXPECT_EQ(selection_mode_argument(0), "--dwell");
    EXPECT_EQ(selection_mode_argument(-1), "--dwell");
}

TEST(WebMessageLogic, ZoomClickMapsBackThroughTheMagnification) {
    // View at (100, 200) in the work area shifted by 40 pixels at the top; source at (500, 600).
    const auto target =
        map_zoom_click(150, 260, 1.0f, 0, 40, {100, 200, 500, 600}, {500, 600, 700, 800});
    // The click position itself comes back unchanged.
    EXPECT_EQ(target.click_x, 150);
    EXPECT_EQ(target.click_y, 260);
    // The expected values agree with a view 400 wide and high mapped onto a source 200 wide and
    // high. x 150 is 50 into the view, so 25 into the source, giving 500+25=525. y 260 less the 40
    // shift is 20 into the view, so 10, giving 610.
    EXPECT_EQ(target.offset_x, 25);
    EXPECT_EQ(target.offset_y, 10);
    EXPECT_EQ(target.target_x, 525);
    EXPECT_EQ(target.target_y, 610);
}

// Alpha is clamped to [0, 1] and each channel to 0..255 with fractions dropped. 300 gives 0xFF, -5
// gives 0, and 0.5 gives 0, so the packed colour is 0xFF0000.
TEST(ColorShapes, ClampsAlphaAndChannels) {
    const auto shape = json::parse(R"({"type":"color-rectangle","alpha":1.7,"red":300,
        "green":-5,"blue":0.5,"left":1,"top":2,"right":3,"bottom":4})")
                           .get<color_shape>();
    const auto& rect = std::get<color_rectangle>(shape);
    EXPECT_EQ(rect.alpha, 1.0f);
    EXPECT_EQ(rect.color, 0xFF0000u);
    EXPECT_EQ(rect.area.left(), 1.0f);
    EXPECT_EQ(rect.area.bottom(), 4.0f);
    const auto faint = json::parse(R"({"type":"color-ellipse","alpha":-0.2,"red":1,"green":2,
        "blue":255,"center_x":5,"center_y":6,"radius_x":7,"radius_y":8})")
                           .get<color_shape>();
    // Channels are packed as 0xRRGGBB: red 1, green 2 and blue 255 give 0x0102FF. An alpha of -0.2
    // is clamped to 0.
    const auto& ellipse = std::get<color_ellipse>(faint);
    EXPECT_EQ(ellipse.alpha, 0.0f);
    EXPECT_EQ(ellipse.color, 0x0102FFu);
    EXPECT_EQ(ellipse.radius_y, 8.0f);
}

TEST(ColorShapes, RefusesWhatCannotBeDrawn) {
    // An unknown type is refused with a `runtime_error`, as is a rectangle whose left edge lies
    // right of its right edge.
    EXPECT_THROW(json::parse(R"({"type":"color-star","alpha":1})").get<color_shape>(),
                 std::runtime_error);
    EXPECT_THROW(json::parse(R"({"type":"color-rectangle","alpha":1,"red":1,"green":1,"blue":1,
        "left":5,"top":0,"right":4,"bottom":1})")
                     .get<color_shape>(),
                 std::runtime_error);
    // Missing fields (here blue and all the edges) surface as nlohmann's `out_of_range`, not as
    // `runtime_error`.
    EXPECT_THROW(
        json::parse(R"({"type":"color-rectangle","alpha":1,"red":1,"green":1})").get<color_shape>(),
        json::out_of_range);
    // Equal edges make an empty rectangle.
    EXPECT_NO_THROW(json::parse(R"({"type":"color-rectangle","alpha":1,"red":1,"green":1,
        "blue":1,"left":5,"top":0,"right":5,"bottom":0})")
                        .get<color_shape>());
}

}  // namespace
}  // namespace kvx_korvane::tvl
