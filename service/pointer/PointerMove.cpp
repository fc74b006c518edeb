/*
 * Clamps each coordinate to [0, side − 1]; the max keeps the bound at 0 for an empty side, as
 * std::clamp needs.
 */
#include "pointer/PointerMove.h"

#include <algorithm>

namespace pointer_move {

platform::PointerPosition ClampToScreen(int32_t x, int32_t y, platform::ScreenSize screen) {
    return {std::clamp(x, 0, std::max(screen.width - 1, 0)),
            std::clamp(y, 0, std::max(screen.height - 1, 0))};
}

}  // namespace pointer_move
