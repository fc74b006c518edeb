// Facts of the X11 desktop the selection program needs beside the platform pointer.
#pragma once

namespace selection {

// The screen's resolution in dots per inch: the Xft.dpi resource when set, else the screen's
// pixel width over its reported millimetres; 0 when there is no X server.
double screen_dpi();

}  // namespace selection
