/*
 * Resolves the access-method settings of the most recently logged-in user from the settings
 * database into the values handed to the selection program. access_method_settings_query fills the
 * SQL template's placeholders once per process: the eight column names, and -1 for a setting that
 * does not apply. read_access_method_settings runs that query and reads the eight integer columns
 * by name, in field order. map_access_method_settings then turns the stored codes into the
 * program's codes and sets to -1 every field that does not fit the method and selection type.
 * get_access_method_settings wraps the read, so a missing row or any std::exception yields a
 * default-constructed access_method_settings.
 */
#include "kvx_korvane/tvl/settings_utils.h"

#include <fmt/format.h>

#include <exception>

#include "kvx_korvane/tvl/database_utils.h"
#include "kvx_korvane/tvl/logging.h"

namespace kvx_korvane::tvl {
namespace {

// {0} to {7}: the column names in field order; {8}: the value of a setting that does not
// apply. Values come from the first defined source: user choice, language pack, fallback
// language pack, built-in default.
constexpr const char* query_template = R"SQL(
                /*
                This query returns -1 for settings values if the selected access method is one we dont currently support, i.e. not head or eye tracking.
                Some of the settings wouldn't make sense for certain access methods anyway(e.g. switch_acceptance_time with touch).

                For access methods, 1 = eye tracking, and 2 = head tracking

                Settings cascading is achieved by applying the first defined value, in the order of:
                user chosen value -> user chosen language pack value -> fallback language pack value -> hardcoded fallback value.
                Settings which apply to multiple access methods are filtered via OUTER JOINS with the ON clause specifying the specific access method
                so that only the values defined for the desired access method are returned.
                */
                SELECT
                coalesce(
                    chosen_access_settings.selected_access_method,
                    lp_access_settings.selected_access_method,
                    lp_access_fallback.selected_access_method,
                    1/*last resort default to eye tracking*/
                ) AS {0},
                coalesce(
                    chosen_eyegaze_settings.selection_type,
                    lp_eyegaze_settings.selection_type,
                    lp_eyegaze_fallback.selection_type,
                    eyegaze_defaults.selection_type,
                    chosen_pivora_settings.selection_type,
                    lp_pivora_settings.selection_type,
                    lp_pivora_fallback.selection_type,
                    pivora_defaults.selection_type,
                    {8}
                ) AS {1},
                coalesce(
                    chosen_eyegaze_settings.dwell_time,
                    lp_eyegaze_settings.dwell_time,
                    lp_eyegaze_fallback.dwell_time,
                    eyegaze_defaults.dwell_time,
                    chosen_pivora_settings.dwell_time,
                    lp_pivora_settings.dwell_time,
                    lp_pivora_fallback.dwell_time,
                    pivora_defaults.dwell_time,
                    {8}
                ) AS {2},
                coalesce(
                    chosen_eyegaze_settings.auto_repeat_speed,
                    lp_eyegaze_settings.auto_repeat_speed,
                    lp_eyegaze_fallback.auto_repeat_speed,
                    eyegaze_defaults.auto_repeat_speed,
                    chosen_pivora_settings.auto_repeat_speed,
                    lp_pivora_settings.auto_repeat_speed,
                    lp_pivora_fallback.auto_repeat_speed,
                    pivora_defaults.auto_repeat_speed,
                    {8}
                ) AS {3},
                coalesce(
                    chosen_eyegaze_settings.auto_repeat_time,
                    lp_eyegaze_settings.auto_repeat_time,
                    lp_eyegaze_fallback.auto_repeat_time,
                    eyegaze_defaults.auto_repeat_time,
                    chosen_pivora_settings.auto_repeat_time,
                    lp_pivora_settings.auto_repeat_time,
                    lp_pivora_fallback.auto_repeat_time,
                    pivora_defaults.auto_repeat_time,
                    {8}
                ) AS {4},
                coalesce(
                    chosen_switch_settings.switch_acceptance_time,
                    lp_switch_settings.switch_acceptance_time,
                    lp_switch_fallback.switch_acceptance_time,
                    switch_defaults.switch_acceptance_time,
                    {8}
                ) AS {5},
                coalesce(
                    chosen_switch_settings.switch_next_selection_delay,
                    lp_switch_settings.switch_next_selection_delay,
                    lp_switch_fallback.switch_next_selection_delay,
                    switch_defaults.switch_next_selection_delay,
                    {8}
                ) AS {6},
                coalesce(
                    chosen_ui_settings.extra_hardware_buttons_restricted,
                    0/*last resort default to ON*/
                ) AS {7}
                FROM account_user AS users
                /*get language pack and fallback language pack*/
                LEFT JOIN region_regionsettings AS chosen_region ON chosen_region.user_id = users.id
                LEFT JOIN region_languagepack AS chosen_lp ON chosen_lp.id = chosen_region.selected_language_pack
                LEFT OUTER JOIN region_languagepack AS fallback_lp ON fallback_lp.id = chosen_lp.fallback_language_pack_id
                /*get access method, chosen and fallback*/
                LEFT JOIN access_accesssettings AS chosen_access_settings ON chosen_access_settings.user_id = users.id
                LEFT JOIN access_languageaccesssettings AS lp_access_settings ON lp_access_settings.language_pack_id = chosen_lp.id
                LEFT JOIN access_languageaccesssettings AS lp_access_fallback ON lp_access_fallback.language_pack_id = fallback_lp.id
                /*get switch settings, chosen and fallbacks*/
                LEFT OUTER JOIN access_accesssettings AS chosen_switch_settings ON chosen_switch_settings.user_id = users.id AND ({0} = 1 OR {0} = 2)
                LEFT OUTER JOIN access_languageaccesssettings AS lp_switch_settings ON lp_switch_settings.language_pack_id = chosen_lp.id AND ({0} = 1 OR {0} = 2)
                LEFT OUTER JOIN access_languageaccesssettings AS lp_switch_fallback ON lp_switch_fallback.language_pack_id = fallback_lp.id AND ({0} = 1 OR {0} = 2)
                LEFT OUTER JOIN (
                    SELECT
                    0 AS switch_acceptance_time,
                    0 AS switch_next_selection_delay
                    FROM sqlite_master LIMIT 1
                ) AS switch_defaults ON {0} = 1 OR {0} = 2
                /*get values for eye tracking version of settings if the access method is eye tracking, user chosen and fallbacks*/
                LEFT OUTER JOIN eyegaze_eyegazesettings AS chosen_eyegaze_settings ON chosen_eyegaze_settings.user_id = users.id AND {0} = 1
                LEFT OUTER JOIN eyegaze_languageeyegazesettings AS lp_eyegaze_settings ON lp_eyegaze_settings.language_pack_id = chosen_lp.id AND {0} = 1
                LEFT OUTER JOIN eyegaze_languageeyegazesettings AS lp_eyegaze_fallback ON lp_eyegaze_fallback.language_pack_id = fallback_lp.id AND {0} = 1
                LEFT OUTER JOIN (
                    SELECT
                    0 AS selection_type,
                    900 AS dwell_time,
                    0 AS auto_repeat_time,
                    1000 AS auto_repeat_speed
                    FROM sqlite_master LIMIT 1
                ) AS eyegaze_defaults ON {0} = 1
                /*get values for head tracking version of settings if the access method is head tracking, user chosen and fallbacks*/
                LEFT OUTER JOIN pivora_pivorasettings AS chosen_pivora_settings ON chosen_pivora_settings.user_id = users.id AND {0} = 2
                LEFT OUTER JOIN pivora_languagepivorasettings AS lp_pivora_settings ON lp_pivora_settings.language_pack_id = chosen_lp.id AND {0} = 2
                LEFT OUTER JOIN pivora_languagepivorasettings AS lp_pivora_fallback ON lp_pivora_fallback.language_pack_id = fallback_lp.id AND {0} = 2
                LEFT OUTER JOIN (
                    SELECT
                    0 AS selection_type,
                    1000 AS dwell_time,
                    0 AS auto_repeat_time,
                    1000 AS auto_repeat_speed
                    FROM sqlite_master LIMIT 1
                ) AS pivora_defaults ON {0} = 2
                /*get ui settings for extra hardware button restrictions*/
                LEFT JOIN ui_uisettings AS chosen_ui_settings ON chosen_ui_settings.user_id = users.id
                /*Assuming the last logged in user is the current user*/
                WHERE users.last_login = (SELECT MAX(last_login) from account_user)
            )SQL";

// Stored access-method codes. Only 1 and 2 are mapped. -1 is written for any other method and for
// a setting that does not apply, and it also matches the {8} value that the query gives for a
// column with no source.
constexpr std::int32_t eye_tracking = 1;
constexpr std::int32_t head_tracking = 2;
constexpr std::int32_t not_applicable = -1;
// Output selection codes, which differ from the stored ones. What a stored code means depends on
// the method, as selection_type_of shows: stored 1 is blink for eye tracking but switch for head
// tracking.
constexpr std::int32_t dwell = 1;
constexpr std::int32_t blink = 2;
constexpr std::int32_t switch_selection = 3;

// Translates a stored selection code into the output code for an access method that is already
// mapped. Any other method or code, including -1 from a column that does not apply, falls through
// to 0. For example, (1, 0) gives dwell 1, (1, 2) gives switch 3, (2, 1) gives switch 3 and (2, 2)
// gives 0.
std::int32_t selection_type_of(std::int32_t access_method, std::int32_t raw) {
    if (access_method == eye_tracking) {
        switch (raw) {
            case 0:
                return dwell;
            case 1:
                return blink;
            case 2:
                return switch_selection;
        }
    } else if (access_method == head_tracking) {
        switch (raw) {
            case 0:
                return dwell;
            case 1:
                return switch_selection;
        }
    }
    return 0;
}

}  // namespace

