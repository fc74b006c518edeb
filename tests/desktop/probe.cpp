// Small questions about the test desktop, for its start script and for people looking at a run:
//   test-desktop-probe owned SELECTION   exit 0 when a client owns the selection (_NET_WM_CM_S0)
//   test-desktop-probe screenshot FILE   writes the whole screen as a PNG picture
//   test-desktop-probe wallpaper         tiles the root window with a 64 x 64 checker wallpaper and
//                                        publishes it as desktop tools do (_XROOTPMAP_ID)
#include "screen_capture.h"
// clang-format off
#include <X11/Xatom.h>
#include <X11/Xlib.h>
// clang-format on

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

int wallpaper(Display* display) {
    const Window root = DefaultRootWindow(display);
    const int screen = DefaultScreen(display);
    constexpr unsigned size = 64;
    Pixmap tile = XCreatePixmap(display, root, size, size,
                                static_cast<unsigned>(DefaultDepth(display, screen)));
    GC gc = XCreateGC(display, tile, 0, nullptr);
    XSetForeground(display, gc, 0x2f5f8f);
    XFillRectangle(display, tile, gc, 0, 0, size, size);
    XSetForeground(display, gc, 0x3a75ad);
    XFillRectangle(display, tile, gc, 0, 0, size / 2, size / 2);
    XFillRectangle(display, tile, gc, size / 2, size / 2, size / 2, size / 2);
    XFreeGC(display, gc);
    XSetWindowBackgroundPixmap(display, root, tile);
    XClearWindow(display, root);
    for (const char* name : {"_XROOTPMAP_ID", "ESETROOT_PMAP_ID"}) {
        XChangeProperty(display, root, XInternAtom(display, name, False), XA_PIXMAP, 32,
                        PropModeReplace, reinterpret_cast<unsigned char*>(&tile), 1);
    }
    // The tile must outlive this client.
    XSetCloseDownMode(display, RetainPermanent);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s owned SELECTION | screenshot FILE | wallpaper\n", argv[0]);
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return 1;
    int result = 2;
    if (std::strcmp(argv[1], "wallpaper") == 0) {
        result = wallpaper(display);
    } else if (argc < 3) {
        result = 2;
    } else if (std::strcmp(argv[1], "owned") == 0) {
        result = XGetSelectionOwner(display, XInternAtom(display, argv[2], False)) != None ? 0 : 1;
    } else if (std::strcmp(argv[1], "screenshot") == 0) {
        result = desktop_test::write_png(desktop_test::capture_whole_screen(), argv[2]) ? 0 : 1;
    }
    XCloseDisplay(display);
    return result;
}
