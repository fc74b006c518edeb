/*
 * Runs the selection loop. A program object opens three socket links that share one arrival
 * notifier. In each round it drains the overlay, selection and position links, lets the engine
 * tick, redraws the optional ring and gaze indicator, and then sleeps until new data arrives or
 * the engine's next deadline comes. Overlay messages reconfigure the engine (click kind, GUI
 * regions, options, access-method settings), while switch, blink and position messages drive it.
 * Every selection event the engine returns goes through handle, which performs its click steps,
 * drags the held pointer for a drop and then notifies the overlay. When stop is set, a held button
 * is dropped and both on-screen aids are hidden.
 */
#include "selection/selection_program.h"

#include <fmt/format.h>
#include <platform/Pointer.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>

#include "kvx_korvane/tvl/selection_result.h"
#include "selection/connections.h"
#include "selection/desktop.linux.h"
#include "selection/feedback_ring.linux.h"

namespace selection {
namespace {

using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;

// The newline is appended before writing and stdout is flushed at once, so each line shows up
// immediately even when the output is piped and buffered.
void log_line(const std::string& text) {
    std::fputs((text + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// Maps each selection_result to the word used in the log; "?" comes back only for a value outside
// the listed enumerators.
const char* action_name(selection_result action) {
    switch (action) {
        case selection_result::double_click:
            return "double-click";
        case selection_result::drop:
            return "drop";
        case selection_result::hold:
            return "hold";
        case selection_result::left_click:
            return "left-click";
        case selection_result::none:
            return "none";
        case selection_result::right_click:
            return "right-click";
    }
    return "?";
}

// Builds one log line holding all eight access-method values; it is written whenever the overlay
// sends new settings.
std::string settings_text(const access_method_settings& s) {
    return fmt::format(
        "access_method={} selection_type={} dwell_time={} auto_repeat_speed={} "
        "auto_repeat_delay={} switch_acceptance_time={} switch_next_selection_delay={} "
        "extra_hardware_buttons_restricted={}",
        s.access_method, s.selection_type, s.dwell_time, s.auto_repeat_speed, s.auto_repeat_delay,
        s.switch_acceptance_time, s.switch_next_selection_delay,
        s.extra_hardware_buttons_restricted);
}

// Owns the engine, the three socket links and the optional ring and indicator for one run. All its
// work happens on the thread that calls run, and drag and settle sleep on that thread, so no
// messages are read while a drop is being dragged.
class program {
public:
    // Members are built in declaration order, not in the order of this list. m_pointer comes
    // before m_tuning and m_engine, which read the screen through it, and m_arrivals comes before
    // the three links that take it. The ring is opened only for dwell with feedback on; the
    // indicator is opened later, on first use.
    program(const program_options& options, const std::atomic<bool>& stop)
        : m_stop(stop),
          m_trace(options.trace),
          m_pointer(platform::SystemPointer()),
          m_tuning(scale_tuning(options.tuning, screen_dpi())),
          m_engine(options.mode, m_tuning, screen()),
          m_overlay(overlay_socket, m_arrivals, log_line),
          m_positions(position_socket, m_arrivals, log_line),
          m_selections(selection_socket, m_arrivals, log_line) {
        if (options.mode == selection_mode::dwell && options.tuning.feedback) {
            m_ring = feedback_ring::open(m_tuning.ring());
        }
        // m_screen is filled here rather than in the list, and the extent read here is not
        // refreshed later.
        m_screen = screen();
        m_indicator_on = options.tuning.indicator;
        const auto params = dwell_parameters_of(m_tuning);
        log_line(fmt::format(
            "selection: mode {}, {} dwell, radius {:.0f} px, grace {} ms, restart {:.0f} px, "
            "refractory {} ms, feedback {}",
            mode_name(options.mode),
            options.tuning.kind == dwell_kind::fixed ? "fixed" : "tolerant", params.radius,
            params.grace_ms, params.restart_distance, params.refractory_ms, m_ring ? "on" : "off"));
    }

    int run() {
        while (!m_stop.load()) {
            const auto now = clock_type::now();
            // Each link is maintained with the same timestamp before any message is taken from it.
            m_overlay.maintain(now);
            m_positions.maintain(now);
            m_selections.maintain(now);
            // The sequence is read before draining, so anything that arrives after this point
            // changes it and waitChanged returns at once instead of sleeping on an unread message.
            // The overlay is drained first, so a new kind, new regions or new settings already
            // apply to the inputs of the same round.
            const std::uint64_t seen = m_arrivals.sequence();
            while (auto message = m_overlay.take()) overlay_message(*message.get());
            while (auto message = m_selections.take()) selection_message(*message.get());
            while (auto message = m_positions.take()) position_message(*message.get());
            // This is checked every round, not only when positions arrive, because the absence it
            // reports is the lack of positions.
            watch_presence();
            // The engine gets a callback rather than a position, so it can read the pointer itself
            // during the tick; any event its timers produce is handled here.
            handle(m_engine.on_tick([this] { return pointer(); }, ms()));
            update_feedback();
            update_indicator();
            // Sleeps until the notifier's sequence moves past seen or until wait_time runs out,
            // whichever comes first.
            m_arrivals.waitChanged(seen, wait_time());
        }
        if (m_engine.holding()) {
            // Never leave the button pressed behind: the drag is given up where it began.
            log_line("stopping: releasing the held button");
            kvx_korvane::tvl::make_selection_result(m_hold_x, m_hold_y, selection_result::drop);
        }
        // The aids are hidden after the drop, so nothing stays drawn once the loop has ended.
        if (m_ring) m_ring->hide();
        if (m_indicator) m_indicator->hide();
        log_line("selection: stopped");
        return 0;
    }

private:
    // Milliseconds of the steady clock since its epoch; only differences between these values mean
    // anything.
    time_ms ms() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   clock_type::now().time_since_epoch())
            .count();
    }

    screen_extent screen() {
        const platform::ScreenSize size = m_pointer.PrimaryScreenSize();
        return {size.width, size.height};
    }

    // Returns pixel coordinates as doubles, the type the engine works in.
    point pointer() {
        const platform::PointerPosition position = m_pointer.Position();
        return {static_cast<double>(position.x), static_cast<double>(position.y)};
    }

    // Until the next deadline of the engine, but at most 20 ms (reconnecting, the ring).
    std::chrono::milliseconds wait_time() const {
        std::chrono::milliseconds wait = 20ms;
        // Example: a deadline 7 ms away gives 7 ms, and one that has already passed gives 0, so
        // the next round runs at once. With no deadline the wait stays at 20 ms.
        if (const auto deadline = m_engine.deadline()) {
            wait =
                std::min(wait, std::chrono::milliseconds(std::max<time_ms>(0, *deadline - ms())));
        }
        return wait;
    }

    void overlay_message(const local_socket::SocketMessage& message) {
        const auto& header = *message.header;
        const std::uint8_t* payload = message.buffer;
        if (header.category != overlay_category) {
            log_line(fmt::format("overlay: ignored a message of category {}", header.category));
            return;
        }
        switch (header.type) {
            case 0: {  // SelectionResult
                std::int32_t value = -1;
                // The kind is accepted only as exactly four bytes. Any other size leaves the value
                // at -1, which the range check refuses, as it does any value above 5.
                if (header.size == 4) std::memcpy(&value, payload, 4);
                if (value < 0 || value > 5) {
                    log_line(fmt::format("overlay: refused click kind {} (size {})", value,
                                         header.size));
                    return;
                }
                m_engine.set_kind(static_cast<selection_result>(value));
                log_line(fmt::format("overlay: click kind {}",
                                     action_name(static_cast<selection_result>(value))));
                return;
            }
            case 1: {  // GuiLocation
                // The payload is text of header.size bytes and needs no terminator;
                // parse_gui_location reports failure through error and counts unusable regions in
                // skipped.
                const std::string text(reinterpret_cast<const char*>(payload), header.size);
                std::string error;
                auto parsed = parse_gui_location(text, error);
                if (!parsed) {
                    log_line("overlay: refused GUI location: " + error);
                    return;
                }
                log_line(fmt::format("overlay: {} GUI regions{}", parsed->regions.size(),
                                     parsed->skipped ? fmt::format(" ({} skipped)", parsed->skipped)
                                                     : std::string()));
                // The regions are passed only after a successful parse, so a refused message
                // leaves the engine's regions untouched.
                m_engine.set_regions(std::move(parsed->regions));
                return;
            }
            case kvx_korvane::tvl::selection_options_message_type: {
                std::int32_t flags = 0;
                // Options come as a single 4-byte flag word; decoding it is left to
                // decode_selection_options.
                if (header.size != 4) {
                    log_line(fmt::format("overlay: refused options of {} bytes", header.size));
                    return;
                }
                std::memcpy(&flags, payload, 4);
                apply_options(kvx_korvane::tvl::decode_selection_options(flags));
                return;
            }
            case 3: {  // AccessMethodSettings
                // This returns nothing unless the payload is exactly 32 bytes.
                const auto settings = decode_access_method_settings({payload, header.size});
                if (!settings) {
                    log_line(fmt::format("overlay: refused settings of {} bytes", header.size));
                    return;
                }
                m_engine.set_settings(*settings);
                log_line("overlay: settings " + settings_text(*settings));
                return;
            }
            default:
                log_line(fmt::format("overlay: ignored a message of type {}", header.type));
        }
    }

    void selection_message(const local_socket::SocketMessage& message) {
        const auto& header = *message.header;
        // Switch and blink frames arrive with position_category on this link; other categories are
        // dropped silently, unlike on the overlay link.
        if (header.category != position_category) return;
        const time_ms now = ms();
        switch (header.type) {
            case switch_down_type:
                if (m_trace) log_line("switch down");
                m_engine.on_switch_down(now);
                return;
            case switch_up_type:
                if (m_trace) log_line("switch up");
                // Only the release passes an event to handle; the press just tells the engine when
                // it began.
                handle(m_engine.on_switch_up([this] { return pointer(); }, now));
                return;
            case blink_selection_type:
                // Presence is updated first, so the log records a return before the blink is
                // judged.
                watch_presence();
                // In blink mode the engine may refuse a blink. The log then tells apart a blink
                // that ends an absence from one made with nobody present.
                if (m_engine.mode() == selection_mode::blink && !m_engine.blink_counts(now)) {
                    log_line(m_engine.user_present(now)
                                 ? "blink ignored: it ends an absence"
                                 : "blink ignored: nobody in front of the screen");
                    return;
                }
                handle(m_engine.on_blink(pointer(), now));
                return;
            default:
                return;
        }
    }

    void position_message(const local_socket::SocketMessage& message) {
        const auto& header = *message.header;
        // A position frame holds two int32 values, x then y, so a frame of any size other than 8
        // bytes is dropped.
        if (header.category != position_category || header.size != 8) return;
        std::int32_t xy[2];
        std::memcpy(xy, message.buffer, sizeof xy);
        // The position is kept even for types the engine does not count, but only counted types
        // refresh m_last_counted, which decides whether the indicator is shown.
        m_last_position = {static_cast<double>(xy[0]), static_cast<double>(xy[1])};
        if (m_trace && !m_positions_seen) {
            log_line(
                fmt::format("positions: first of type {} at ({}, {})", header.type, xy[0], xy[1]));
        }
        m_positions_seen = true;
        const time_ms now = ms();
        if (m_engine.counts(header.type)) m_last_counted = now;
        handle(m_engine.on_position(header.type, m_last_position, now));
        // This runs only while the user is absent, so a returning user is logged on the first
        // position rather than at the end of the round.
        if (!m_present) watch_presence();
        if (m_trace) trace_focus();
    }

    void apply_options(const kvx_korvane::tvl::selection_options& options) {
        m_engine.set_drag_lock(options.drag_lock);
        // Turning the indicator off hides it at once. Turning it on lets update_indicator open it
        // in the next round, even after an earlier open failed.
        m_indicator_on = options.gaze_indicator;
        if (!m_indicator_on && m_indicator) m_indicator->hide();
        log_line(fmt::format("overlay: options gaze indicator {}, drag lock {}",
                             options.gaze_indicator ? "on" : "off",
                             options.drag_lock ? "on" : "off"));
    }

    // The gaze indicator at the latest counted position while positions keep coming and lie
    // on the screen.
    void update_indicator() {
        if (!m_indicator_on) return;
        // The indicator is opened lazily. If the open fails, it stays off until the overlay's
        // options turn it on again.
        if (!m_indicator) {
            m_indicator = gaze_indicator::open(m_tuning.indicator());
            if (!m_indicator) {
                log_line("gaze indicator: no X display, left off");
                m_indicator_on = false;
                return;
            }
        }
        // Example: with stale_ms at 500, a counted position from 600 ms ago hides the indicator
        // even if m_last_position lies on the screen.
        const bool fresh = m_last_counted && ms() - *m_last_counted <= m_tuning.tuning.stale_ms;
        if (fresh && m_screen.holds(m_last_position)) {
            m_indicator->show(m_last_position);
        } else {
            m_indicator->hide();
        }
    }

    // Logs the pauses while nobody is in front of the screen (no positions for absent_ms) and
    // their end.
    void watch_presence() {
        // Only changes are logged: the engine's verdict is compared with the last one, which
        // starts as present.
        const bool present = m_engine.user_present(ms());
        if (present == m_present) return;
        m_present = present;
        if (present) {
            log_line("user back: selection resumes");
        } else {
            log_line(fmt::format(
                "no user: no positions within {} ms, selection paused until they come back",
                m_tuning.tuning.absent_ms));
        }
    }

    // Logs a dwell coming to rest on a new spot (the first sample of a fixation) and the end of
    // the last fixation.
    void trace_focus() {
        const auto focus = m_engine.focus();
        // The 1e-9 bound ignores a focus that has not moved. Because m_traced_focus follows every
        // sample, jumped compares against the previous sample, so a drift made of many small
        // steps, each within the radius, is never logged as a new rest.
        if (focus && (!m_traced_focus || distance(*focus, *m_traced_focus) > 1e-9)) {
            if (!m_traced_focus || jumped(*focus)) {
                log_line(fmt::format("dwell: resting at ({:.0f}, {:.0f})", focus->x, focus->y));
            }
        } else if (!focus && m_traced_focus) {
            log_line("dwell: no fixation");
        }
        m_traced_focus = focus;
    }

    // The focus jumped rather than drifted: a new fixation.
    bool jumped(point focus) const { return distance(focus, *m_traced_focus) > m_tuning.radius(); }

    void handle(std::optional<selection_event> event) {
        if (!event) return;
        // The ring stays where it is during the click: its input shape is empty, so the
        // click reaches the window below it.
        std::string done;
        // Steps run in the order the engine gave them, and each step is logged with whether its
        // click call succeeded.
        for (std::size_t i = 0; i < event->steps.size(); ++i) {
            const click_step& step = event->steps[i];
            const int x = static_cast<int>(std::lround(step.at.x));
            const int y = static_cast<int>(std::lround(step.at.y));
            std::string dragged;
            // The drag runs before make_selection_result below, so the button is released at the
            // target after the pointer has moved there.
            if (step.action == selection_result::drop && step.drag_from) {
                dragged =
                    fmt::format(" (dragged from ({:.0f}, {:.0f}) in {} steps)", step.drag_from->x,
                                step.drag_from->y, drag(*step.drag_from, step.at));
            }
            const bool ok = kvx_korvane::tvl::make_selection_result(x, y, step.action);
            // The hold point is kept for run, which drops at that point if the program stops while
            // the button is held.
            if (step.action == selection_result::hold) {
                m_hold_x = x;
                m_hold_y = y;
                // A drop follows at once (drag lock): give the application time to take the
                // press before the pointer moves.
                if (i + 1 < event->steps.size()) settle();
            }
            done += fmt::format("{}{} at ({}, {}){}{}", done.empty() ? "" : ", ",
                                action_name(step.action), x, y, dragged, ok ? "" : " failed");
        }
        // An event with no steps may be a hold the engine only remembered until the drop; that
        // case is logged instead of "nothing to do".
        if (event->steps.empty() && m_engine.noted_hold()) {
            const point hold = *m_engine.noted_hold();
            done = fmt::format("hold noted at ({:.0f}, {:.0f}) until the drop", hold.x, hold.y);
        }
        log_line(fmt::format("selection by {} at ({:.0f}, {:.0f}){}: {}", event->cause, event->at.x,
                             event->at.y, event->in_region ? " in a GUI region" : "",
                             done.empty() ? "nothing to do" : done));
        // After every handled event the overlay receives type 2 with an empty payload; a failed
        // send is only logged.
        if (!m_overlay.send(overlay_category, 2, nullptr, 0)) {
            log_line("overlay not connected: DefaultGuiState not sent");
        }
    }

    // Moves the held pointer from `from` to `to` in steps of at most drag_step px, pausing
    // drag_step_ms after each, then rests drag_settle_ms at `to`; the number of steps.
    std::size_t drag(point from, point to) {
        // The screen size is read once per drag. A zero width or height skips the moves but still
        // sleeps through every step and the final settle.
        const platform::ScreenSize size = m_pointer.PrimaryScreenSize();
        const auto path = drag_path(from, to, m_tuning.drag_step());
        for (const point& p : path) {
            if (size.width > 0 && size.height > 0) {
                // MoveAbsolute takes coordinates normalised to 0..65535; for example, x 960 on a
                // 1920-pixel screen gives 960 * 65535 / 1920 = 32767.
                const auto nx = static_cast<std::int32_t>(std::lround(p.x) * 65535 / size.width);
                const auto ny = static_cast<std::int32_t>(std::lround(p.y) * 65535 / size.height);
                m_pointer.MoveAbsolute(nx, ny);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(m_tuning.tuning.drag_step_ms));
        }
        settle();
        return path.size();
    }

    void settle() {
        std::this_thread::sleep_for(std::chrono::milliseconds(m_tuning.tuning.drag_settle_ms));
    }

    void update_feedback() {
        // A ring exists only for dwell mode with feedback on, so every other case returns here.
        if (!m_ring) return;
        const time_ms now = ms();
        const double progress = m_engine.progress(now);
        const auto focus = m_engine.focus();
        // With kind none (the page's pause) only the overlay's regions can select: no ring
        // fills anywhere else.
        const bool selects_nothing =
            focus && m_engine.kind() == selection_result::none && !m_engine.in_region(*focus);
        // The ring shows only while the engine reports a focus with progress above 0. It is hidden
        // when the kind is none and the focus lies outside every region.
        if (!focus || progress <= 0.0 || selects_nothing) {
            m_ring->hide();
            return;
        }
        m_ring->show(*focus, progress);
    }

    // Read once per round and never written by the program.
    const std::atomic<bool>& m_stop;
    bool m_trace = false;
    // Holds the focus seen at the previous trace, used to tell jumps from drift.
    std::optional<point> m_traced_focus;
    // Ensures the first position of a run is logged only once when tracing.
    bool m_positions_seen = false;
    // Whether somebody was in front of the screen at the last look; the program starts
    // assuming so, and the first look without positions logs the pause.
    bool m_present = true;
    platform::Pointer& m_pointer;
    scaled_tuning m_tuning;
    selection_engine m_engine;
    // Shared by the three links and waited on by run.
    local_socket::MessageNotifier m_arrivals;
    socket_link m_overlay;
    socket_link m_positions;
    socket_link m_selections;
    // Stays null unless the mode is dwell, feedback is on and the ring opened.
    std::unique_ptr<feedback_ring> m_ring;
    std::unique_ptr<gaze_indicator> m_indicator;
    bool m_indicator_on = false;
    std::optional<time_ms> m_last_counted;  // the latest position of a type that counts
    // Read once in the constructor; positions outside it hide the indicator.
    screen_extent m_screen;
    point m_last_position;
    // The pixel where the last hold pressed, used for the drop at stop.
    int m_hold_x = 0;
    int m_hold_y = 0;
};

}  // namespace

// Builds the program and runs it on the calling thread until stop is set.
int run_selection_program(const program_options& options, const std::atomic<bool>& stop) {
    program p(options, stop);
    return p.run();
}

}  // namespace selection
