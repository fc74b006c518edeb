// The selection program on the test desktop: the real service with the simulated eye tracker
// playing a scripted gaze, dravel's selection channel in this process as the overlay, and the
// test application as the target of the clicks. Switch presses come from a stand-in for the
// service's relay on "ov_selection_comm.sock", as the service passes them on.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <platform/Pointer.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "ServiceProcess.h"
#include "SimulatedLibraryRig.h"
#include "TempFolder.h"
#include "desktop_test_support.h"
#include "screen_capture.h"
#include "selection_rig.h"
#include "sim/Control.h"
// clang-format off
// Last: Xlib defines macros (None) that clash with enumerator names.
#include "kvx_korvane/tvl/x11_desktop.linux.h"
// clang-format on

using desktop_test::json;
using namespace selection_test;
using orrelin_test::CallService;
using orrelin_test::Int32Value;
using zds::orrel::RpcData;
using zds::orrel::RpcHeader;
using kind = tvl::selection_result;

namespace {

constexpr int dwell_ms = 1000;
// Fixations that must select last well over the dwell time, ones that must not well under it, so
// a loaded machine delaying a few positions changes nothing.
constexpr int long_fixation_ms = 2200;
constexpr int short_fixation_ms = 500;
constexpr const char* tracker = "KVXEyegazeLib";
// Where the gaze rests when it is not on a target: off the screen, where nothing is selected.
constexpr const char* elsewhere = "-300 -300";

std::string at(int x, int y) {
    return std::to_string(x) + " " + std::to_string(y);
}

// Looks at `targets` in turn for `ms` each, coming from and going back to off the screen.
std::string gaze_script(const std::vector<std::pair<int, int>>& targets, int ms) {
    std::string script = std::string("fixate ") + elsewhere + " 1500";
    for (const auto& [x, y] : targets) {
        script += "; saccade " + at(x, y) + " 30; fixate " + at(x, y) + " " + std::to_string(ms);
    }
    return script + "; saccade " + elsewhere + " 30; fixate " + elsewhere + " 100000";
}

class selection_desktop : public ::testing::Test {
protected:
    selection_desktop() {
        if (const char* old = ::getenv("TEMP")) m_old_temp = old;
        ::setenv("TEMP", m_temp.path().c_str(), 1);
        m_overlay = std::make_unique<overlay_peer>();
        std::tie(m_bx, m_by) = desktop_test::centre_of(m_app.geometry("button"));
    }

    // The service with the simulated tracker looking along `script`; smoothing off, so the
    // pointer and the positions follow the script exactly.
    ~selection_desktop() override {
        m_program.reset();
        m_service.reset();
        m_overlay.reset();
        restore_temp();
    }

    void restore_temp() {
        if (m_old_temp) {
            ::setenv("TEMP", m_old_temp->c_str(), 1);
        } else {
            ::unsetenv("TEMP");
        }
    }

    void start_service(const std::string& script, bool blink_selection = false) {
        m_rig.Configure("camera_hz = 0\nrate = 60\nscript = " + script + "\n");
        orrelin_test::ServiceOptions options;
        m_rig.AddTo(options);
        options.env["TEMP"] = m_temp.path();
        // A service outside this machine's port lock (someone's own run) may hold the ports for
        // a while: try again until they are free.
        for (int attempt = 0;; ++attempt) {
            m_service = std::make_unique<orrelin_test::ServiceProcess>(options);
            if (m_service->WaitUntilReady(30s)) break;
            const auto lines = m_service->Lines();
            const bool ports_taken =
                std::find(lines.begin(), lines.end(), "Fatal error: Address already in use") !=
                lines.end();
            ASSERT_TRUE(ports_taken && attempt < 60) << service_log();
            m_service.reset();
            std::this_thread::sleep_for(1s);
        }
        ASSERT_TRUE(m_service->WaitForLine(
            "Starting internal local socket for two way selection process communication", 30s))
            << service_log();
        ASSERT_EQ(call(RpcData::EG__SET_SMOOTHING_INDEX, 1), "");
        if (blink_selection) ASSERT_EQ(call(RpcData::EG__SET_SELECTION_TYPE, 1), "");
    }

    std::string service_log() const {
        std::string text;
        for (const std::string& line : m_service->Lines()) text += line + "\n";
        return text;
    }

