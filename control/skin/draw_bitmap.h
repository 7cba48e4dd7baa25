// Putting a bitmap into a rectangle, as the replay widgets draw their tiles.
#pragma once

#include <memory>

#include "platform/gdi/bitmap.h"
#include "platform/gdi/draw_context.h"

enum class BitmapMode { kCopy = 0, kStretch = 1, kTile = 2 };

// kCopy: at its own size at the rectangle's top left; kStretch: stretched into
// the rectangle (colour-on-colour); kTile: the rectangle filled with the
// bitmap as a pattern from the brush origin 0, 0. The bitmap stays the caller's.
void DrawBitmap(const platform::Rect& rect, platform::gdi::DrawContext& dc,
                const std::shared_ptr<platform::gdi::Bitmap>& bitmap, BitmapMode mode);
