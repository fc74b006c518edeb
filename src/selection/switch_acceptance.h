// Switch selection: a press is a selection once it has lasted the acceptance time (at once when
// that is 0); no press makes a selection sooner than the next-selection delay after the last
// one. A press that began inside that delay does not select, however long it lasts.
#pragma once

#include <optional>

#include "selection/geometry.h"

namespace selection {

class switch_acceptance {
public:
    void set_timing(int acceptance_ms, int next_selection_delay_ms);

    // The switch went down / up. `up` first completes a press that had lasted long enough.
    void down(time_ms now);
    bool up(time_ms now);
    // True once per accepted press, when it has lasted the acceptance time.
    bool poll(time_ms now);
    // When `poll` will accept the press being held.
    std::optional<time_ms> deadline() const;
    bool pressed() const { return m_pressed; }

private:
    int m_acceptance_ms = 0;
    int m_next_delay_ms = 0;
    bool m_pressed = false;
    bool m_eligible = false;  // this press may still select
    time_ms m_down_at = 0;
    std::optional<time_ms> m_blocked_until;
};

}  // namespace selection
