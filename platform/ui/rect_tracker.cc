/*
 * Computes where the eight handles of a tracking rectangle lie and paints them with its border.
 * Draw takes each handle from HandleRect, and both normalize the rectangle first, so one dragged
 * inside out works too.
 */
#include "platform/ui/rect_tracker.h"

#include "platform/gdi/draw_context.h"

namespace platform::ui {

Rect RectTracker::HandleRect(int index) const {
    Rect r = rect.Normalized();
    int32_t s = handle_size;
    bool outside = style & kResizeOutside;
    // Left/top edges of a handle on each side of the rectangle.
    int32_t left = outside ? r.left - s : r.left;
    // For a rectangle from 0,0 to 100,50 and size 7, the right handles start at x 93 inside or 100
    // outside, and mid_x is 46 either way. Outside wins if both styles are set.
    int32_t right = outside ? r.right : r.right - s;
    int32_t top = outside ? r.top - s : r.top;
    int32_t bottom = outside ? r.bottom : r.bottom - s;
    int32_t mid_x = r.left + (r.Width() - s) / 2;
    int32_t mid_y = r.top + (r.Height() - s) / 2;
    const Point corners[8] = {{left, top},  {right, top},   {right, bottom}, {left, bottom},
                              {mid_x, top}, {right, mid_y}, {mid_x, bottom}, {left, mid_y}};
    if (index < 0 || index > 7) {
        return {};
    }
    return Rect::FromOriginSize(corners[index], {s, s});
}

void RectTracker::Draw(gdi::DrawContext& dc) const {
    Rect r = rect.Normalized();
    if (style & (kSolidLine | kDottedLine)) {
        gdi::Pen pen{(style & kDottedLine) ? gdi::PenStyle::kDot : gdi::PenStyle::kSolid, 1,
                     gdi::Rgb(0, 0, 0)};
        gdi::Pen old_pen = dc.SelectPen(pen);
        // The null brush leaves the interior unpainted.
        gdi::Brush old_brush = dc.SelectBrush(gdi::Brush::Null());
        dc.Rectangle(r);
        dc.SelectPen(old_pen);
        dc.SelectBrush(old_brush);
    }
    if (style & (kResizeInside | kResizeOutside)) {
        for (int i = 0; i < 8; ++i) {
            dc.FillSolidRect(HandleRect(i), gdi::Rgb(0, 0, 0));
        }
    }
}

}  // namespace platform::ui
