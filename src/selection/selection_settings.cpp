/*
 * Turns two kinds of input into values the program uses. The overlay's 32-byte access-method
 * payload becomes settings and then bounded timings, and key = value text becomes a
 * selection_tuning. apply_settings_text splits the text into lines and passes each one to
 * apply_setting, which checks a single key against its range; validate runs last to tie the
 * restart distance to the radius. scale_tuning chooses the DPI that the distances are scaled by.
 */
#include "selection/selection_settings.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <sstream>

namespace selection {
namespace {

// Strips spaces, tabs and carriage returns at both ends, the last of these covering lines from
// CRLF files; all-blank text gives an empty string.
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// The whole text must be a number. "12px", an empty string, or a leading "+" or blank all fail,
// because from_chars either stops early or finds nothing.
bool parse_number(const std::string& text, double& value) {
    const char* end = text.data() + text.size();
    auto [rest, status] = std::from_chars(text.data(), end, value);
    return status == std::errc() && rest == end;
}

// Both ends of the range are inclusive; the message shows the bounds as integers.
bool number_in(const std::string& key, const std::string& text, double low, double high,
               double& value, std::string& error) {
    if (!parse_number(text, value)) {
        error = key + ": not a number: " + text;
        return false;
    }
    if (value < low || value > high) {
        error = key + ": " + text + " is outside " + std::to_string(static_cast<int>(low)) + ".." +
                std::to_string(static_cast<int>(high));
        return false;
    }
    return true;
}

// Clamps a raw int32 from the overlay into the given range.
int bounded(std::int32_t value, int low, int high) {
    return std::clamp<int>(value, low, high);
}

}  // namespace

std::optional<access_method_settings> decode_access_method_settings(
    std::span<const std::uint8_t> payload) {
    // A payload of any other size, shorter or longer, is refused rather than partly read.
    if (payload.size() != 32) return std::nullopt;
    std::int32_t values[8];
    // The eight int32 values are copied in field order; memcpy avoids relying on the alignment of
    // the payload.
    std::memcpy(values, payload.data(), sizeof values);
    access_method_settings settings;
    settings.access_method = values[0];
    settings.selection_type = values[1];
    settings.dwell_time = values[2];
    settings.auto_repeat_speed = values[3];
    settings.auto_repeat_delay = values[4];
    settings.switch_acceptance_time = values[5];
    settings.switch_next_selection_delay = values[6];
    settings.extra_hardware_buttons_restricted = values[7];
    return settings;
}

selection_timing timing_from(const access_method_settings& settings) {
    selection_timing timing;
    // Example: dwell_time 0 or -1 with access_method 2 gives 1000 ms, and with any other method
    // 900 ms; dwell_time 50 is raised to 100.
    const int default_dwell = settings.access_method == 2 ? 1000 : 900;
    timing.dwell_ms =
        settings.dwell_time > 0 ? bounded(settings.dwell_time, 100, 30000) : default_dwell;
    // Auto-repeat is taken only when both values are above 0; otherwise both timings stay at -1.
    if (settings.auto_repeat_delay > 0 && settings.auto_repeat_speed > 0) {
        timing.repeat_delay_ms = bounded(settings.auto_repeat_delay, 0, 30000);
        timing.repeat_interval_ms = bounded(settings.auto_repeat_speed, 100, 30000);
    }
    timing.switch_acceptance_ms = bounded(settings.switch_acceptance_time, 0, 30000);
    timing.switch_next_delay_ms = bounded(settings.switch_next_selection_delay, 0, 30000);
    return timing;
}

scaled_tuning scale_tuning(const selection_tuning& tuning, double screen_dpi) {
    // The tuning is copied unchanged; only scale depends on the DPI.
    scaled_tuning scaled{tuning, 1.0};
    double dpi = tuning.dpi > 0 ? tuning.dpi : screen_dpi;
    // The negated range test also rejects NaN. For example, dpi 144 gives scale 1.5, while dpi 10
    // falls back to 96 and gives scale 1.
    if (!(dpi >= 24 && dpi <= 960)) dpi = 96.0;
    scaled.scale = dpi / 96.0;
    return scaled;
}

bool apply_setting(selection_tuning& tuning, const std::string& key, const std::string& value,
                   std::string& error) {
    double number = 0;
    if (key == "dwell_kind") {
        if (value == "fixed") {
            tuning.kind = dwell_kind::fixed;
        } else if (value == "tolerant") {
            tuning.kind = dwell_kind::tolerant;
        } else {
            error = "dwell_kind: expected fixed or tolerant: " + value;
            return false;
        }
        return true;
    }
    if (key == "feedback" || key == "indicator") {
        bool& flag = key == "feedback" ? tuning.feedback : tuning.indicator;
        if (value == "on" || value == "1" || value == "true") {
            flag = true;
        } else if (value == "off" || value == "0" || value == "false") {
            flag = false;
        } else {
            error = key + ": expected on or off: " + value;
            return false;
        }
        return true;
    }
    // Describes one ranged numeric key; exactly one of real and whole points at the tuning field
    // that receives the value.
    struct numeric {
        const char* name;
        double low, high;
        bool integral;
        double* real;
        int* whole;
    };
    const numeric table[] = {
        {"dwell_radius", 4, 400, false, &tuning.dwell_radius, nullptr},
        {"grace_ms", 0, 2000, true, nullptr, &tuning.grace_ms},
        {"restart_distance", 4, 2000, false, &tuning.restart_distance, nullptr},
        {"refractory_ms", 0, 5000, true, nullptr, &tuning.refractory_ms},
        {"stale_ms", 50, 5000, true, nullptr, &tuning.stale_ms},
        {"ring_diameter", 8, 400, true, nullptr, &tuning.ring_diameter},
        {"drag_step", 1, 200, false, &tuning.drag_step, nullptr},
        {"drag_step_ms", 1, 200, true, nullptr, &tuning.drag_step_ms},
        {"drag_settle_ms", 0, 2000, true, nullptr, &tuning.drag_settle_ms},
        {"indicator_diameter", 6, 200, true, nullptr, &tuning.indicator_diameter},
    };
    for (const numeric& entry : table) {
        if (key != entry.name) continue;
        if (!number_in(key, value, entry.low, entry.high, number, error)) return false;
        if (entry.real) *entry.real = number;
        // A fractional value for an integer field is truncated, so grace_ms = 250.7 stores 250.
        if (entry.whole) *entry.whole = static_cast<int>(number);
        return true;
    }
    // absent_ms and dpi also accept 0 outside their range, so they are checked here rather than in
    // the table.
    if (key == "absent_ms") {
        if (!parse_number(value, number) || !(number == 0 || (number >= 200 && number <= 60000))) {
            error = "absent_ms: expected 0 or 200..60000: " + value;
            return false;
        }
        tuning.absent_ms = static_cast<int>(number);
        return true;
    }
    if (key == "dpi") {
        if (!parse_number(value, number) || !(number == 0 || (number >= 24 && number <= 960))) {
            error = "dpi: expected 0 or 24..960: " + value;
            return false;
        }
        tuning.dpi = number;
        return true;
    }
    error = "unknown setting: " + key;
    return false;
}

void apply_settings_text(selection_tuning& tuning, const std::string& text,
                         std::vector<std::string>& errors) {
    std::istringstream lines(text);
    std::string line;
    // Every line read is counted, including comments and blanks, so each error names the line as
    // it stands in the file.
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        const auto hash = line.find('#');
        // Everything from the first '#' is dropped, so a value cannot contain '#'.
        if (hash != std::string::npos) line.erase(hash);
        line = trimmed(line);
        if (line.empty()) continue;
        const auto equals = line.find('=');
        std::string error;
        // A line without '=' is an error. A key or value left empty after trimming is passed on
        // and judged by apply_setting.
        if (equals == std::string::npos) {
            error = "expected key = value: " + line;
        } else {
            apply_setting(tuning, trimmed(line.substr(0, equals)), trimmed(line.substr(equals + 1)),
                          error);
        }
        // Errors are collected rather than fatal: later lines still apply, and a bad line leaves
        // its field unchanged.
        if (!error.empty()) errors.push_back("line " + std::to_string(number) + ": " + error);
    }
    // Runs after all lines, so the order of dwell_radius and restart_distance in the text does not
    // matter.
    validate(tuning);
}

void validate(selection_tuning& tuning) {
    // Example: dwell_radius 150 with restart_distance 120 raises the restart distance to 150.
    tuning.restart_distance = std::max(tuning.restart_distance, tuning.dwell_radius);
}

}  // namespace selection
