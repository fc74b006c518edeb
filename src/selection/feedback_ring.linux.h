// The dwell feedback: a small ring at the dwell's spot that fills clockwise as the dwell time
// runs, drawn in a click-through marker window (shaped_window.linux.h).
#pragma once

#include <memory>

#include "selection/geometry.h"
#include "selection/shaped_window.linux.h"

namespace selection {

class feedback_ring {
public:
    // Nothing when there is no X server (the program then runs without feedback).
    static std::unique_ptr<feedback_ring> open(int diameter);

    // Shows the ring centred on `centre` (pixels of the primary screen), filled to `progress`
    // (0..1). Redraws only what changed.
    void show(point centre, double progress);
    void hide() { m_window->hide(); }
    bool shown() const { return m_window->shown(); }
    // The ring's X window id (for tests and diagnostics).
    unsigned long window() const { return m_window->window(); }

private:
    explicit feedback_ring(std::unique_ptr<shaped_window> window) : m_window(std::move(window)) {}

    std::unique_ptr<shaped_window> m_window;
    int m_drawn_steps = -1;
};

// The gaze indicator: a small ring in its own colour at the smoothed gaze point, independent
// of the pointer, click-through and never focused.
class gaze_indicator {
public:
    static std::unique_ptr<gaze_indicator> open(int diameter);
    void show(point gaze);
    void hide() { m_window->hide(); }
    bool shown() const { return m_window->shown(); }
    unsigned long window() const { return m_window->window(); }

private:
    explicit gaze_indicator(std::unique_ptr<shaped_window> window) : m_window(std::move(window)) {}

    std::unique_ptr<shaped_window> m_window;
    bool m_drawn = false;
};

}  // namespace selection
