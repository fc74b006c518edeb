// Project headers first: Xlib defines macros (None) that clash with enumerator names.
#include "selection/feedback_ring.linux.h"
// clang-format off
#include "kvx_korvane/tvl/x11_desktop.linux.h"
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
// clang-format on

#include <algorithm>
#include <cmath>

namespace selection {

namespace x11 = kvx_korvane::tvl::x11;

// The ring's width in pixels relative to its diameter, and its colours: a dark track and the
// progress in a bright, high-contrast orange.
constexpr double ring_width_share = 0.22;
constexpr unsigned long track_colour = 0x303030;
constexpr unsigned long progress_colour = 0xff8c00;
// Redrawn in steps of 1/64 of the circle.
constexpr int steps = 64;

struct feedback_ring::x_state {
    std::unique_ptr<x11::connection> conn;
    Window window = 0;
    GC gc = nullptr;
};

std::unique_ptr<feedback_ring> feedback_ring::open(int diameter) {
    auto x = std::make_unique<x_state>();
    x->conn = x11::connection::open();
    if (!x->conn) return nullptr;
    Display* display = x->conn->display();
    const int screen = DefaultScreen(display);
    diameter = std::max(diameter, 8);

    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = track_colour;
    attributes.border_pixel = 0;
    attributes.event_mask = NoEventMask;
    x->window =
        XCreateWindow(display, x->conn->root(), 0, 0, diameter, diameter, 0, CopyFromParent,
                      InputOutput, CopyFromParent,
                      CWOverrideRedirect | CWBackPixel | CWBorderPixel | CWEventMask, &attributes);
    XStoreName(display, x->window, "selection feedback");
    XWMHints hints{};
    hints.flags = InputHint;
    hints.input = False;
    XSetWMHints(display, x->window, &hints);

    // Bounding shape: the ring (a disc without its middle).
    Pixmap mask = XCreatePixmap(display, x->window, diameter, diameter, 1);
    GC mask_gc = XCreateGC(display, mask, 0, nullptr);
    XSetForeground(display, mask_gc, 0);
    XFillRectangle(display, mask, mask_gc, 0, 0, diameter, diameter);
    XSetForeground(display, mask_gc, 1);
    XFillArc(display, mask, mask_gc, 0, 0, diameter, diameter, 0, 360 * 64);
    const int width = std::max(3, static_cast<int>(std::lround(diameter * ring_width_share)));
    XSetForeground(display, mask_gc, 0);
    XFillArc(display, mask, mask_gc, width, width, diameter - 2 * width, diameter - 2 * width, 0,
             360 * 64);
    XShapeCombineMask(display, x->window, ShapeBounding, 0, 0, mask, ShapeSet);
    XFreeGC(display, mask_gc);
    XFreePixmap(display, mask);
    // Input shape: empty, so the pointer's clicks go to whatever lies below the ring.
    XShapeCombineRectangles(display, x->window, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);

    x->gc = XCreateGC(display, x->window, 0, nullptr);
    (void)screen;
    if (x->conn->sync_and_take_error() != 0) {
        if (x->gc) XFreeGC(display, x->gc);
        XDestroyWindow(display, x->window);
        return nullptr;
    }
    return std::unique_ptr<feedback_ring>(new feedback_ring(std::move(x), diameter));
}

feedback_ring::feedback_ring(std::unique_ptr<x_state> x, int diameter)
    : m_x(std::move(x)), m_diameter(std::max(diameter, 8)) {}

feedback_ring::~feedback_ring() {
    Display* display = m_x->conn->display();
    XFreeGC(display, m_x->gc);
    XDestroyWindow(display, m_x->window);
    XFlush(display);
}

unsigned long feedback_ring::window() const {
    return m_x->window;
}

void feedback_ring::show(point centre, double progress) {
    Display* display = m_x->conn->display();
    const auto monitor = x11::primary_monitor(*m_x->conn);
    const int origin_x = monitor ? monitor->x : 0;
    const int origin_y = monitor ? monitor->y : 0;
    const int left = origin_x + static_cast<int>(std::lround(centre.x)) - m_diameter / 2;
    const int top = origin_y + static_cast<int>(std::lround(centre.y)) - m_diameter / 2;
    if (left != m_left || top != m_top) {
        XMoveWindow(display, m_x->window, left, top);
        m_left = left;
        m_top = top;
    }
    if (!m_shown) {
        XMapRaised(display, m_x->window);
        m_shown = true;
        m_drawn_steps = -1;
    } else {
        XRaiseWindow(display, m_x->window);
    }
    draw(progress);
    XFlush(display);
}

void feedback_ring::hide() {
    if (!m_shown) return;
    Display* display = m_x->conn->display();
    XUnmapWindow(display, m_x->window);
    XFlush(display);
    m_shown = false;
}

void feedback_ring::draw(double progress) {
    const int filled = static_cast<int>(std::clamp(progress, 0.0, 1.0) * steps);
    if (filled == m_drawn_steps) return;
    m_drawn_steps = filled;
    Display* display = m_x->conn->display();
    XSetForeground(display, m_x->gc, track_colour);
    XFillRectangle(display, m_x->window, m_x->gc, 0, 0, m_diameter, m_diameter);
    if (filled > 0) {
        // From twelve o'clock, clockwise (negative angles in 1/64 degree).
        XSetForeground(display, m_x->gc, progress_colour);
        XFillArc(display, m_x->window, m_x->gc, 0, 0, m_diameter, m_diameter, 90 * 64,
                 -filled * 360 * 64 / steps);
    }
}

}  // namespace selection
