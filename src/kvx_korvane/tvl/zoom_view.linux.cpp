// The view must never magnify itself, although it may cover the area it shows. So the source area
// is not read from the screen: it is put together the way a compositor does it, from the
// wallpaper (_XROOTPMAP_ID, black without one) and then every top-level window except the view,
// each from its own off-screen content, bottom to top. The off-screen contents exist because the
// top-level windows are redirected (Composite, automatic mode, while the view is shown; a running
// compositor has redirected them already). The view's own pixels are never read back, and a
// window's new content shows in the next frame, without waiting for a compositor to repaint.
#include "kvx_korvane/tvl/zoom_view.linux.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/shape.h>

#include <memory>
#include <vector>

namespace kvx_korvane::tvl {
namespace {

// The view's outline: a rounded rectangle with 75 x 75 corner ellipses.
constexpr int corner_size = 75;

XRenderPictFormat* screen_format(Display* display) {
    return XRenderFindVisualFormat(display, DefaultVisual(display, DefaultScreen(display)));
}

XRectangle x_rectangle(const pixel_rect& area) {
    return {static_cast<short>(area.x), static_cast<short>(area.y),
            static_cast<unsigned short>(area.width), static_cast<unsigned short>(area.height)};
}

// The wallpaper pixmap that desktop tools publish on the root window, or None.
Pixmap wallpaper(x11::connection& conn) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    Pixmap pixmap = None;
    if (XGetWindowProperty(conn.display(), conn.root(), conn.atom("_XROOTPMAP_ID"), 0, 1, False,
                           XA_PIXMAP, &type, &format, &count, &remaining, &data) == Success &&
        type == XA_PIXMAP && format == 32 && count == 1) {
        pixmap = static_cast<Pixmap>(reinterpret_cast<unsigned long*>(data)[0]);
    }
    if (data) XFree(data);
    return pixmap;
}

}  // namespace

bool magnified_view::supported(x11::connection& conn) {
    int event_base = 0;
    int error_base = 0;
    int major = 0;
    int minor = 0;
    Display* display = conn.display();
    return XCompositeQueryExtension(display, &event_base, &error_base) &&
           XCompositeQueryVersion(display, &major, &minor) && (major > 0 || minor >= 2) &&
           XRenderQueryExtension(display, &event_base, &error_base) &&
           XFixesQueryExtension(display, &event_base, &error_base) &&
           XShapeQueryExtension(display, &event_base, &error_base);
}

magnified_view::magnified_view(x11::connection& conn, pixel_rect view, pixel_rect source)
    : m_connection(conn), m_display(conn.display()), m_view(view), m_source(source) {
    conn.sync_and_take_error();
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;  // no frame, no focus, stacking left to us
    attributes.background_pixel = BlackPixel(m_display, DefaultScreen(m_display));
    attributes.border_pixel = 0;
    m_window = XCreateWindow(
        m_display, conn.root(), view.x, view.y, static_cast<unsigned>(std::max(1, view.width)),
        static_cast<unsigned>(std::max(1, view.height)), 0, CopyFromParent, InputOutput,
        CopyFromParent, CWOverrideRedirect | CWBackPixel | CWBorderPixel, &attributes);
    XStoreName(m_display, m_window, "Zoom Work Area");
    XClassHint class_hint{const_cast<char*>("Magnifier"), const_cast<char*>("Zoom Work Area")};
    XSetClassHint(m_display, m_window, &class_hint);
    XWMHints hints{};
    hints.flags = InputHint;
    hints.input = False;
    XSetWMHints(m_display, m_window, &hints);
    shape_window();
    m_window_picture =
        XRenderCreatePicture(m_display, m_window, screen_format(m_display), 0, nullptr);
    create_capture();
    if (conn.sync_and_take_error() != 0) {
        release_capture();
        XRenderFreePicture(m_display, m_window_picture);
        XDestroyWindow(m_display, m_window);
        m_window = None;
        m_window_picture = None;
        conn.sync_and_take_error();
    }
}

magnified_view::~magnified_view() {
    if (m_window == None) return;
    release_capture();
    XRenderFreePicture(m_display, m_window_picture);
    XDestroyWindow(m_display, m_window);
    if (m_redirected) {
        XCompositeUnredirectSubwindows(m_display, m_connection.root(), CompositeRedirectAutomatic);
    }
    m_connection.sync_and_take_error();
}

void magnified_view::create_capture() {
    const unsigned width = static_cast<unsigned>(std::max(1, m_source.width));
    const unsigned height = static_cast<unsigned>(std::max(1, m_source.height));
    m_capture_pixmap = XCreatePixmap(m_display, m_connection.root(), width, height,
                                     DefaultDepth(m_display, DefaultScreen(m_display)));
    m_capture =
        XRenderCreatePicture(m_display, m_capture_pixmap, screen_format(m_display), 0, nullptr);
    // As a source the capture is read at half scale with the nearest pixel: each source pixel
    // becomes exactly one 2 x 2 block of the view.
    XTransform half{
        {{XDoubleToFixed(0.5), 0, 0}, {0, XDoubleToFixed(0.5), 0}, {0, 0, XDoubleToFixed(1.0)}}};
    XRenderSetPictureTransform(m_display, m_capture, &half);
    XRenderSetPictureFilter(m_display, m_capture, FilterNearest, nullptr, 0);
}

