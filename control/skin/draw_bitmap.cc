/*
 * Paints a shared bitmap into a target context, either copied or stretched out of a temporary
 * memory context or tiled with a pattern brush.
 */
#include "control/skin/draw_bitmap.h"

namespace gdi = platform::gdi;
using platform::Rect;

void DrawBitmap(const Rect& rect, gdi::DrawContext& dc, const std::shared_ptr<gdi::Bitmap>& bitmap,
                BitmapMode mode) {
    if (!bitmap) {
        return;
    }
    gdi::DrawContext memory;
    memory.SelectBitmap(bitmap);
    Rect whole = Rect::FromSize(bitmap->size());
    switch (mode) {
        case BitmapMode::kCopy:
            // The size comes from the bitmap, not the rectangle: a 16 x 16 bitmap covers 16 x 16
            // pixels even when the rectangle is 10 x 10.
            dc.BitBlt(Rect::FromOriginSize(rect.Origin(), bitmap->size()), memory, {0, 0});
            break;
        case BitmapMode::kStretch: {
            gdi::StretchMode old = dc.SetStretchMode(gdi::StretchMode::kColorOnColor);
            platform::Point origin = dc.SetBrushOrigin({0, 0});
            dc.StretchBlt(rect, memory, whole);
            dc.SetBrushOrigin(origin);
            dc.SetStretchMode(old);
            break;
        }
        case BitmapMode::kTile:
            dc.FillRect(rect, gdi::Brush::Pattern(bitmap));
            break;
    }
}
