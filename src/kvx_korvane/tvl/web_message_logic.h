// The platform-neutral part of the overlay's web messages: the texts of the scripts run in the
// page, the click kinds named by the page, the scaling of page units to screen pixels, and the
// selection program's command line.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kvx_korvane/tvl/ipc_messages.h"
#include "kvx_korvane/tvl/locale_utils.h"

namespace kvx_korvane::tvl {

// A rectangle in whole screen pixels (the Windows RECT: left, top, right, bottom).
struct screen_rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool operator==(const screen_rect&) const = default;
    // Left and top inclusive, right and bottom exclusive.
    bool contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};

// The page's click-kind names ("left-click", "repeat-left-click", ...); nothing for others.
std::optional<selection_result> selection_result_from_page(std::string_view name);

// A 32-bit float in its shortest decimal form (1920 -> "1920", 45.75 -> "45.75").
std::string shortest_float(float value);

// The monitor-area, work-area and "adjustToolbarHeight();" scripts, concatenated; every edge is
// divided by `scale` (dpi / 96).
std::string adjust_toolbar_height_script(const screen_rect& monitor_area,
                                         const screen_rect& work_area, float scale);

// "translateUserInterface('de','en',...);" with the language code of each locale in order.
std::string translate_user_interface_script(const std::vector<locale>& locales);

// "setScrollOverlay('{}')" with the page's text unchanged.
std::string set_scroll_overlay_script(std::string_view panel);

// The script after a successful click through the zoom view.
std::string zoom_click_script(selection_result result);

// Scales "regions" of a "notify-selection-process-gui-location" message in place (members
// "bottom", "left", "right", "top" of each region multiplied by `scale` as 32-bit floats) and
// returns the regions truncated toward zero to whole pixels.
std::vector<screen_rect> scale_gui_regions(nlohmann::json& data, float scale);

// A page-unit rectangle {"left", "top", "right", "bottom"} times `scale`, each edge truncated
// toward zero (the work area of "set-work-area").
screen_rect scale_page_rect(const nlohmann::json& data, float scale);

// The mode argument for the selection program: "--blink" for 2, "--switch" for 3, else "--dwell".
std::string selection_mode_argument(int selection_type);

// The point in the zoom view's source that a click on the view at page point (x, y) means.
struct zoom_click_target {
    int click_x = 0;  // the click in screen pixels (x * scale, truncated)
    int click_y = 0;
    int offset_x = 0;  // offsets inside the source
    int offset_y = 0;
    int target_x = 0;
    int target_y = 0;
};
zoom_click_target map_zoom_click(float x, float y, float scale, int dx, int dy,
                                 const screen_rect& view, const screen_rect& source);

}  // namespace kvx_korvane::tvl