// index must be 0 to 7, in the order of access_method_setting_names. Keeping the array in that
// same order is what lets a column name and its value line up by position.
std::int32_t access_method_setting_value(const access_method_settings& s, int index) {
    const std::int32_t values[8] = {s.access_method,
                                    s.selection_type,
                                    s.dwell_time,
                                    s.auto_repeat_speed,
                                    s.auto_repeat_delay,
                                    s.switch_acceptance_time,
                                    s.switch_next_selection_delay,
                                    s.extra_hardware_buttons_restricted};
    return values[index];
}

// The function-local static is initialised once, and the language makes that initialisation
// thread-safe, so the template is formatted on the first call only. The template is checked at run
// time (fmt::runtime), so any literal brace added to it must be doubled as {{ }}, or fmt throws at
// the first call. The arguments fill {0} to {7} with the column names and {8} with -1. Because the
// ON clauses compare {0} to 1 or 2, each method's tables join only for that method, and the other
// method's coalesce terms stay NULL.
const std::string& access_method_settings_query() {
    static const std::string query =
        fmt::format(fmt::runtime(query_template), access_method_setting_names[0],
                    access_method_setting_names[1], access_method_setting_names[2],
                    access_method_setting_names[3], access_method_setting_names[4],
                    access_method_setting_names[5], access_method_setting_names[6],
                    access_method_setting_names[7], not_applicable);
    return query;
}

