// How the service's pointer paths (gaze and head pointer) put the system pointer on a pixel:
// one absolute move input in the 0..65535 space of the primary screen.
#pragma once

#include <cstdint>

#include "platform/Pointer.h"

namespace pointer_move {

// The absolute coordinate of pixel p on a screen side of `size` pixels: p * 65535 / size,
// integer division (the platform pointer lands it on p again). 0 for an unknown size.
inline int32_t PixelToAbsolute(int32_t p, int32_t size) {
    if (size <= 0) return 0;
    return static_cast<int32_t>(int64_t{p} * platform::kAbsoluteMax / size);
}

// One absolute move input to pixel (x, y) of the primary screen of size `screen`.
inline bool MoveToPixel(platform::Pointer& pointer, int32_t x, int32_t y,
                        platform::ScreenSize screen) {
    return pointer.MoveAbsolute(PixelToAbsolute(x, screen.width),
                                PixelToAbsolute(y, screen.height));
}

// Brings a point onto the screen: [0, width - 1] x [0, height - 1].
platform::PointerPosition ClampToScreen(int32_t x, int32_t y, platform::ScreenSize screen);

}  // namespace pointer_move
