// What steers the selection program: the user's access-method settings sent by the overlay
// (eight int32 values) and the program's own tuning (dwell radius and its tolerances, feedback),
// read from a key = value file and the command line.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kvx_korvane/tvl/settings_utils.h"

namespace selection {

using kvx_korvane::tvl::access_method_settings;

// The eight values of an AccessMethodSettings payload (32 bytes, little-endian int32 in field
// order); nothing when the payload is not exactly 32 bytes.
std::optional<access_method_settings> decode_access_method_settings(
    std::span<const std::uint8_t> payload);

// The timings the program works with, derived from the settings with every value bounded.
struct selection_timing {
    int dwell_ms = 900;            // dwell time; -1 or 0 in the settings: 900 (eye), 1000 (head)
    int repeat_delay_ms = -1;      // first auto-repeat after the selection; -1: no auto-repeat
    int repeat_interval_ms = -1;   // then one repeat every interval; -1: no auto-repeat
    int switch_acceptance_ms = 0;  // a switch press must last this long
    int switch_next_delay_ms = 0;  // no switch selection this long after one
    bool operator==(const selection_timing&) const = default;
};

// Bounds: dwell 100..30000 ms, repeat delay 0..30000, repeat interval 100..30000 (auto-repeat
// only when both auto-repeat values are above 0), switch times 0..30000.
selection_timing timing_from(const access_method_settings& settings);

// Which dwell detector the program uses.
enum class dwell_kind { fixed, tolerant };

// The program's own tuning. Distances are pixels at 96 DPI and are scaled with the screen's DPI.
struct selection_tuning {
    dwell_kind kind = dwell_kind::tolerant;
    double dwell_radius = 40.0;       // a fixation stays within this distance of its centre
    int grace_ms = 200;               // a short excursion pauses the dwell this long at most
    double restart_distance = 120.0;  // a sample this far from the centre is a real move
    int refractory_ms = 300;          // no new dwell starts this soon after a selection
    int stale_ms = 500;               // no position this long: the fixation is over
    double dpi = 0.0;                 // 0: the screen's DPI (96 when unknown)
    bool feedback = true;             // the ring at the pointer
    int ring_diameter = 48;           // ring size in pixels at 96 DPI
    int absent_ms = 1000;      // no position this long: nobody is in front of the screen (0: never)
    double drag_step = 8.0;    // a drop moves the held pointer in steps of at most this many px
    int drag_step_ms = 20;     // pause after each step (one display frame at 60 Hz and more)
    int drag_settle_ms = 150;  // rest at the drop point before the button is released
    bool indicator = false;    // the gaze indicator
    int indicator_diameter = 16;  // its size in pixels at 96 DPI
};

// Distances scaled by dpi / 96 (the tuning's own dpi when set, else `screen_dpi`, else 96).
struct scaled_tuning {
    selection_tuning tuning;
    double scale = 1.0;
    double radius() const { return tuning.dwell_radius * scale; }
    double restart() const { return tuning.restart_distance * scale; }
    int ring() const { return static_cast<int>(tuning.ring_diameter * scale + 0.5); }
    double drag_step() const { return tuning.drag_step * scale; }
    int indicator() const { return static_cast<int>(tuning.indicator_diameter * scale + 0.5); }
};
scaled_tuning scale_tuning(const selection_tuning& tuning, double screen_dpi);

// Applies one "key = value" setting; false (and `error` set) for an unknown key or a bad or
// out-of-range value. Keys: dwell_kind (fixed|tolerant), dwell_radius (4..400), grace_ms
// (0..2000), restart_distance (radius..2000, checked by `validate`), refractory_ms (0..5000),
// stale_ms (50..5000), dpi (0 or 24..960), feedback (on|off), ring_diameter (8..400),
// absent_ms (0 or 200..60000), drag_step (1..200), drag_step_ms (1..200), drag_settle_ms
// (0..2000), indicator (on|off), indicator_diameter (6..200).
bool apply_setting(selection_tuning& tuning, const std::string& key, const std::string& value,
                   std::string& error);

// Reads "key = value" lines ('#' starts a comment; blanks around keys and values ignored);
// every line that cannot be applied adds one error "line N: ...".
void apply_settings_text(selection_tuning& tuning, const std::string& text,
                         std::vector<std::string>& errors);

// Makes the tuning consistent: the restart distance is at least the radius.
void validate(selection_tuning& tuning);

}  // namespace selection
