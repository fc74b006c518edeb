// Dwell selection: a selection is due when the pointer has stayed on one spot for the dwell
// time. Two detectors share one interface:
//  - fixed: the spot is the fixation's first sample; any sample farther than the dwell radius
//    from it starts a new dwell there;
//  - tolerant: the spot is the centre (mean) of the fixation's samples; a sample beyond the
//    radius but within the restart distance is an excursion that pauses the dwell, which
//    resumes when the pointer comes back within the grace time; a sample beyond the restart
//    distance, or an excursion longer than the grace time, starts a new dwell.
// Both: a used fixation selects again only by auto-repeat (first repeat `repeat_delay_ms`
// after the selection, then every `repeat_interval_ms` of further dwelling); a new dwell starts
// counting no sooner than the refractory time after a selection; no position for the stale
// time ends the fixation.
#pragma once

#include <limits>
#include <memory>
#include <optional>

#include "selection/geometry.h"
#include "selection/selection_settings.h"

namespace selection {

struct dwell_parameters {
    double radius = 40.0;
    int grace_ms = 200;
    double restart_distance = 120.0;
    int refractory_ms = 300;
    int stale_ms = 500;
};

dwell_parameters dwell_parameters_of(const scaled_tuning& tuning);

class dwell_detector {
public:
    virtual ~dwell_detector() = default;

    // Dwell time and auto-repeat; a change applies to the dwell under way.
    void set_timing(const selection_timing& timing);
    // One pointer sample at `now` (non-decreasing). The point to select when a selection is due.
    std::optional<point> feed(point p, time_ms now);
    // Time passing without a sample; the point to select when a selection is due.
    std::optional<point> poll(time_ms now);
    // The fixation ends (the pointer left the screen, the mode changed).
    void reset();

    // When `poll` will select if nothing changes; nothing while no dwell is counting.
    std::optional<time_ms> deadline() const;
    // How far the dwell toward the next selection has come, 0..1; 0 without one.
    double progress(time_ms now) const;
    // The spot the current dwell is on.
    std::optional<point> focus() const;
    // True while a tolerant dwell is paused by an excursion.
    bool paused() const { return m_active && !m_running; }
    // True when the last selection was an auto-repeat of a fixation already used.
    bool last_was_repeat() const { return m_previous_target > m_timing.dwell_ms; }

protected:
    explicit dwell_detector(const dwell_parameters& parameters) : m_parameters(parameters) {}
    // A sample of an active fixation: keep counting, pause, or start anew.
    virtual void take(point p, time_ms now) = 0;
    // Extra end-of-fixation rule for samples that stopped coming (tolerant: an excursion over).
    virtual bool expired(time_ms) const { return false; }
    // A new fixation began at the centre.
    virtual void started() {}

    // A new fixation at p, counting from `since` (default: now), after the refractory time.
    void start(point p, time_ms now, std::optional<time_ms> since = std::nullopt);
    void pause(time_ms now);
    void resume(time_ms now);
    double elapsed(time_ms now) const;
    std::optional<point> check(time_ms now);

    static constexpr double never = std::numeric_limits<double>::infinity();

    dwell_parameters m_parameters;
    selection_timing m_timing;
    bool m_active = false;
    bool m_running = false;
    point m_centre;
    time_ms m_accrue_from = 0;  // start of the counting stretch (after the refractory time)
    double m_accrued = 0.0;     // dwell counted before that stretch
    double m_previous_target = 0.0;
    double m_next_target = 900.0;
    time_ms m_last_sample = 0;
    std::optional<time_ms> m_last_selection;
};

std::unique_ptr<dwell_detector> make_fixed_dwell(const dwell_parameters& parameters);
std::unique_ptr<dwell_detector> make_tolerant_dwell(const dwell_parameters& parameters);
std::unique_ptr<dwell_detector> make_dwell_detector(dwell_kind kind,
                                                    const dwell_parameters& parameters);

}  // namespace selection
