/*
 * Turns a client rectangle, styles and scroll numbers into bar rectangles, a layout along one bar,
 * the part under a point and the position for a dragged thumb. A rectangle from FrameOfBars goes
 * into LayOutBar, and HitTestBar and DragPosition read the layout it returns. They need the layout
 * of the same bar, built from the current numbers, or hits and drags stop matching what is drawn.
 * DragPosition reverses the scaling by which LayOutBar places the thumb.
 */
#include "control/skin/skin_scroll_geometry.h"

#include <algorithm>
#include <cstdint>

#include "platform/ui/constants.h"

namespace ui = platform::ui;
using platform::Point;
using platform::Rect;

namespace {

// The system's multiply-divide (rounded half away from zero, -1 without a
// divisor) on 64-bit operands: a range from the lowest to the highest 32-bit
// value has 2^32 steps.
int64_t MulDiv64(int64_t a, int64_t b, int64_t c) {
    if (c == 0) {
        return -1;
    }
    __int128 product = __int128(a) * b;
    bool negative = (product < 0) != (c < 0);
    __int128 magnitude = product < 0 ? -product : product;
    __int128 divisor = c < 0 ? -__int128(c) : __int128(c);
    // Rounding is done on magnitudes because integer division truncates: 7 * 1 / 2 gives (7 + 1) /
    // 2 = 4, and -7 gives -4.
    __int128 rounded = (magnitude + divisor / 2) / divisor;
    return int64_t(negative ? -rounded : rounded);
}

int32_t Clamp32(int64_t value, int32_t low, int32_t high) {
    // std::clamp needs low <= high, so a high below low is raised to it and low wins.
    return int32_t(std::clamp<int64_t>(value, low, std::max(low, high)));
}

}  // namespace

ScrollBarFrame FrameOfBars(const Rect& c, uint32_t style, bool left_layout) {
    ScrollBarFrame f;
    bool h = style & ui::kWsHScroll;
    bool v = style & ui::kWsVScroll;
    if (h) {
        f.horizontal = {c.left, c.bottom, c.right, c.bottom + kSkinBarWidth};
    }
    if (v) {
        f.vertical = left_layout ? Rect{c.left - kSkinBarWidth, c.top, c.left, c.bottom}
                                 : Rect{c.right, c.top, c.right + kSkinBarWidth, c.bottom};
    }
    if (h && v) {
        f.size_box =
            left_layout
                ? Rect{c.left - kSkinBarWidth, c.bottom, c.left, c.bottom + kSkinBarWidth}
                : Rect{c.right, c.bottom, c.right + kSkinBarWidth, c.bottom + kSkinBarWidth};
    }
    return f;
}

BarLayout LayOutBar(const Rect& bar, bool vertical, const ui::ScrollInfo& s) {
    BarLayout l;
    l.start = vertical ? bar.top : bar.left;
    l.end = vertical ? bar.bottom : bar.right;
    l.first_end = l.start + kSkinBarWidth;
    l.second_start = l.end - kSkinBarWidth;
    l.has_thumb = s.page != 0 && s.min < s.max;
    if (!l.has_thumb) {
        return l;
    }
    int32_t track = l.track_length();
    int64_t range = int64_t(s.max) - s.min;
    // With min 0, max 99, page 10 and a track of 200, the thumb is 10 * 200 / 100 = 20 long;
    // position 45 then gives the offset 45 * 180 / 90 = 90.
    l.thumb_size = Clamp32(MulDiv64(s.page, track, range + 1), kMinThumbSize, INT32_MAX);
    // A page as large as the range leaves no room to move (the divisor is 0 or
    // negative): the thumb stays at the track's start.
    int64_t offset = MulDiv64(int64_t(s.pos) - s.min, track - l.thumb_size, range - s.page + 1);
    l.thumb_start = l.first_end + Clamp32(offset, 0, track - l.thumb_size);
    return l;
}

uint32_t HitTestBar(const Rect& bar, bool vertical, const BarLayout& l, bool disabled, Point p) {
    if (disabled || !bar.Contains(p)) {
        return kPartNone;
    }
    int32_t at = vertical ? p.y : p.x;
    if (at < l.first_end) {
        return kPartFirstArrow;
    }
    if (at >= l.second_start) {
        return kPartSecondArrow;
    }
    if (!l.has_thumb || at < l.thumb_start) {
        return kPartTrackBefore;
    }
    // The end is inclusive: for a thumb from 36 to 56, a point at 56 still hits it.
    if (at <= l.thumb_end()) {
        return kPartThumb;
    }
    return kPartTrackAfter;
}

int32_t DragPosition(const BarLayout& l, const ui::ScrollInfo& s, int32_t p, int32_t drag_offset) {
    int32_t span = l.track_length() - l.thumb_size;
    if (s.max < s.min || span <= 0) {
        // No room to drag in: the thumb fills the track.
        return s.min;
    }
    int32_t q = std::max(p - drag_offset - l.first_end, 0);
    int64_t steps = std::max<int64_t>(int64_t(s.max) - s.min - int64_t(s.page) + 1, 0);
    // The same numbers backwards: 90 pixels of a span of 180 with 90 steps give position 45.
    return int32_t(s.min + MulDiv64(std::min(q, span), steps, span));
}
