/*
 * Counts dwell time per fixation and turns it into selections. feed passes each sample to the
 * subclass's take, which keeps, pauses or restarts the fixation; check compares the counted time
 * with the next target and advances that target for auto-repeat; poll covers time without samples.
 * Counted time is m_accrued plus the running stretch from m_accrue_from, so a pause keeps what was
 * already counted.
 */
#include "selection/dwell_detector.h"

#include <algorithm>

namespace selection {

dwell_parameters dwell_parameters_of(const scaled_tuning& tuning) {
    dwell_parameters parameters;
    parameters.radius = tuning.radius();
    parameters.grace_ms = tuning.tuning.grace_ms;
    // The restart distance is raised to at least the radius, so in the tolerant take a sample
    // beyond the radius is an excursion before it can be a restart.
    parameters.restart_distance = std::max(tuning.restart(), tuning.radius());
    parameters.refractory_ms = tuning.tuning.refractory_ms;
    parameters.stale_ms = tuning.tuning.stale_ms;
    return parameters;
}

void dwell_detector::set_timing(const selection_timing& timing) {
    m_timing = timing;
    // While this fixation has not selected yet, the new dwell time becomes its target at once;
    // after a selection, the repeat target that check set stays.
    if (m_previous_target == 0.0) m_next_target = timing.dwell_ms;
}

std::optional<point> dwell_detector::feed(point p, time_ms now) {
    std::optional<point> due;
    if (m_active) {
        // The due check runs before take, so a sample that starts a new fixation still lets the
        // old one select if its time was reached.
        due = check(now);
        take(p, now);
    } else {
        start(p, now);
    }
    m_last_sample = now;
    if (!due) due = check(now);
    return due;
}

std::optional<point> dwell_detector::poll(time_ms now) {
    if (!m_active) return std::nullopt;
    if (now - m_last_sample > m_parameters.stale_ms || expired(now)) {
        reset();
        return std::nullopt;
    }
    return check(now);
}

void dwell_detector::reset() {
    m_active = false;
    m_running = false;
}

std::optional<time_ms> dwell_detector::deadline() const {
    if (!m_active || !m_running || m_next_target == never) return std::nullopt;
    // Rounds the remaining time up: 412.3 ms left plus 0.999 truncates to 413, so poll at that
    // time finds the target reached.
    return m_accrue_from + static_cast<time_ms>(m_next_target - m_accrued + 0.999);
}

double dwell_detector::progress(time_ms now) const {
    if (!m_active || m_next_target == never) return 0.0;
    const double span = m_next_target - m_previous_target;
    if (span <= 0) return 1.0;
    // Example: targets 900 then 1400 (repeat delay 500) and 1150 ms counted give (1150 − 900) /
    // 500 = 0.5.
    return std::clamp((elapsed(now) - m_previous_target) / span, 0.0, 1.0);
}

std::optional<point> dwell_detector::focus() const {
    if (!m_active) return std::nullopt;
    return m_centre;
}

void dwell_detector::start(point p, time_ms now, std::optional<time_ms> since) {
    m_active = true;
    m_running = true;
    m_centre = p;
    m_accrued = 0.0;
    m_accrue_from = since.value_or(now);
    if (m_last_selection) {
        // After a selection, counting starts no earlier than refractory_ms later; elapsed clamps
        // the negative stretch before that to 0, so progress stays 0 until then.
        m_accrue_from = std::max(m_accrue_from, *m_last_selection + m_parameters.refractory_ms);
    }
    m_previous_target = 0.0;
    m_next_target = m_timing.dwell_ms;
    started();
}

void dwell_detector::pause(time_ms now) {
    if (!m_running) return;
    m_accrued = elapsed(now);
    m_running = false;
}

void dwell_detector::resume(time_ms now) {
    if (m_running) return;
    m_running = true;
    m_accrue_from = now;
}

double dwell_detector::elapsed(time_ms now) const {
    if (!m_running) return m_accrued;
    return m_accrued + static_cast<double>(std::max<time_ms>(0, now - m_accrue_from));
}

std::optional<point> dwell_detector::check(time_ms now) {
    if (!m_active || !m_running || elapsed(now) < m_next_target) return std::nullopt;
    m_last_selection = now;
    m_previous_target = m_next_target;
    // A negative repeat delay or a non-positive interval turns auto-repeat off: the target becomes
    // infinite and this fixation selects no more.
    if (m_timing.repeat_delay_ms < 0 || m_timing.repeat_interval_ms <= 0) {
        m_next_target = never;
    } else if (m_previous_target == m_timing.dwell_ms) {
        m_next_target = m_previous_target + m_timing.repeat_delay_ms;
    } else {
        m_next_target = m_previous_target + m_timing.repeat_interval_ms;
    }
    return m_centre;
}

namespace {

class fixed_dwell final : public dwell_detector {
public:
    explicit fixed_dwell(const dwell_parameters& parameters) : dwell_detector(parameters) {}

private:
    void take(point p, time_ms now) override {
        if (distance(p, m_centre) > m_parameters.radius) start(p, now);
    }
};

class tolerant_dwell final : public dwell_detector {
public:
    explicit tolerant_dwell(const dwell_parameters& parameters) : dwell_detector(parameters) {}

private:
    // The centre follows the mean of this many latest samples at most, so a slow drift of the
    // eyes inside one fixation is followed.
    static constexpr int max_weight = 60;

    void take(point p, time_ms now) override {
        const double d = distance(p, m_centre);
        if (d > m_parameters.restart_distance) {
            start(p, now);
            return;
        }
        if (d > m_parameters.radius && !m_running &&
            now - m_excursion_from > m_parameters.grace_ms) {
            // The excursion lasted: a real move, and the new fixation began with it.
            start(p, now, m_excursion_from);
            return;
        }
        if (d <= m_parameters.radius) {
            // The centre is the mean of the samples inside the radius: the fixation's first
            // sample counts no more than any other.
            resume(now);
            m_samples = std::min(m_samples + 1, max_weight);
            // With n samples so far, adding (p − centre) / n keeps the centre the exact mean; once
            // n is capped at max_weight, each new sample moves it by 1/60 of the gap.
            m_centre.x += (p.x - m_centre.x) / m_samples;
            m_centre.y += (p.y - m_centre.y) / m_samples;
        } else if (m_running) {
            pause(now);
            m_excursion_from = now;
        }
    }

    void started() override { m_samples = 1; }

    int m_samples = 1;
    time_ms m_excursion_from = 0;
};

}  // namespace

std::unique_ptr<dwell_detector> make_fixed_dwell(const dwell_parameters& parameters) {
    return std::unique_ptr<dwell_detector>(new fixed_dwell(parameters));
}

std::unique_ptr<dwell_detector> make_tolerant_dwell(const dwell_parameters& parameters) {
    return std::unique_ptr<dwell_detector>(new tolerant_dwell(parameters));
}

std::unique_ptr<dwell_detector> make_dwell_detector(dwell_kind kind,
                                                    const dwell_parameters& parameters) {
    return kind == dwell_kind::fixed ? make_fixed_dwell(parameters)
                                     : make_tolerant_dwell(parameters);
}

}  // namespace selection
