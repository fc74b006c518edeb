/*
 * Converts between the page and the screen: click names from the page become selection_result
 * values, screen rectangles are divided by the scale and written into script texts, and page
 * rectangles and points are multiplied by it and cut to whole pixels. The functions share no state
 * and each works only from its arguments, so they can be called in any order and from any thread.
 */
#include "kvx_korvane/tvl/web_message_logic.h"

#include <fmt/format.h>

#include <cmath>

namespace kvx_korvane::tvl {

// The comparisons are exact and case-sensitive. "left-click" and "repeat-left-click" both give
// left_click, so the two can no longer be told apart afterwards.
std::optional<selection_result> selection_result_from_page(std::string_view name) {
    if (name == "double-click") return selection_result::double_click;
    if (name == "drop") return selection_result::drop;
    if (name == "hold") return selection_result::hold;
    if (name == "left-click" || name == "repeat-left-click") return selection_result::left_click;
    if (name == "none") return selection_result::none;
    if (name == "right-click") return selection_result::right_click;
    return std::nullopt;
}

// fmt's "{}" for a float gives the shortest text that reads back as the same float, so 1536.0f is
// written as "1536" with no fraction.
std::string shortest_float(float value) {
    return fmt::format("{}", value);
}

std::string adjust_toolbar_height_script(const screen_rect& monitor_area,
                                         const screen_rect& work_area, float scale) {
    // Each edge is divided as a float. With scale 1.25 (dpi 120), an edge of 1920 becomes "1536"
    // and 45 becomes "36".
    auto page = [scale](int edge) { return shortest_float(static_cast<float>(edge) / scale); };
    // The doubled braces are literal braces of the JavaScript object literal; only the single {}
    // are filled in.
    return fmt::format("uiState.monitorArea = {{'left': {},'top': {}, 'right': {}, 'bottom': {}}};",
                       page(monitor_area.left), page(monitor_area.top), page(monitor_area.right),
                       page(monitor_area.bottom)) +
           fmt::format(
               "uiState.originalWorkArea = {{'left': {}, 'top': {}, 'right': {}, 'bottom': {}}};",
               page(work_area.left), page(work_area.top), page(work_area.right),
               page(work_area.bottom)) +
           "adjustToolbarHeight();";
}

std::string translate_user_interface_script(const std::vector<locale>& locales) {
    std::string list;
    for (const locale& entry : locales) {
        // The comma goes only between entries, so an empty list gives "translateUserInterface();".
        // Repeated languages are kept.
        if (!list.empty()) list += ",";
        list += fmt::format("'{}'", entry.language);
    }
    return fmt::format("translateUserInterface({});", list);
}

std::string set_scroll_overlay_script(std::string_view panel) {
    // The panel text is inserted unchanged, so a caller must escape quotes first.
    return fmt::format("setScrollOverlay('{}')", panel);
}

std::string zoom_click_script(selection_result result) {
    std::string script = "setDefaultGuiState();";
    // Every result except hold also shows the docking cursor.
    if (result != selection_result::hold) script += "showDockingCursor();";
    return script;
}

std::vector<screen_rect> scale_gui_regions(nlohmann::json& data, float scale) {
    std::vector<screen_rect> regions;
    // at() throws when "regions" or any of the four edges is missing, and nothing is returned in
    // that case.
    for (nlohmann::json& region : data.at("regions")) {
        screen_rect rect;
        for (const char* edge : {"bottom", "left", "right", "top"}) {
            const float product = region.at(edge).get<float>() * scale;
            // The scaled float is written back into the JSON, so whoever serializes data
            // afterwards sends pixel values instead of page units.
            region[edge] = product;
            // Truncation goes toward zero: 10.9 gives 10 and -0.5 gives 0.
            const int pixels = static_cast<int>(std::trunc(product));
            // The first letter is enough to tell the four edge names apart.
            switch (edge[0]) {
                case 'b':
                    rect.bottom = pixels;
                    break;
                case 'l':
                    rect.left = pixels;
                    break;
                case 'r':
                    rect.right = pixels;
                    break;
                default:
                    rect.top = pixels;
                    break;
            }
        }
        regions.push_back(rect);
    }
    return regions;
}

screen_rect scale_page_rect(const nlohmann::json& data, float scale) {
    auto edge = [&](const char* name) {
        // For example, 100.6 × 1.5 = 150.9, which truncates to 150.
        return static_cast<int>(std::trunc(data.at(name).get<float>() * scale));
    };
    return {edge("left"), edge("top"), edge("right"), edge("bottom")};
}

std::string selection_mode_argument(int selection_type) {
    // Every other value, including 0 and 1, falls back to dwell.
    if (selection_type == 2) return "--blink";
    if (selection_type == 3) return "--switch";
    return "--dwell";
}

zoom_click_target map_zoom_click(float x, float y, float scale, int dx, int dy,
                                 const screen_rect& view, const screen_rect& source) {
    zoom_click_target target;
    // The page point is scaled to screen pixels. The offset is half the distance from the view's
    // left edge once dx is removed. For example, x = 400 at scale 1.5 gives sx = 600; with dx = 0
    // and view.left = 200 the offset is (600 − 0 − 200) × 0.5 = 200, so with source.left = 1000
    // the target is 1200.
    const float sx = x * scale;
    const float sy = y * scale;
    target.click_x = static_cast<int>(sx);
    target.click_y = static_cast<int>(sy);
    target.offset_x =
        static_cast<int>((sx - static_cast<float>(dx) - static_cast<float>(view.left)) * 0.5f);
    target.offset_y =
        static_cast<int>((sy - static_cast<float>(dy) - static_cast<float>(view.top)) * 0.5f);
    target.target_x = source.left + target.offset_x;
    target.target_y = source.top + target.offset_y;
    return target;
}

}  // namespace kvx_korvane::tvl
