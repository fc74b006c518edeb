// What one selection does at a point: inside one of the overlay's regions always a left click;
// elsewhere the click kind the overlay chose. A hold presses the left button and the next
// selection, whatever the kind, releases it there (the drop of a drag). A selection of the
// overlay's own controls while holding first releases the button where it was pressed (the
// drag is given up, nothing moves) and then clicks the control.
// The drop of a drag moves the held pointer from the hold point to the drop point in small
// steps before it releases the button (`drag_from`), so that applications which miss a jump
// from the press to the release see the drag.
// With the drag lock on, a hold is only noted: nothing is pressed, the overlay's controls and
// the other click kinds stay usable, and a later hold moves the noted point. The drag happens
// when the kind is drop: press at the noted point, steps to the drop point, release.
#pragma once

#include <optional>
#include <vector>

#include "kvx_korvane/tvl/ipc_messages.h"
#include "selection/geometry.h"

namespace selection {

using kvx_korvane::tvl::selection_result;

struct click_step {
    selection_result action;  // carried out as the overlay's own clicks are
    point at;
    // A drop that ends a drag: the held pointer moves from here to `at` in steps first.
    std::optional<point> drag_from = std::nullopt;
    bool operator==(const click_step&) const = default;
};

// The points a drag passes from `from` to `to`, each at most `step` from the one before; the
// last is `to`; `from` itself is not included. Nothing when the two are the same point.
std::vector<point> drag_path(point from, point to, double step);

class click_planner {
public:
    void set_kind(selection_result kind) { m_kind = kind; }
    selection_result kind() const { return m_kind; }
    bool holding() const { return m_holding; }
    void set_drag_lock(bool on);
    bool drag_lock() const { return m_drag_lock; }
    // The hold noted under the drag lock, not pressed yet.
    std::optional<point> noted_hold() const { return m_noted_hold; }

    // The steps of one selection at `p`; `in_region`: p lies in one of the overlay's regions.
    std::vector<click_step> plan(point p, bool in_region);
    // Whether an auto-repeat may select at `p` (only clicks repeat, never holds and drops).
    bool repeatable(bool in_region) const;

private:
    selection_result m_kind = selection_result::left_click;
    bool m_holding = false;
    point m_hold_point;
    bool m_drag_lock = false;
    std::optional<point> m_noted_hold;
};

}  // namespace selection
