// Access-method settings as the overlay sends them, the timings taken from them, and the
// program's own tuning file.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "selection/selection_settings.h"

using namespace selection;

namespace {

// Copies the values' bytes in the machine's own byte order, four bytes per value, so the eight
// values of a settings payload make 32 bytes.
std::vector<std::uint8_t> payload_of(std::vector<std::int32_t> values) {
    std::vector<std::uint8_t> bytes(values.size() * 4);
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

// Each of the eight values lands in the field at its position, and -1 is kept as it is: decoding
// applies no defaults.
TEST(access_method_settings_payload, eight_values_in_field_order) {
    const auto settings =
        decode_access_method_settings(payload_of({1, 1, 700, 1000, 0, -1, -1, 0}));
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->access_method, 1);
    EXPECT_EQ(settings->selection_type, 1);
    EXPECT_EQ(settings->dwell_time, 700);
    EXPECT_EQ(settings->auto_repeat_speed, 1000);
    EXPECT_EQ(settings->auto_repeat_delay, 0);
    EXPECT_EQ(settings->switch_acceptance_time, -1);
    EXPECT_EQ(settings->switch_next_selection_delay, -1);
    EXPECT_EQ(settings->extra_hardware_buttons_restricted, 0);
}

// Exactly 32 bytes decode in the test above. Each length here differs from that, including one
// byte either side of 32 and other multiples of four, and must give an empty result; the failing
// length is printed.
TEST(access_method_settings_payload, any_other_length_is_refused) {
    for (std::size_t length : {0u, 4u, 28u, 31u, 33u, 36u, 64u}) {
        EXPECT_FALSE(decode_access_method_settings(std::vector<std::uint8_t>(length, 0))) << length;
    }
}

struct timing_case {
    const char* name;
    access_method_settings settings;
    selection_timing expected;
};

// A dwell of -1 takes a default that depends on the access method: 900 for method 1 and for
// default-constructed settings, and 1000 for method 2. Repeat values of -1 stay -1, while switch
// values of -1 become 0.
TEST(selection_timing, from_settings_with_defaults_and_bounds) {
    // In "auto-repeat", a delay of 1200 and a speed of 400 come out as 1200 then 400, so the
    // timing lists the delay before the speed. Repeat speed 5 is raised to 100, dwell 10 to 100
    // and dwell 900000 to 30000. Switch acceptance 99999999 is capped at 30000, and a
    // next-selection delay of -7 is raised to 0.
    const timing_case cases[] = {
        {"failure result: defaults", {}, {900, -1, -1, 0, 0}},
        {"eye dwell", {1, 1, 700, 1000, 0, -1, -1, 0}, {700, -1, -1, 0, 0}},
        {"head tracking default dwell", {2, 1, -1, -1, -1, -1, -1, 0}, {1000, -1, -1, 0, 0}},
        {"auto-repeat", {1, 1, 800, 400, 1200, -1, -1, 0}, {800, 1200, 400, 0, 0}},
        {"repeat speed bounded", {1, 1, 800, 5, 300, -1, -1, 0}, {800, 300, 100, 0, 0}},
        {"dwell bounded low", {1, 1, 10, -1, -1, -1, -1, 0}, {100, -1, -1, 0, 0}},
        {"dwell bounded high", {1, 1, 900000, -1, -1, -1, -1, 0}, {30000, -1, -1, 0, 0}},
        {"switch", {1, 3, -1, -1, -1, 250, 1500, 0}, {900, -1, -1, 250, 1500}},
        {"switch bounded", {1, 3, -1, -1, -1, 99999999, -7, 0}, {900, -1, -1, 30000, 0}},
    };
    for (const timing_case& c : cases) {
        EXPECT_EQ(timing_from(c.settings), c.expected) << c.name;
    }
}

// Lines are numbered from 1, counting the comment line. A trailing # remark and spaces around the
// key and value are tolerated, and a bad line is reported without stopping the lines after it.
TEST(selection_tuning, text_sets_keys_and_reports_bad_lines) {
    selection_tuning tuning;
    std::vector<std::string> errors;
    apply_settings_text(tuning,
                        "# tuning\n"
                        "dwell_kind = fixed\n"
                        "dwell_radius=30 # px\n"
                        "  grace_ms =  120\n"
                        "restart_distance = 10\n"  // below the radius: raised to it
                        "dpi = 192\n"
                        "feedback = off\n"
                        "colour = red\n"
                        "grace_ms = 9000\n"
                        "just words\n",
                        errors);
    EXPECT_EQ(tuning.kind, dwell_kind::fixed);
    EXPECT_EQ(tuning.dwell_radius, 30);
    EXPECT_EQ(tuning.grace_ms, 120);
    EXPECT_EQ(tuning.restart_distance, 30);
    EXPECT_EQ(tuning.dpi, 192);
    EXPECT_FALSE(tuning.feedback);
    // Each message is "line N: " followed by the reason, one for the unknown key, one for the
    // out-of-range value and one for the line without =.
    EXPECT_EQ(errors, (std::vector<std::string>{"line 8: unknown setting: colour",
                                                "line 9: grace_ms: 9000 is outside 0..2000",
                                                "line 10: expected key = value: just words"}));
}

// The default radius of 40 at 96 DPI grows in proportion to the DPI: 144/96 = 1.5 gives 60. A DPI
// of 0 or 5000 falls back to 96.
TEST(selection_tuning, distances_scale_with_dpi) {
    selection_tuning tuning;
    EXPECT_DOUBLE_EQ(scale_tuning(tuning, 96).radius(), 40);
    EXPECT_DOUBLE_EQ(scale_tuning(tuning, 144).radius(), 60);
    EXPECT_DOUBLE_EQ(scale_tuning(tuning, 0).radius(), 40) << "unknown DPI counts as 96";
    EXPECT_DOUBLE_EQ(scale_tuning(tuning, 5000).radius(), 40) << "absurd DPI counts as 96";
    // A dpi setting of 192 overrides the 96 passed in and doubles each length, so drag_step's
    // default of 8 becomes 16.
    tuning.dpi = 192;
    EXPECT_DOUBLE_EQ(scale_tuning(tuning, 96).restart(), 240) << "the setting wins";
    EXPECT_EQ(scale_tuning(tuning, 96).ring(), 96);
    EXPECT_DOUBLE_EQ(scale_tuning(tuning, 96).drag_step(), 16);
    EXPECT_EQ(scale_tuning(tuning, 96).indicator(), 32);
}

// absent_ms accepts 0 or 200..60000, so 100 falls in the gap and is refused like 90000.
TEST(selection_tuning, presence_drag_and_indicator_keys) {
    struct {
        const char* key;
        const char* value;
        const char* error;  // empty: accepted
    } cases[] = {
        {"absent_ms", "0", ""},
        {"absent_ms", "2500", ""},
        {"absent_ms", "100", "absent_ms: expected 0 or 200..60000: 100"},
        {"absent_ms", "90000", "absent_ms: expected 0 or 200..60000: 90000"},
        {"drag_step", "4", ""},
        {"drag_step", "0", "drag_step: 0 is outside 1..200"},
        {"drag_step_ms", "25", ""},
        {"drag_step_ms", "500", "drag_step_ms: 500 is outside 1..200"},
        {"drag_settle_ms", "0", ""},
        {"drag_settle_ms", "x", "drag_settle_ms: not a number: x"},
        {"indicator", "on", ""},
        {"indicator", "maybe", "indicator: expected on or off: maybe"},
        {"indicator_diameter", "3", "indicator_diameter: 3 is outside 6..200"},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh tuning and an empty error, so an accepted case must leave the
        // error empty and no case affects the next.
        selection_tuning tuning;
        std::string error;
        EXPECT_EQ(apply_setting(tuning, c.key, c.value, error), std::string(c.error).empty())
            << c.key << "=" << c.value;
        EXPECT_EQ(error, c.error);
    }
    selection_tuning defaults;
    EXPECT_EQ(defaults.absent_ms, 1000);
    EXPECT_EQ(defaults.drag_step, 8);
    EXPECT_EQ(defaults.drag_step_ms, 20);
    EXPECT_EQ(defaults.drag_settle_ms, 150);
    EXPECT_FALSE(defaults.indicator);
    // Accepted values are stored in the tuning, not only reported as accepted.
    selection_tuning set;
    std::string error;
    ASSERT_TRUE(apply_setting(set, "absent_ms", "2500", error));
    ASSERT_TRUE(apply_setting(set, "indicator", "on", error));
    EXPECT_EQ(set.absent_ms, 2500);
    EXPECT_TRUE(set.indicator);
}

}  // namespace