void magnified_view::release_capture() {
    if (m_capture) XRenderFreePicture(m_display, m_capture);
    if (m_capture_pixmap) XFreePixmap(m_display, m_capture_pixmap);
    m_capture = None;
    m_capture_pixmap = None;
}

void magnified_view::shape_window() {
    std::vector<XRectangle> rows;
    for (const pixel_rect& row :
         rounded_rectangle_rows(m_view.width, m_view.height, corner_size, corner_size)) {
        if (!row.empty()) rows.push_back(x_rectangle(row));
    }
    XShapeCombineRectangles(m_display, m_window, ShapeBounding, 0, 0, rows.data(),
                            static_cast<int>(rows.size()), ShapeSet, YXBanded);
    // An empty input shape: every click goes to the window below.
    XShapeCombineRectangles(m_display, m_window, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
}

void magnified_view::place(pixel_rect view, pixel_rect source) {
    if (m_window == None) return;
    const bool resized = view.width != m_view.width || view.height != m_view.height;
    const bool new_capture = source.width != m_source.width || source.height != m_source.height;
    m_view = view;
    m_source = source;
    XMoveResizeWindow(m_display, m_window, view.x, view.y,
                      static_cast<unsigned>(std::max(1, view.width)),
                      static_cast<unsigned>(std::max(1, view.height)));
    if (resized) shape_window();
    if (new_capture) {
        release_capture();
        create_capture();
    }
}

void magnified_view::show() {
    if (m_window == None) return;
    if (!m_redirected) {
        XCompositeRedirectSubwindows(m_display, m_connection.root(), CompositeRedirectAutomatic);
        m_redirected = true;
    }
    XMapRaised(m_display, m_window);
}

void magnified_view::render_frame() {
    if (m_window == None) return;
    capture_source();
    XRenderComposite(m_display, PictOpSrc, m_capture, None, m_window_picture, 0, 0, 0, 0, 0, 0,
                     static_cast<unsigned>(std::max(0, m_view.width)),
                     static_cast<unsigned>(std::max(0, m_view.height)));
    XSync(m_display, False);
}

void magnified_view::capture_source() {
    const auto width = static_cast<unsigned>(std::max(0, m_source.width));
    const auto height = static_cast<unsigned>(std::max(0, m_source.height));
    if (const Pixmap paper = wallpaper(m_connection)) {
        XRenderPictureAttributes repeat{};
        repeat.repeat = RepeatNormal;
        const Picture picture =
            XRenderCreatePicture(m_display, paper, screen_format(m_display), CPRepeat, &repeat);
        // The wallpaper tiles the root window from its origin.
        XRenderComposite(m_display, PictOpSrc, picture, None, m_capture, m_source.x, m_source.y, 0,
                         0, 0, 0, width, height);
        XRenderFreePicture(m_display, picture);
    } else {
        const XRenderColor black{0, 0, 0, 0xffff};
        XRenderFillRectangle(m_display, PictOpSrc, m_capture, &black, 0, 0, width, height);
    }

    Window root_return = None;
    Window parent = None;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(m_display, m_connection.root(), &root_return, &parent, &children, &count)) {
        return;
    }
    std::unique_ptr<Window, decltype(&XFree)> owned(children, &XFree);
    for (unsigned i = 0; i < count; ++i) {  // bottom to top
        if (children[i] == m_window) continue;
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(m_display, children[i], &attributes) ||
            attributes.map_state != IsViewable || attributes.c_class != InputOutput) {
            continue;
        }
        const pixel_rect area{attributes.x + attributes.border_width,
                              attributes.y + attributes.border_width, attributes.width,
                              attributes.height};
        const pixel_rect part = intersect(area, m_source);
        XRenderPictFormat* format = XRenderFindVisualFormat(m_display, attributes.visual);
        if (part.empty() || format == nullptr) continue;
        XRenderPictureAttributes window_attributes{};
        window_attributes.subwindow_mode = IncludeInferiors;
        const Picture picture = XRenderCreatePicture(m_display, children[i], format,
                                                     CPSubwindowMode, &window_attributes);
        const bool translucent = format->type == PictTypeDirect && format->direct.alphaMask != 0;
        XRenderComposite(m_display, translucent ? PictOpOver : PictOpSrc, picture, None, m_capture,
                         part.x - area.x, part.y - area.y, 0, 0, part.x - m_source.x,
                         part.y - m_source.y, static_cast<unsigned>(part.width),
                         static_cast<unsigned>(part.height));
        XRenderFreePicture(m_display, picture);
    }
}

}  // namespace kvx_korvane::tvl
