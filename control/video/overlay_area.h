// The mask and region-of-interest areas: turning them between window and
// device orientation, editing them with the mouse, and drawing them.
#pragma once

#include <cstdint>

#include "control/video/overlay_types.h"
#include "platform/gdi/draw_context.h"

// An area as the scripting interface gives it: x, y, width, height in percent.
struct AreaBox {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    friend bool operator==(const AreaBox&, const AreaBox&) = default;
};

enum class AreaDirection { kToDevice, kToWindow };

// Rotation code (1, 2, 3; others none) and mirror mode (bit 0 mirrors
// horizontally, bit 1 flips vertically) of the device's picture. The two
// directions are inverse to each other.
AreaBox TransformAreaBox(const AreaBox& box, int32_t rotation, int32_t mirror,
                         AreaDirection direction);

// GetArea's numbers for a stored area: the box pushed back inside 100 percent.
AreaBox BoxOfArea(const platform::Rect& area);

// The rubber band of a drag (r normalised, client pixels) in a client area of
// size w × h, in percent; and the area committed at its release: the mask
// truncates, the region of interest rounds its right and bottom edges.
platform::Rect RubberBandOf(const platform::Rect& r, platform::Size client);
platform::Rect CommittedArea(const platform::Rect& r, platform::Size client, bool roi);

// A double click at a client point inside a non-empty area (client rectangle
// origin at client_origin).
bool AreaContains(const platform::Rect& area, platform::Size client, platform::Point p);

// A red box of the area in picture pixels (drawn even when empty).
void DrawArea(platform::gdi::DrawContext& dc, const platform::Rect& area,
              const PictureScale& scale);
