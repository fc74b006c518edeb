// The zoom view: a live view of a screen area at twice its size, in a borderless, always-on-top
// window that takes no focus and lets every click pass through to the windows below.
#pragma once

#include <cstdint>
#include <memory>

#include "kvx_korvane/tvl/geometries.h"

namespace kvx_korvane::tvl {

class zoom {
public:
    zoom();
    ~zoom();
    zoom(const zoom&) = delete;
    zoom& operator=(const zoom&) = delete;

    // Shows `source` (screen pixels of the primary monitor) magnified twice in the area
    // `magnifier` of the host rectangle `host` (magnifier in host coordinates, host in screen
    // pixels). Edges are truncated to whole pixels. The view is refreshed at the display's rate
    // by the calling thread's GLib main context while it is shown; a second call moves it.
    void show(rectangle source, rectangle magnifier, rectangle host);

    // Ends the display and removes the view's window; the caller's main loop goes on.
    void hide();

    // How many frames the view has shown since it was created (for tests and benchmarks).
    std::uint64_t frames_shown() const;

private:
    struct implementation;
    std::unique_ptr<implementation> m_implementation;
};

}  // namespace kvx_korvane::tvl
