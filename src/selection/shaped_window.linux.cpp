// Project headers first: Xlib defines macros (None) that clash with enumerator names.
#include "selection/shaped_window.linux.h"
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

// Holds the X connection, the window and its drawing GC behind the opaque x_state pointer, so the
// header needs no Xlib types.
struct shaped_window::x_state {
    std::unique_ptr<x11::connection> conn;
    Window window = 0;
    GC gc = nullptr;
};

std::unique_ptr<shaped_window> shaped_window::open(int diameter, int hole, unsigned long background,
                                                   const char* name) {
    auto x = std::make_unique<x_state>();
    x->conn = x11::connection::open();
    if (!x->conn) return nullptr;
    Display* display = x->conn->display();
    // The size is raised to at least 4, and the hole is clamped to 0..diameter-2 so a ring keeps a
    // wall at least one pixel wide; for example, diameter 20 with hole 30 gives hole 18 and an
    // inset of 1.
    diameter = std::max(diameter, 4);
    hole = std::clamp(hole, 0, diameter - 2);

    XSetWindowAttributes attributes{};
    // With override_redirect the window manager neither decorates nor places the window, so it
    // appears exactly where XMoveWindow puts it.
    attributes.override_redirect = True;
    attributes.background_pixel = background;
    attributes.border_pixel = 0;
    attributes.event_mask = NoEventMask;
    x->window =
        XCreateWindow(display, x->conn->root(), 0, 0, diameter, diameter, 0, CopyFromParent,
                      InputOutput, CopyFromParent,
                      CWOverrideRedirect | CWBackPixel | CWBorderPixel | CWEventMask, &attributes);
    XStoreName(display, x->window, name);
    XWMHints hints{};
    // With the InputHint flag set and input False, the window manager is told not to give this
    // window keyboard focus.
    hints.flags = InputHint;
    hints.input = False;
    XSetWMHints(display, x->window, &hints);

    // Bounding shape: the disc, without its middle when there is a hole.
    Pixmap mask = XCreatePixmap(display, x->window, diameter, diameter, 1);
    // The mask is a 1-bit pixmap: pixels set to 1 belong to the window's visible shape, and pixels
    // set to 0 are cut away.
    GC mask_gc = XCreateGC(display, mask, 0, nullptr);
    XSetForeground(display, mask_gc, 0);
    XFillRectangle(display, mask, mask_gc, 0, 0, diameter, diameter);
    XSetForeground(display, mask_gc, 1);
    // Xlib arc angles are in 1/64 degree, so 360 * 64 draws the full circle.
    XFillArc(display, mask, mask_gc, 0, 0, diameter, diameter, 0, 360 * 64);
    if (hole > 0) {
        // The inset centres the hole; for example, diameter 40 with hole 20 gives an inset of 10,
        // so the hole spans pixels 10..29.
        const int inset = (diameter - hole) / 2;
        XSetForeground(display, mask_gc, 0);
        XFillArc(display, mask, mask_gc, inset, inset, hole, hole, 0, 360 * 64);
    }
    // The mask is copied into the window's shape, which is why the pixmap and its GC can be freed
    // right afterwards.
    XShapeCombineMask(display, x->window, ShapeBounding, 0, 0, mask, ShapeSet);
    XFreeGC(display, mask_gc);
    XFreePixmap(display, mask);
    // Input shape: empty, so the pointer's clicks go to whatever lies below.
    XShapeCombineRectangles(display, x->window, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);

    x->gc = XCreateGC(display, x->window, 0, nullptr);
    // A nonzero result from sync_and_take_error means one of the requests above failed, so the GC
    // and window made here are released and no object is returned.
    if (x->conn->sync_and_take_error() != 0) {
        if (x->gc) XFreeGC(display, x->gc);
        XDestroyWindow(display, x->window);
        return nullptr;
    }
    // The constructor is private, so open is the only way to get a shaped_window.
    return std::unique_ptr<shaped_window>(new shaped_window(std::move(x), diameter));
}

shaped_window::shaped_window(std::unique_ptr<x_state> x, int diameter)
    : m_x(std::move(x)), m_diameter(diameter) {}

// The flush sends the free and destroy requests before m_x, and with it the connection, is
// destroyed after this body.
shaped_window::~shaped_window() {
    Display* display = m_x->conn->display();
    XFreeGC(display, m_x->gc);
    XDestroyWindow(display, m_x->window);
    XFlush(display);
}

unsigned long shaped_window::window() const {
    return m_x->window;
}

void shaped_window::show_at(point centre) {
    Display* display = m_x->conn->display();
    // Centre coordinates are relative to the primary monitor; without one, the root origin (0, 0)
    // is used.
    const auto monitor = x11::primary_monitor(*m_x->conn);
    const int origin_x = monitor ? monitor->x : 0;
    const int origin_y = monitor ? monitor->y : 0;
    // Example: centre (100.4, 200.6), diameter 40 and a monitor at (1920, 0) give left 1920+100-20
    // = 2000 and top 0+201-20 = 181.
    const int left = origin_x + static_cast<int>(std::lround(centre.x)) - m_diameter / 2;
    const int top = origin_y + static_cast<int>(std::lround(centre.y)) - m_diameter / 2;
    // The window is moved only when its position changes, which avoids a redundant request on
    // every call.
    if (left != m_left || top != m_top) {
        XMoveWindow(display, m_x->window, left, top);
        m_left = left;
        m_top = top;
    }
    // The first call maps the window already raised; later calls only raise it again so it stays
    // above newly stacked windows.
    if (!m_shown) {
        XMapRaised(display, m_x->window);
        m_shown = true;
    } else {
        XRaiseWindow(display, m_x->window);
    }
}

void shaped_window::hide() {
    if (!m_shown) return;
    Display* display = m_x->conn->display();
    XUnmapWindow(display, m_x->window);
    // Hiding flushes at once so the window disappears without waiting for a later flush; show_at,
    // fill and fill_slice leave flushing to the caller.
    XFlush(display);
    m_shown = false;
}

void shaped_window::fill(unsigned long colour) {
    Display* display = m_x->conn->display();
    XSetForeground(display, m_x->gc, colour);
    // Filling the whole square is enough, because the bounding shape clips everything outside the
    // disc or ring.
    XFillRectangle(display, m_x->window, m_x->gc, 0, 0, m_diameter, m_diameter);
}

void shaped_window::fill_slice(unsigned long colour, double share) {
    // The share is clamped to 0..1 and scaled to 1/64 degree; for example, 0.25 gives 5760, a
    // quarter circle, and shares too small to round above 0 draw nothing.
    const int angle = static_cast<int>(std::lround(std::clamp(share, 0.0, 1.0) * 360 * 64));
    if (angle <= 0) return;
    Display* display = m_x->conn->display();
    XSetForeground(display, m_x->gc, colour);
    // From twelve o'clock, clockwise (negative angles in 1/64 degree).
    XFillArc(display, m_x->window, m_x->gc, 0, 0, m_diameter, m_diameter, 90 * 64, -angle);
}

// Drawing requests are buffered, so the caller calls this after fill or fill_slice to make them
// visible.
void shaped_window::flush() {
    XFlush(m_x->conn->display());
}

}  // namespace selection