    std::string call(RpcData::Function func, int argument) {
        return CallService(RpcHeader::EYEGAZE, func, {Int32Value(argument)});
    }

    void start_tracking() {
        ASSERT_EQ(CallService(RpcHeader::EYEGAZE, RpcData::EG__START_TRACKING), "bool:true");
    }

    // The program in `mode`, connected to the overlay and to the sockets named.
    void start_program(const std::string& mode, const std::vector<std::string>& sockets) {
        m_program = std::make_unique<selection_process>(
            std::vector<std::string>{mode, "--trace", "--set", "dpi=96"});
        for (const std::string& socket : sockets) {
            ASSERT_TRUE(wait_seen("connected to " + socket)) << m_program->log();
        }
        ASSERT_TRUE(m_overlay->wait_connected());
    }

    // Waits for a line anywhere in the program's log so far (order not required).
    bool wait_seen(const std::string& text) {
        return test_support_wait([&] { return m_program->count(text) > 0; });
    }

    static bool test_support_wait(const std::function<bool()>& condition) {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (!condition()) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }

    void send_settings(const tvl::access_method_settings& settings) {
        m_overlay->channel().publish_access_method_settings(settings);
        ASSERT_TRUE(m_program->wait_for("overlay: settings")) << m_program->log();
    }

    void send_kind(kind k, const char* name) {
        m_overlay->channel().publish(k);
        ASSERT_TRUE(m_program->wait_for(std::string("overlay: click kind ") + name))
            << m_program->log();
    }

    // Button presses and releases reported until everything before now has been reported.
    std::vector<json> button_reports(const std::string& widget = "button") {
        std::vector<json> reports;
        for (const json& line : m_app.reports_until_fence()) {
            if (line.value("widget", "") == widget &&
                (line["event"] == "press" || line["event"] == "release" ||
                 line["event"] == "clicked")) {
                reports.push_back(line);
            }
        }
        return reports;
    }

    // The centre of the test application's list row `index`, in screen pixels.
    std::pair<int, int> row_centre(int index) {
        m_app.send({{"cmd", "row"}, {"index", index}});
        return desktop_test::centre_of(m_app.wait_event("geometry", "row").value_or(json{}));
    }

    void move_pointer_to(int x, int y) {
        auto pointer = platform::OpenX11Pointer();
        ASSERT_TRUE(pointer);
        const auto screen = pointer->PrimaryScreenSize();
        pointer->MoveAbsolute(x * 65535 / screen.width, y * 65535 / screen.height);
        ASSERT_TRUE(test_support_wait([&] {
            return pointer->Position() == platform::PointerPosition{x, y};
        }));
    }

