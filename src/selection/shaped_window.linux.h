// A small marker window on top of everything: an override-redirect X11 window shaped to a disc
// or a ring, never managed or focused by the window manager, with an empty input shape so that
// every click passes through it to the window below. The dwell ring and the gaze indicator are
// drawn in one each.
#pragma once

#include <memory>

#include "selection/geometry.h"

namespace selection {

class shaped_window {
public:
    // A window `diameter` pixels wide shaped to a disc, without its middle `hole` pixels
    // (0: a full disc), filled with `background` (0xRRGGBB). Nothing without an X server.
    static std::unique_ptr<shaped_window> open(int diameter, int hole, unsigned long background,
                                               const char* name);
    ~shaped_window();
    shaped_window(const shaped_window&) = delete;
    shaped_window& operator=(const shaped_window&) = delete;

    int diameter() const { return m_diameter; }
    // Centres the window on `centre` (pixels of the primary screen) and shows it on top.
    void show_at(point centre);
    void hide();
    bool shown() const { return m_shown; }
    // Fills the window, or a pie slice of it from twelve o'clock clockwise over `share` (0..1)
    // of the circle, with `colour`.
    void fill(unsigned long colour);
    void fill_slice(unsigned long colour, double share);
    void flush();
    // The X window id (for tests and diagnostics).
    unsigned long window() const;

private:
    struct x_state;
    shaped_window(std::unique_ptr<x_state> x, int diameter);

    std::unique_ptr<x_state> m_x;
    int m_diameter;
    bool m_shown = false;
    int m_left = -1, m_top = -1;
};

}  // namespace selection
