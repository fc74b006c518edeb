/*
 * Finds the screen's DPI through a leased shared X connection: first the Xft.dpi entry of the X
 * resource database, then the physical width the server reports for the default screen.
 */
#include "selection/desktop.linux.h"

#include <X11/Xlib.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "kvx_korvane/tvl/x11_desktop.linux.h"

namespace selection {

double screen_dpi() {
    kvx_korvane::tvl::x11::shared_connection lease;
    if (!lease.get()) return 0.0;
    Display* display = lease.get()->display();
    if (const char* resources = XResourceManagerString(display)) {
        const std::string text = resources;
        const auto at = text.find("Xft.dpi:");
        if (at != std::string::npos) {
            // strtod skips leading spaces after the key; a value it cannot read gives 0 and falls
            // through to the geometry.
            const double dpi = std::strtod(text.c_str() + at + std::strlen("Xft.dpi:"), nullptr);
            if (dpi > 0) return dpi;
        }
    }
    const int screen = DefaultScreen(display);
    const int millimetres = DisplayWidthMM(display, screen);
    if (millimetres <= 0) return 0.0;
    // Example: 1920 pixels over 508 mm gives 1920 × 25.4 / 508 = 96.
    return DisplayWidth(display, screen) * 25.4 / millimetres;
}

}  // namespace selection
