// The drawing of a tracking rectangle: its border (solid or dotted) and its
// eight resize handles, inside or outside the rectangle.
#pragma once

#include <cstdint>

#include "platform/base/export.h"
#include "platform/display/geometry.h"

namespace platform::gdi {
class DrawContext;
}

namespace platform::ui {

struct PLATFORM_EXPORT RectTracker {
    enum Style : uint32_t {
        kSolidLine = 1,
        kDottedLine = 2,
        kResizeInside = 8,
        kResizeOutside = 16,
    };

    Rect rect;
    uint32_t style = 0;
    int32_t handle_size = 7;

    // Handle 0 to 7: the corners clockwise from the top-left, then the middles
    // of the top, right, bottom and left edges.
    Rect HandleRect(int index) const;
    void Draw(gdi::DrawContext& dc) const;
};

}  // namespace platform::ui
