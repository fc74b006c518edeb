// The window and the drawing of the zoom view on X11, without a main loop of its own: the caller
// decides when a frame is drawn.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/Xrender.h>

#include "kvx_korvane/tvl/x11_desktop.linux.h"
#include "kvx_korvane/tvl/zoom_geometry.h"

namespace kvx_korvane::tvl {

class magnified_view {
public:
    // True when the server has what the view needs (Composite, RENDER, XFIXES, SHAPE).
    static bool supported(x11::connection& conn);

    // Creates the window at `view` (root pixels), not yet shown; `ok()` tells whether it exists.
    magnified_view(x11::connection& conn, pixel_rect view, pixel_rect source);
    ~magnified_view();
    magnified_view(const magnified_view&) = delete;
    magnified_view& operator=(const magnified_view&) = delete;

    bool ok() const { return m_window != None; }
    Window window() const { return m_window; }

    // Moves and resizes the view and chooses a new source area.
    void place(pixel_rect view, pixel_rect source);
    // Maps the window above the others.
    void show();
    // Draws one frame: the source area as it is now, each pixel as a 2 x 2 block, and waits until
    // the server has drawn it.
    void render_frame();

private:
    void create_capture();
    void release_capture();
    void shape_window();
    // Puts the source area together in the capture: wallpaper, then the other windows.
    void capture_source();

    x11::connection& m_connection;
    Display* m_display;
    pixel_rect m_view;
    pixel_rect m_source;
    Window m_window = None;
    Picture m_window_picture = None;
    Pixmap m_capture_pixmap = None;
    Picture m_capture = None;
    bool m_redirected = false;
};

}  // namespace kvx_korvane::tvl
