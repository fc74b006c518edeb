// What one selection does at a point: inside one of the overlay's regions always a left click;
// elsewhere the click kind the overlay chose. A hold presses the left button and the next
// selection, whatever the kind, releases it there (the drop of a drag). A selection of the
// overlay's own controls while holding first releases the button where it was pressed (the
// drag is given up, nothing moves) and then clicks the control.
#pragma once

#include <vector>

#include "kvx_korvane/tvl/ipc_messages.h"
#include "selection/geometry.h"

namespace selection {

using kvx_korvane::tvl::selection_result;

struct click_step {
    selection_result action;  // carried out as the overlay's own clicks are
    point at;
    bool operator==(const click_step&) const = default;
};

class click_planner {
public:
    void set_kind(selection_result kind) { m_kind = kind; }
    selection_result kind() const { return m_kind; }
    bool holding() const { return m_holding; }

    // The steps of one selection at `p`; `in_region`: p lies in one of the overlay's regions.
    std::vector<click_step> plan(point p, bool in_region);
    // Whether an auto-repeat may select at `p` (only clicks repeat, never holds and drops).
    bool repeatable(bool in_region) const;

private:
    selection_result m_kind = selection_result::left_click;
    bool m_holding = false;
    point m_hold_point;
};

}  // namespace selection