    std::optional<std::string> m_old_temp;
    orrelin_test::TempFolder m_temp;
    orrelin_test::TempFolder m_dir;
    orrelin_test::SimulatedLibraryRig m_rig{tracker, m_dir.File("control")};
    desktop_test::test_application m_app;
    std::unique_ptr<overlay_peer> m_overlay;
    std::unique_ptr<orrelin_test::ServiceProcess> m_service;
    std::unique_ptr<selection_process> m_program;
    int m_bx = 0;
    int m_by = 0;
};

// ---- Dwell, through the whole chain: tracker -> service -> hub -> selection -> XTest ----

struct dwell_case {
    const char* name;
    kind k;
    const char* kind_name;
    bool button_is_a_gui_region;
    int fixation_ms;
    std::size_t selections;             // selections the program makes
    std::vector<std::string> expected;  // "event:button" reports of the button, in order
};

class dwell_on_the_button : public selection_desktop,
                            public ::testing::WithParamInterface<dwell_case> {};

TEST_P(dwell_on_the_button, selects_as_the_kind_says) {
    const dwell_case& c = GetParam();
    start_service(gaze_script({{m_bx, m_by}}, c.fixation_ms));
    start_program("--dwell", {"kvx_korvane_selection_result.socket", "ov_position_pub.sock",
                              "ov_selection_comm.sock"});
    send_settings(eye_settings(1, dwell_ms));
    send_kind(c.k, c.kind_name);
    if (c.button_is_a_gui_region) {
        m_overlay->channel().publish_gui_location(json{
            {"regions",
             {{{"left", m_bx - 20.0},
               {"top", m_by - 10.0},
               {"right", m_bx + 20.0},
               {"bottom", m_by + 10.0}}}}}.dump());
        ASSERT_TRUE(m_program->wait_for("overlay: 1 GUI regions"));
    }
    start_tracking();
    const std::string spot = std::to_string(m_bx) + ", " + std::to_string(m_by);
    ASSERT_TRUE(m_program->wait_for("dwell: resting at (" + spot + ")")) << m_program->log();
    ASSERT_TRUE(m_program->wait_for("dwell: no fixation")) << m_program->log();

    std::vector<std::string> seen;
    for (const json& report : button_reports()) {
        std::string text = report["event"].get<std::string>();
        if (report.contains("button")) text += ":" + std::to_string(report["button"].get<int>());
        if (report.contains("kind")) text += ":" + report["kind"].get<std::string>();
        if (report["event"] == "press") {
            EXPECT_EQ(report["x"], m_bx);
            EXPECT_EQ(report["y"], m_by);
        }
        seen.push_back(text);
    }
    EXPECT_EQ(seen, c.expected) << m_program->log();
    const std::size_t selections = m_program->count("selection by dwell");
    EXPECT_EQ(selections, c.selections) << m_program->log();
    for (std::size_t i = 0; i < selections; ++i) {
        EXPECT_EQ(m_overlay->next_message(), (std::pair<int, int>{4, 2})) << "DefaultGuiState";
    }
    EXPECT_TRUE(m_overlay->quiet(300ms));
}

INSTANTIATE_TEST_SUITE_P(
    cases, dwell_on_the_button,
    ::testing::Values(
        dwell_case{"left_once",
                   kind::left_click,
                   "left-click",
                   false,
                   long_fixation_ms,
                   1,
                   {"press:1:single", "release:1", "clicked"}},
        dwell_case{"shorter_than_the_dwell",
                   kind::left_click,
                   "left-click",
                   false,
                   short_fixation_ms,
                   0,
                   {}},
        dwell_case{"right",
                   kind::right_click,
                   "right-click",
                   false,
                   long_fixation_ms,
                   1,
                   {"press:3:single", "release:3"}},
        dwell_case{"double",
                   kind::double_click,
                   "double-click",
                   false,
                   long_fixation_ms,
                   1,
                   // the second press is reported as a press and as a double press
                   {"press:1:single", "release:1", "clicked", "press:1:single", "press:1:double",
                    "release:1", "clicked"}},
        dwell_case{
            "none_selects_without_a_click", kind::none, "none", false, long_fixation_ms, 1, {}},
        dwell_case{"gui_region_clicks_left_whatever_the_kind",
                   kind::right_click,
                   "right-click",
                   true,
                   long_fixation_ms,
                   1,
                   {"press:1:single", "release:1", "clicked"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(selection_desktop, a_dwelled_hold_and_the_next_dwell_drag_a_list_row) {
    const auto first = row_centre(0);
    const auto fourth = row_centre(3);
    start_service(gaze_script({first, fourth}, long_fixation_ms));
    start_program("--dwell", {"kvx_korvane_selection_result.socket", "ov_position_pub.sock"});
    send_settings(eye_settings(1, dwell_ms));
    send_kind(kind::hold, "hold");
    start_tracking();
    const auto press = m_app.wait_event("press", "list");
    const auto release = m_app.wait_event("release", "list");
    ASSERT_TRUE(press && release) << m_program->log();
    EXPECT_EQ((*press)["y"], first.second);
    EXPECT_EQ((*release)["y"], fourth.second);
    const auto order = m_app.wait_event("order", "list");
    ASSERT_TRUE(order);
    const auto items = (*order)["items"].get<std::vector<std::string>>();
    ASSERT_GE(items.size(), 4u);
    EXPECT_EQ(std::vector(items.begin(), items.begin() + 4),
              (std::vector<std::string>{"Item 2", "Item 3", "Item 4", "Item 1"}));
    EXPECT_EQ(m_overlay->next_message(), (std::pair<int, int>{4, 2})) << "after the hold";
    EXPECT_EQ(m_overlay->next_message(), (std::pair<int, int>{4, 2})) << "after the drop";
}

unsigned long active_window() {
    tvl::x11::shared_connection lease;
    return lease.get() ? tvl::x11::active_window(*lease.get()) : 0;
}

TEST_F(selection_desktop, the_ring_fills_at_the_dwell_and_lets_the_click_through) {
    const unsigned long active = active_window();
    start_service(gaze_script({{m_bx, m_by}}, long_fixation_ms));
    start_program("--dwell", {"kvx_korvane_selection_result.socket", "ov_position_pub.sock"});
    send_settings(eye_settings(1, dwell_ms));
    start_tracking();
    // The ring (orange progress over a dark track) appears around the spot and fills while the
    // dwell runs.
    const auto orange_pixels = [&] {
        const auto image = desktop_test::capture_screen(m_bx - 30, m_by - 30, 60, 60);
        return std::count(image.pixels.begin(), image.pixels.end(), 0xff8c00u);
    };
    ASSERT_TRUE(test_support_wait([&] { return orange_pixels() > 0; })) << m_program->log();
    EXPECT_EQ(active_window(), active) << "the ring takes no focus";
    if (test_support_wait([&] { return orange_pixels() >= 400; })) {
        desktop_test::save_png(desktop_test::capture_screen(m_bx - 100, m_by - 60, 200, 120),
                               "selection_ring");
    }
    // The click at the ring's centre reaches the button below it.
    EXPECT_TRUE(m_app.wait_event("clicked", "button")) << m_program->log();
    ASSERT_TRUE(m_program->wait_for("dwell: no fixation"));
    EXPECT_TRUE(test_support_wait([&] { return orange_pixels() == 0; }))
        << "hidden after the dwell";
}

TEST_F(selection_desktop, the_gaze_indicator_follows_the_gaze_and_never_takes_a_click) {
    const unsigned long active = active_window();
    const int other_x = m_bx;
    const int other_y = m_by + 150;
    start_service(std::string("fixate ") + elsewhere + " 1500; saccade " + at(m_bx, m_by) +
                  " 30; fixate " + at(m_bx, m_by) + " " + std::to_string(long_fixation_ms) +
                  "; saccade " + at(other_x, other_y) + " 30; fixate " + at(other_x, other_y) +
                  " 100000");
    start_program("--dwell", {"kvx_korvane_selection_result.socket", "ov_position_pub.sock"});
    send_settings(eye_settings(1, dwell_ms));
    // The page switches it on with the options message.
    m_overlay->channel().publish_selection_options({true, false});
    ASSERT_TRUE(m_program->wait_for("overlay: options gaze indicator on, drag lock off"))
        << m_program->log();
    start_tracking();
    const auto blue_pixels = [&](int x, int y) {
        const auto image = desktop_test::capture_screen(x - 20, y - 20, 40, 40);
        return std::count(image.pixels.begin(), image.pixels.end(), 0x1e90ffu);
    };
    ASSERT_TRUE(test_support_wait([&] { return blue_pixels(m_bx, m_by) > 20; }))
        << m_program->log();
    EXPECT_EQ(active_window(), active) << "the indicator takes no focus";
    // The dwell's click at the gaze point, under the indicator, reaches the button.
    EXPECT_TRUE(m_app.wait_event("clicked", "button")) << m_program->log();
    desktop_test::save_png(desktop_test::capture_screen(m_bx - 60, m_by - 40, 120, 80),
                           "gaze_indicator");
    // It follows the gaze to the next spot and leaves the first.
    ASSERT_TRUE(test_support_wait([&] {
        return blue_pixels(other_x, other_y) > 20 && blue_pixels(m_bx, m_by) == 0;
    })) << m_program->log();
    // Switched off from the page, it goes.
    m_overlay->channel().publish_selection_options({false, false});
    ASSERT_TRUE(m_program->wait_for("overlay: options gaze indicator off, drag lock off"));
    EXPECT_TRUE(test_support_wait([&] { return blue_pixels(other_x, other_y) == 0; }));
}

// ---- Blink: the service's blink selection is the selection ----

TEST_F(selection_desktop, blink_mode_clicks_at_the_pointer_on_the_blink_message) {
    start_service("fixate " + at(m_bx, m_by) + " 100000", true);
    start_program("--blink", {"kvx_korvane_selection_result.socket", "ov_selection_comm.sock",
                              "ov_position_pub.sock"});
    send_settings(eye_settings(2, -1));
    start_tracking();
    auto pointer = platform::OpenX11Pointer();
    ASSERT_TRUE(test_support_wait([&] {
        return pointer->Position() == platform::PointerPosition{m_bx, m_by};
    }));
    EXPECT_TRUE(button_reports().empty()) << "gaze alone selects nothing in blink mode";
    EXPECT_EQ(sim::SendCommand(m_rig.Folder(), tracker, "click").value_or("no answer"), "ok");
    const auto clicked = m_app.wait_event("clicked", "button");
    ASSERT_TRUE(clicked) << m_program->log();
    EXPECT_EQ((*clicked)["count"], 1);
    EXPECT_EQ(m_overlay->next_message(), (std::pair<int, int>{4, 2}));
    EXPECT_EQ(m_program->count("selection by blink"), 1u);
}

// ---- Nobody in front of the screen: no positions for over a second pause dwell and blink ----

TEST_F(selection_desktop, no_positions_for_a_second_pause_the_dwell_until_they_come_back) {
    // A short look at the button (with the stale time it stays under the dwell time), the eyes
    // closed (no valid samples) for 1.8 s, then a long look.
    start_service(std::string("fixate ") + elsewhere + " 1500; saccade " + at(m_bx, m_by) +
                  " 30; fixate " + at(m_bx, m_by) + " 250; close 1800; fixate " + at(m_bx, m_by) +
                  " " + std::to_string(long_fixation_ms) + "; saccade " + elsewhere +
                  " 30; fixate " + elsewhere + " 100000");
    start_program("--dwell", {"kvx_korvane_selection_result.socket", "ov_position_pub.sock"});
    send_settings(eye_settings(1, dwell_ms));
    start_tracking();
    const std::string spot = std::to_string(m_bx) + ", " + std::to_string(m_by);
    ASSERT_TRUE(m_program->wait_for("dwell: resting at (" + spot + ")")) << m_program->log();
    ASSERT_TRUE(m_program->wait_for(
        "no user: no positions within 1000 ms, selection paused until they come back"))
        << m_program->log();
    ASSERT_TRUE(m_program->wait_for("user back: selection resumes")) << m_program->log();
    ASSERT_TRUE(m_program->wait_for("selection by dwell at (" + spot + "): left-click"))
        << m_program->log();
    ASSERT_TRUE(m_program->wait_for("dwell: no fixation")) << m_program->log();
    EXPECT_EQ(m_program->count("selection by dwell"), 1u) << m_program->log();
    const auto reports = button_reports();
    EXPECT_EQ(std::count_if(reports.begin(), reports.end(),
                            [](const json& r) { return r["event"] == "clicked"; }),
              1)
        << m_program->log();
}

TEST_F(selection_desktop, blinks_select_nothing_while_nobody_is_in_front_of_the_screen) {
    start_service("fixate " + at(m_bx, m_by) + " 100000", true);
    start_program("--blink", {"kvx_korvane_selection_result.socket", "ov_selection_comm.sock",
                              "ov_position_pub.sock"});
    send_settings(eye_settings(2, -1));
    start_tracking();
    ASSERT_TRUE(m_program->wait_for("user back: selection resumes")) << m_program->log();
    // The person goes away: the tracker finds no eyes for four seconds.
    EXPECT_EQ(sim::SendCommand(m_rig.Folder(), tracker, "close 4000").value_or("no answer"), "ok");
    ASSERT_TRUE(m_program->wait_for("no user: no positions within 1000 ms")) << m_program->log();
    EXPECT_EQ(sim::SendCommand(m_rig.Folder(), tracker, "click").value_or("no answer"), "ok");
    ASSERT_TRUE(m_program->wait_for("blink ignored: nobody in front of the screen"))
        << m_program->log();
    ASSERT_TRUE(m_program->wait_for("user back: selection resumes")) << m_program->log();
    // Back in front of the screen: a blink selects again (one that comes right with the return
    // is taken for the end of the absence; ask again until one counts).
    ASSERT_TRUE(test_support_wait([&] {
        if (m_program->count("selection by blink") > 0) return true;
        sim::SendCommand(m_rig.Folder(), tracker, "click");
        std::this_thread::sleep_for(100ms);
        return m_program->count("selection by blink") > 0;
    })) << m_program->log();
    const auto clicked = m_app.wait_event("clicked", "button");
    ASSERT_TRUE(clicked) << m_program->log();
    EXPECT_EQ((*clicked)["count"], 1);
    EXPECT_EQ(m_program->count("selection by blink"), 1u) << m_program->log();
}

// ---- Switch: presses as the service's relay passes them on ----

class switch_selection : public selection_desktop {
protected:
    void SetUp() override {
        m_hub = std::make_unique<hub_socket>(m_temp.path() + "/ov_selection_comm.sock");
        start_program("--switch", {"kvx_korvane_selection_result.socket"});
        ASSERT_TRUE(m_hub->accept());
        ASSERT_TRUE(wait_seen("connected to ov_selection_comm.sock"));
        move_pointer_to(m_bx, m_by);
    }

    // A press and release sent back to back: far shorter than any acceptance time.
    void tap() {
        ASSERT_TRUE(m_hub->switch_down() && m_hub->switch_up());
        ASSERT_TRUE(m_program->wait_for("switch up")) << m_program->log();
    }

    std::unique_ptr<hub_socket> m_hub;
};

TEST_F(switch_selection, a_press_held_for_the_acceptance_time_clicks_a_shorter_one_does_not) {
    send_settings(eye_settings(3, -1, 300, 0));
    tap();
    EXPECT_TRUE(button_reports().empty()) << m_program->log();

    ASSERT_TRUE(m_hub->switch_down());
    // Accepted while still held, once it has lasted 300 ms.
    const auto clicked = m_app.wait_event("clicked", "button");
    ASSERT_TRUE(clicked) << m_program->log();
    ASSERT_TRUE(m_hub->switch_up());
    ASSERT_TRUE(m_program->wait_for("switch up"));
    EXPECT_EQ(m_program->count("selection by switch"), 1u);
    EXPECT_EQ(m_overlay->next_message(), (std::pair<int, int>{4, 2}));
    EXPECT_TRUE(m_overlay->quiet(300ms));
}

TEST_F(switch_selection, settings_arriving_late_take_effect) {
    tap();  // no settings yet: every press is accepted at once
    EXPECT_TRUE(m_app.wait_event("clicked", "button")) << m_program->log();
    send_settings(eye_settings(3, -1, 400, 0));
    tap();
    for (const json& report : button_reports()) EXPECT_NE(report["event"], "press") << report;
    EXPECT_EQ(m_program->count("selection by switch"), 1u);
}

TEST_F(switch_selection, the_next_selection_delay_ignores_a_press_right_after_a_selection) {
    send_settings(eye_settings(3, -1, 0, 60000));
    tap();
    EXPECT_TRUE(m_app.wait_event("clicked", "button"));
    tap();
    for (const json& report : button_reports()) EXPECT_NE(report["event"], "press") << report;
    EXPECT_EQ(m_program->count("selection by switch"), 1u);
}

TEST_F(switch_selection, stopping_while_holding_releases_the_button) {
    const auto [x, y] = row_centre(1);
    move_pointer_to(x, y);
    send_kind(kind::hold, "hold");
    tap();
    const auto press = m_app.wait_event("press", "list");
    ASSERT_TRUE(press) << m_program->log();
    EXPECT_EQ(m_program->stop(), 0);
    const auto release = m_app.wait_event("release", "list");
    ASSERT_TRUE(release) << "the button is not left pressed";
    EXPECT_EQ((*release)["y"], y);
    EXPECT_EQ(m_program->count("stopping: releasing the held button"), 1u);
}

TEST_F(switch_selection, a_drop_moves_the_held_row_in_small_steps_to_the_drop_point) {
    const auto first = row_centre(0);
    const auto fourth = row_centre(3);
    move_pointer_to(first.first, first.second);
    send_kind(kind::hold, "hold");
    tap();
    ASSERT_TRUE(m_app.wait_event("press", "list")) << m_program->log();
    // The pointer jumps to the drop point (whatever moved it); the drop then drags from the
    // hold point in steps of at most 8 px (dpi 96), rests there and releases.
    move_pointer_to(fourth.first, fourth.second);
    tap();
    const auto drag = m_app.wait_event("drag", "list");
    ASSERT_TRUE(drag) << m_program->log();
    EXPECT_EQ((*drag)["y"], fourth.second);
    const auto motions = (*drag)["motions"].get<std::vector<std::pair<int, int>>>();
    ASSERT_FALSE(motions.empty());
    EXPECT_EQ(motions.back(), fourth);
    // From the end back to the jump: the steps the drop made. An application takes one motion
    // per frame; on a loaded machine it may see two steps as one, never more.
    constexpr double most = 2 * 8.0 + 1.5;
    std::size_t tail = motions.size() - 1;
    const auto gap = [&](std::size_t i) {
        return std::hypot(motions[i].first - motions[i - 1].first,
                          motions[i].second - motions[i - 1].second);
    };
    while (tail > 0 && gap(tail) <= most) --tail;
    const double from_hold =
        std::hypot(motions[tail].first - first.first, motions[tail].second - first.second);
    EXPECT_LE(from_hold, most) << "the steps begin next to the hold point: " << *drag;
    EXPECT_GE(motions.size() - tail,
              static_cast<std::size_t>(std::abs(fourth.second - first.second) / (2 * 8.0)))
        << *drag;
    ASSERT_TRUE(wait_seen("dragged from")) << m_program->log();
    EXPECT_EQ(m_program->count(fmt::format("drop at ({}, {}) (dragged from ({}, {}) in ",
                                           fourth.first, fourth.second, first.first, first.second)),
              1u)
        << m_program->log();
    const auto order = m_app.wait_event("order", "list");
    ASSERT_TRUE(order);
    const auto items = (*order)["items"].get<std::vector<std::string>>();
    ASSERT_GE(items.size(), 4u);
    EXPECT_EQ(std::vector(items.begin(), items.begin() + 4),
              (std::vector<std::string>{"Item 2", "Item 3", "Item 4", "Item 1"}));
}

TEST_F(switch_selection, under_the_drag_lock_the_hold_waits_for_the_drop) {
    m_overlay->channel().publish_selection_options({false, true});
    ASSERT_TRUE(m_program->wait_for("overlay: options gaze indicator off, drag lock on"));
    const auto first = row_centre(0);
    const auto third = row_centre(2);
    move_pointer_to(first.first, first.second);
    send_kind(kind::hold, "hold");
    tap();
    ASSERT_TRUE(
        wait_seen(fmt::format("hold noted at ({}, {}) until the drop", first.first, first.second)))
        << m_program->log();
    // Nothing is pressed meanwhile: another kind clicks the button as usual.
    move_pointer_to(m_bx, m_by);
    send_kind(kind::left_click, "left-click");
    tap();
    ASSERT_TRUE(m_app.wait_event("clicked", "button")) << m_program->log();
    for (const json& report : button_reports("list")) {
        EXPECT_NE(report["event"], "press") << "nothing pressed before the drop";
    }
    // The drop: press at the noted point, steps, release here.
    move_pointer_to(third.first, third.second);
    send_kind(kind::drop, "drop");
    tap();
    const auto press = m_app.wait_event("press", "list");
    ASSERT_TRUE(press) << m_program->log();
    EXPECT_EQ((*press)["y"], first.second);
    const auto drag = m_app.wait_event("drag", "list");
    ASSERT_TRUE(drag) << m_program->log();
    EXPECT_EQ((*drag)["y"], third.second);
    EXPECT_GE((*drag)["motions"].size(), 2u) << *drag;
    const auto order = m_app.wait_event("order", "list");
    ASSERT_TRUE(order);
    const auto items = (*order)["items"].get<std::vector<std::string>>();
    ASSERT_GE(items.size(), 3u);
    EXPECT_EQ(std::vector(items.begin(), items.begin() + 3),
              (std::vector<std::string>{"Item 2", "Item 3", "Item 1"}));
}

TEST_F(switch_selection, dravel_restarting_does_not_stop_the_program) {
    m_overlay.reset();  // the overlay ends: its socket file goes away
    ASSERT_TRUE(m_program->wait_for("lost connection to kvx_korvane_selection_result.socket"));
    m_overlay = std::make_unique<overlay_peer>();
    ASSERT_TRUE(m_overlay->wait_connected()) << m_program->log();
    ASSERT_TRUE(m_program->wait_for("connected to kvx_korvane_selection_result.socket"));
    send_kind(kind::right_click, "right-click");
    tap();
    const auto press = m_app.wait_event("press", "button");
    ASSERT_TRUE(press) << m_program->log();
    EXPECT_EQ((*press)["button"], 3);
    EXPECT_EQ(m_overlay->next_message(), (std::pair<int, int>{4, 2}));
}

}  // namespace
