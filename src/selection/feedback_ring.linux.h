// The dwell feedback: a small ring at the dwell's spot that fills clockwise as the dwell time
// runs. An override-redirect X11 window shaped to the ring: always on top, never managed or
// focused by the window manager, and with an empty input shape, so every click passes through
// it to the window below.
#pragma once

#include <memory>

#include "selection/geometry.h"

namespace selection {

class feedback_ring {
public:
    // Nothing when there is no X server (the program then runs without feedback).
    static std::unique_ptr<feedback_ring> open(int diameter);
    ~feedback_ring();
    feedback_ring(const feedback_ring&) = delete;
    feedback_ring& operator=(const feedback_ring&) = delete;

    // Shows the ring centred on `centre` (pixels of the primary screen), filled to `progress`
    // (0..1). Redraws only what changed.
    void show(point centre, double progress);
    void hide();
    bool shown() const { return m_shown; }
    // The ring's X window id (for tests and diagnostics).
    unsigned long window() const;

private:
    struct x_state;
    explicit feedback_ring(std::unique_ptr<x_state> x, int diameter);
    void draw(double progress);

    std::unique_ptr<x_state> m_x;
    int m_diameter;
    bool m_shown = false;
    int m_left = -1, m_top = -1;
    int m_drawn_steps = -1;
};

}  // namespace selection
