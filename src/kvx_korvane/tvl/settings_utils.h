#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kvx_korvane::tvl {

// The access-method settings handed to the selection program; -1 where not applicable.
struct access_method_settings {
    std::int32_t access_method = -1;  // 1 eye tracking, 2 head tracking, -1 other
    std::int32_t selection_type = 0;  // 0 unsupported, 1 dwell, 2 blink, 3 switch
    std::int32_t dwell_time = -1;
    std::int32_t auto_repeat_speed = -1;
    std::int32_t auto_repeat_delay = -1;
    std::int32_t switch_acceptance_time = -1;
    std::int32_t switch_next_selection_delay = -1;
    std::int32_t extra_hardware_buttons_restricted = -1;
    bool operator==(const access_method_settings&) const = default;
};

// The eight column names of the settings query, in field order.
inline constexpr const char* access_method_setting_names[8] = {"access_method",
                                                               "selection_type",
                                                               "dwell_time",
                                                               "auto_repeat_speed",
                                                               "auto_repeat_delay",
                                                               "switch_acceptance_time",
                                                               "switch_next_selection_delay",
                                                               "extra_hardware_buttons_restricted"};

// The eight values in field order.
std::int32_t access_method_setting_value(const access_method_settings& settings, int index);

// The text of the settings query (built once per process).
const std::string& access_method_settings_query();

// Maps the eight raw column values of the query (field order) to the settings.
access_method_settings map_access_method_settings(const std::int32_t (&raw)[8]);

// Reads the settings of the last user who logged in; nothing when the database has no
// user (or is busy). Throws std::runtime_error (already logged) on every failure.
std::optional<access_method_settings> read_access_method_settings();

// Reads the settings of the last user who logged in from the settings database; the
// failure result (all defaults above) when they cannot be read. Never throws.
access_method_settings get_access_method_settings();

}  // namespace kvx_korvane::tvl
