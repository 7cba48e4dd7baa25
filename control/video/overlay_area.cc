/*
 * Maps percent areas between window and device orientation, turns mouse drags into areas, and
 * hit-tests and draws them. A drag in client pixels goes through RubberBandOf while it is shown
 * and through CommittedArea when it ends; AreaContains goes the other way, from percent to client
 * pixels. Conversions truncate, except for the right and bottom edges of a region of interest.
 */
#include "control/video/overlay_area.h"

#include <cmath>

namespace gdi = platform::gdi;
using platform::Point;
using platform::Rect;
using platform::Size;

namespace {

constexpr gdi::Color kAreaColour = gdi::Rgb(255, 0, 0);

// The 64-bit product cannot overflow, and a client without extent gives 0 instead of a division by
// zero.
int32_t Percent(int32_t pixels, int32_t extent) {
    return extent > 0 ? int32_t(int64_t(pixels) * 100 / extent) : 0;
}

double PercentExact(int32_t pixels, int32_t extent) {
    return extent > 0 ? double(pixels) * 100 / extent : 0;
}

}  // namespace

// Towards the device the box is mirrored first and then rotated; towards the window the rotation
// is undone first. Quarter turns swap width and height. With rotation 1 and no mirroring, {10, 20,
// 30, 40} becomes {100 − 20 − 40, 10, 40, 30} = {40, 10, 40, 30}, and the way back gives x = 10
// and y = 100 − 40 − 40 = 20 again.
AreaBox TransformAreaBox(const AreaBox& b, int32_t rotation, int32_t mirror,
                         AreaDirection direction) {
    bool mirrored = mirror & 1;
    bool flipped = mirror & 2;
    int32_t x = b.x;
    int32_t y = b.y;
    int32_t w = b.width;
    int32_t h = b.height;
    int32_t xp = mirrored ? 100 - x - w : x;
    int32_t yp = flipped ? 100 - y - h : y;
    if (direction == AreaDirection::kToDevice) {
        switch (rotation) {
            case 1:
                return {100 - yp - h, xp, h, w};
            case 2:
                return {100 - xp - w, 100 - yp - h, w, h};
            case 3:
                return {yp, 100 - xp - w, h, w};
        }
        return {xp, yp, w, h};
    }
    // The cases spell out the inverse because xp and yp mirror the device's axes, which a quarter
    // turn exchanges; only the half turn can use them.
    switch (rotation) {
        case 1:
            return {mirrored ? 100 - y - h : y, flipped ? x : 100 - x - w, h, w};
        case 2:
            return {100 - xp - w, 100 - yp - h, w, h};
        case 3:
            return {mirrored ? y : 100 - y - h, flipped ? 100 - w - x : x, h, w};
    }
    return {xp, yp, w, h};
}

AreaBox BoxOfArea(const Rect& area) {
    AreaBox b{area.left, area.top, int16_t(area.right - area.left),
              int16_t(area.bottom - area.top)};
    // The box is moved, not shrunk: an area from 80 to 110 keeps its width of 30 and starts at 70.
    if (b.x + b.width > 100) {
        b.x = 100 - b.width;
    }
    if (b.y + b.height > 100) {
        b.y = 100 - b.height;
    }
    return b;
}

// Position and size are truncated separately. In a 640 wide client a drag from 5 to 15 gives left
// 0 and width 1, so right is 1, although 15 pixels alone would give 2.
Rect RubberBandOf(const Rect& r, Size client) {
    int32_t left = Percent(r.left, client.width);
    int32_t top = Percent(r.top, client.height);
    return {left, top, left + Percent(r.Width(), client.width),
            top + Percent(r.Height(), client.height)};
}

Rect CommittedArea(const Rect& r, Size client, bool roi) {
    if (!roi) {
        return RubberBandOf(r, client);
    }
    // Adds the exact fractions and rounds once: the same drag gives 0.78 + 1.56 = 2.34, so right
    // is 2.
    auto edge = [](double from, double size) { return int32_t(std::round(from + size)); };
    return {Percent(r.left, client.width), Percent(r.top, client.height),
            edge(PercentExact(r.left, client.width), PercentExact(r.Width(), client.width)),
            edge(PercentExact(r.top, client.height), PercentExact(r.Height(), client.height))};
}

bool AreaContains(const Rect& area, Size client, Point p) {
    if (area.IsEmpty()) {
        return false;
    }
    int32_t left = int32_t(int64_t(client.width) * area.left / 100);
    int32_t top = int32_t(int64_t(client.height) * area.top / 100);
    Rect px{left, top, left + int32_t(int64_t(client.width) * area.Width() / 100),
            top + int32_t(int64_t(client.height) * area.Height() / 100)};
    return px.Contains(p);
}

void DrawArea(gdi::DrawContext& dc, const Rect& area, const PictureScale& s) {
    Point p0 = s.ToPixels(area.Origin());
    // Width and height pass through ToPixels as if they were a point, which scales them by the
    // picture's two sides.
    Point size = s.ToPixels({area.Width(), area.Height()});
    Point p1{p0.x + size.x, p0.y + size.y};
    // The horizontal sides are drawn with the rh pen, then the vertical ones with the rw pen, so
    // each thickness follows its own scaling.
    dc.SelectPen({gdi::PenStyle::kSolid, s.rh + 1, kAreaColour});
    dc.MoveTo(p0);
    dc.LineTo({p1.x, p0.y});
    dc.MoveTo({p0.x, p1.y});
    dc.LineTo(p1);
    dc.SelectPen({gdi::PenStyle::kSolid, s.rw + 1, kAreaColour});
    dc.MoveTo(p0);
    dc.LineTo({p0.x, p1.y});
    dc.MoveTo({p1.x, p0.y});
    dc.LineTo(p1);
}
