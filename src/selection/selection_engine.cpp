/*
 * Routes inputs to the mode's component: positions go to the dwell detector, switch edges to the
 * switch_acceptance, and blinks straight to a selection. Every selection passes through select,
 * which records whether the point lies in an overlay region and asks the click planner for the
 * click steps. The arrival times of positions also track whether the user is present, which gates
 * dwells and blinks.
 */
#include "selection/selection_engine.h"

namespace selection {

std::optional<selection_mode> parse_mode(std::string_view argument) {
    if (argument == "--dwell") return selection_mode::dwell;
    if (argument == "--blink") return selection_mode::blink;
    if (argument == "--switch") return selection_mode::switch_press;
    return std::nullopt;
}

const char* mode_name(selection_mode mode) {
    switch (mode) {
        case selection_mode::dwell:
            return "dwell";
        case selection_mode::blink:
            return "blink";
        case selection_mode::switch_press:
            return "switch";
    }
    return "?";
}

selection_engine::selection_engine(selection_mode mode, const scaled_tuning& tuning,
                                   screen_extent screen)
    : m_mode(mode),
      m_tuning(tuning),
      m_screen(screen),
      m_dwell(make_dwell_detector(tuning.tuning.kind, dwell_parameters_of(tuning))) {
    // Applies the default-constructed settings, so the dwell detector and the switch timing start
    // from timing_from of them.
    set_settings(m_settings);
}

void selection_engine::set_settings(const access_method_settings& settings) {
    m_settings = settings;
    m_timing = timing_from(settings);
    m_dwell->set_timing(m_timing);
    m_switch.set_timing(m_timing.switch_acceptance_ms, m_timing.switch_next_delay_ms);
}

bool selection_engine::counts(int type) const {
    // access_method 1 takes only gaze positions and 2 only head positions; any other value takes
    // both.
    if (m_settings.access_method == 1) return type == position_type_gaze;
    if (m_settings.access_method == 2) return type == position_type_head;
    return type == position_type_gaze || type == position_type_head;
}

bool selection_engine::user_present(time_ms now) const {
    if (m_mode == selection_mode::switch_press || m_tuning.tuning.absent_ms <= 0) return true;
    // No position yet also counts as absent, so dwells and blinks need a first position before
    // they select.
    return m_last_position && now - *m_last_position <= m_tuning.tuning.absent_ms;
}

bool selection_engine::blink_counts(time_ms now) const {
    // When absent, or with absence detection off, the presence answer is the result; otherwise a
    // blink within return_blink_window_ms of m_back_at is dropped. Example: back at 10000, a blink
    // at 10300 is dropped and one at 10500 counts.
    if (!user_present(now) || m_tuning.tuning.absent_ms <= 0) return user_present(now);
    return !m_back_at || now - *m_back_at >= return_blink_window_ms;
}

std::optional<selection_event> selection_engine::on_position(int type, point p, time_ms now) {
    if (!counts(type)) return std::nullopt;
    // A return after positions that stopped (not the first positions of all).
    if (m_last_position && !user_present(now)) m_back_at = now;
    m_last_position = now;
    if (m_mode != selection_mode::dwell) return std::nullopt;
    if (!m_screen.holds(p)) {
        const auto due = m_dwell->poll(now);  // a dwell that completed before the gaze left
        // The reset after the poll ends the fixation whether or not it selected.
        m_dwell->reset();
        return from_dwell(due);
    }
    return from_dwell(m_dwell->feed(p, now));
}

std::optional<selection_event> selection_engine::on_blink(point pointer, time_ms now) {
    if (m_mode != selection_mode::blink || !blink_counts(now)) return std::nullopt;
    return select(pointer, "blink", false);
}

void selection_engine::on_switch_down(time_ms now) {
    if (m_mode == selection_mode::switch_press) m_switch.down(now);
}

std::optional<selection_event> selection_engine::on_switch_up(const std::function<point()>& pointer,
                                                              time_ms now) {
    if (m_mode != selection_mode::switch_press) return std::nullopt;
    // The pointer callback is called only when a selection is made.
    if (!m_switch.up(now)) return std::nullopt;
    return select(pointer(), "switch", false);
}

std::optional<selection_event> selection_engine::on_tick(const std::function<point()>& pointer,
                                                         time_ms now) {
    switch (m_mode) {
        case selection_mode::dwell:
            // During an absence every tick clears the dwell, so the fixation starts over with the
            // first position back.
            if (!user_present(now)) {
                m_dwell->reset();
                return std::nullopt;
            }
            return from_dwell(m_dwell->poll(now));
        case selection_mode::switch_press:
            if (m_switch.poll(now)) return select(pointer(), "switch", false);
            return std::nullopt;
        case selection_mode::blink:
            return std::nullopt;
    }
    return std::nullopt;
}

std::optional<time_ms> selection_engine::deadline() const {
    if (m_mode == selection_mode::dwell) return m_dwell->deadline();
    if (m_mode == selection_mode::switch_press) return m_switch.deadline();
    return std::nullopt;
}

double selection_engine::progress(time_ms now) const {
    return m_mode == selection_mode::dwell ? m_dwell->progress(now) : 0.0;
}

std::optional<point> selection_engine::focus() const {
    return m_mode == selection_mode::dwell ? m_dwell->focus() : std::nullopt;
}

std::optional<selection_event> selection_engine::from_dwell(std::optional<point> due) {
    if (!due) return std::nullopt;
    // Read right after the detector's check, which has just set the target that marks a repeat.
    const bool repeat = m_dwell->last_was_repeat();
    return select(*due, repeat ? "dwell repeat" : "dwell", repeat);
}

std::optional<selection_event> selection_engine::select(point at, const char* cause, bool repeat) {
    selection_event event;
    event.at = at;
    event.cause = cause;
    event.in_region = inside_any(m_regions, at);
    // A repeat that the planner does not allow here gives no event at all; a first selection is
    // always planned.
    if (repeat && !m_planner.repeatable(event.in_region)) return std::nullopt;
    event.steps = m_planner.plan(at, event.in_region);
    return event;
}

}  // namespace selection