access_method_settings map_access_method_settings(const std::int32_t (&raw)[8]) {
    const auto [raw_method, raw_selection, raw_dwell, raw_speed, raw_delay, raw_acceptance,
                raw_next_delay, raw_restricted] = raw;
    access_method_settings s;
    // Anything other than 1 or 2, including -1, becomes -1. That makes selection_type 0 and leaves
    // every later field except extra_hardware_buttons_restricted at its -1 default.
    s.access_method =
        raw_method == eye_tracking || raw_method == head_tracking ? raw_method : not_applicable;
    s.selection_type = selection_type_of(s.access_method, raw_selection);
    // dwell_time applies only to dwell selection; blink and switch get -1.
    s.dwell_time = s.selection_type == dwell ? raw_dwell : not_applicable;
    // Auto repeat is kept only for eye tracking with dwell, so head tracking keeps -1 even when
    // the query resolves values. The pair ends up either both real or both -1. For example, speed
    // 1000 with delay 0 gives 0 and 1000, speed -1 gives -1 and -1, and speed 1000 with delay -1
    // gives -1 and -1.
    if (s.access_method == eye_tracking && s.selection_type == dwell) {
        s.auto_repeat_delay = raw_speed != not_applicable ? raw_delay : not_applicable;
        s.auto_repeat_speed =
            raw_speed != not_applicable && raw_delay != not_applicable ? raw_speed : not_applicable;
    }
    // Switch timings apply only to switch selection, which is stored 2 for eye tracking or stored
    // 1 for head tracking. They are copied exactly as the query resolved them, and its built-in
    // defaults are 0.
    if (s.access_method != not_applicable && s.selection_type == switch_selection) {
        s.switch_acceptance_time = raw_acceptance;
        s.switch_next_selection_delay = raw_next_delay;
    }
    // Always copied, whatever the method. The query gives 0 when the user has no row in the UI
    // settings table.
    s.extra_hardware_buttons_restricted = raw_restricted;
    return s;
}

std::optional<access_method_settings> read_access_method_settings() {
    const auto& query = access_method_settings_query();
    // Opening the database, running the statement and reaching the first row must each succeed, in
    // that order. A false from any of them, including a query that matches no user, gives no
    // value.
    sqlite_database_interface database;
    if (!database.open_db(get_settings_db_info()) || !database.run_single_sql_statement(query) ||
        !database.advance_to_next_result_row()) {
        return std::nullopt;
    }
    // Columns are read by name, so their order in the SELECT does not matter. The array is filled
    // in field order, which map_access_method_settings relies on.
    std::int32_t raw[8];
    for (int i = 0; i < 8; ++i) {
        raw[i] = database.get_result_value_as_int(access_method_setting_names[i]);
    }
    return map_access_method_settings(raw);
}

access_method_settings get_access_method_settings() {
    // A missing row and an exception both end in the same default-constructed settings, so a
    // caller cannot tell them apart.
    try {
        return read_access_method_settings().value_or(access_method_settings{});
    } catch (const std::exception& error) {
        // The reason is only logged. Control then falls through to the default result below.
        log_message(
            fmt::format("Error occurred retrieving access method settings: {}", error.what()));
    }
    return access_method_settings{};
}

}  // namespace kvx_korvane::tvl
