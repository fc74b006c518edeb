// The selection program's decisions, free of sockets and screens: positions, blink messages and
// switch presses come in with their time; selections (the click steps to carry out at a point)
// come out. The program feeds it from its connections and carries out what it returns; tests
// and the benchmark feed it directly.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "selection/click_plan.h"
#include "selection/dwell_detector.h"
#include "selection/gui_regions.h"
#include "selection/selection_settings.h"
#include "selection/switch_acceptance.h"

namespace selection {

enum class selection_mode { dwell, blink, switch_press };

// "--dwell", "--blink", "--switch"; nothing for anything else.
std::optional<selection_mode> parse_mode(std::string_view argument);
const char* mode_name(selection_mode mode);

// Position message types of the service's position socket.
inline constexpr int position_type_gaze = 0;
inline constexpr int position_type_head = 1;

struct selection_event {
    point at;
    std::string cause;  // "dwell", "dwell repeat", "blink", "switch"
    bool in_region = false;
    std::vector<click_step> steps;
};

class selection_engine {
public:
    selection_engine(selection_mode mode, const scaled_tuning& tuning, screen_extent screen);

    selection_mode mode() const { return m_mode; }
    void set_settings(const access_method_settings& settings);
    const selection_timing& timing() const { return m_timing; }
    void set_kind(selection_result kind) { m_planner.set_kind(kind); }
    selection_result kind() const { return m_planner.kind(); }
    bool holding() const { return m_planner.holding(); }
    void set_drag_lock(bool on) { m_planner.set_drag_lock(on); }
    bool drag_lock() const { return m_planner.drag_lock(); }
    std::optional<point> noted_hold() const { return m_planner.noted_hold(); }
    void set_regions(std::vector<region> regions) { m_regions = std::move(regions); }
    bool in_region(point p) const { return inside_any(m_regions, p); }
    void set_screen(screen_extent screen) { m_screen = screen; }

    // A position message (type 0 gaze, 1 head). With eye tracking only gaze positions count,
    // with head tracking only head positions, otherwise both. A point off the screen ends the
    // fixation.
    std::optional<selection_event> on_position(int type, point p, time_ms now);
    // The service's blink selection: in blink mode a selection at the pointer.
    std::optional<selection_event> on_blink(point pointer, time_ms now);
    // Switch down / up (switch mode only; other modes ignore them).
    void on_switch_down(time_ms now);
    std::optional<selection_event> on_switch_up(const std::function<point()>& pointer, time_ms now);
    // Time passing: a dwell or a held switch press may complete.
    std::optional<selection_event> on_tick(const std::function<point()>& pointer, time_ms now);

    // Somebody is in front of the screen: in dwell and blink mode a counted position arrived
    // within `absent_ms` (the service sends none while the tracker finds no eyes). Without one,
    // dwells and blinks select nothing; the first position back ends the pause. Switch mode
    // and `absent_ms` 0 never pause.
    bool user_present(time_ms now) const;
    // Whether positions of this type count with the current settings.
    bool counts(int type) const;
    // A blink selection at `now` counts: somebody is present, and the blink does not belong to
    // the end of an absence (the tracker reports the closure that ended when a person came
    // back as a blink; its message may arrive just after the first positions).
    bool blink_counts(time_ms now) const;
    // How soon after positions come back from an absence a blink is still taken for its end.
    static constexpr time_ms return_blink_window_ms = 500;

    // When `on_tick` will next have something to do; nothing when it will not by itself.
    std::optional<time_ms> deadline() const;
    // Dwell progress for the feedback ring, 0..1, and where that dwell is.
    double progress(time_ms now) const;
    std::optional<point> focus() const;

private:
    std::optional<selection_event> select(point at, const char* cause, bool repeat);
    std::optional<selection_event> from_dwell(std::optional<point> due);

    selection_mode m_mode;
    scaled_tuning m_tuning;
    screen_extent m_screen;
    access_method_settings m_settings;
    selection_timing m_timing;
    std::unique_ptr<dwell_detector> m_dwell;
    switch_acceptance m_switch;
    click_planner m_planner;
    std::vector<region> m_regions;
    std::optional<time_ms> m_last_position;  // the latest counted position
    std::optional<time_ms> m_back_at;        // positions came back after an absence
};

}  // namespace selection
