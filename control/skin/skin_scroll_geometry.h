// Geometry of the skinned scroll bars: where the bars, arrows, track, thumb
// and size box of a window lie, which part a point is on, and the position a
// thumb drag stands for. Pure functions of the window's rectangles, styles and
// scroll numbers; everything in screen pixels.
#pragma once

#include <cstdint>

#include "platform/display/geometry.h"
#include "platform/ui/types.h"

// Part codes; kVerticalPart is added for the vertical bar.
inline constexpr uint32_t kPartNone = 0;
inline constexpr uint32_t kPartFirstArrow = 1;
inline constexpr uint32_t kPartSecondArrow = 2;
inline constexpr uint32_t kPartThumb = 3;
inline constexpr uint32_t kPartTrackBefore = 4;
inline constexpr uint32_t kPartTrackAfter = 5;
inline constexpr uint32_t kVerticalPart = 0x10;

inline constexpr int32_t kSkinBarWidth = 16;
// A thumb is never drawn shorter than this.
inline constexpr int32_t kMinThumbSize = 10;

// The bars of a window: the client rectangle and styles decide them.
struct ScrollBarFrame {
    platform::Rect horizontal;  // empty without the horizontal style
    platform::Rect vertical;    // empty without the vertical style
    platform::Rect size_box;    // only with both styles
};

ScrollBarFrame FrameOfBars(const platform::Rect& client_screen, uint32_t style, bool left_layout);

// One bar laid out along its length: positions are along the bar (y for the
// vertical bar, x for the horizontal one).
struct BarLayout {
    int32_t start = 0;         // the bar's first pixel
    int32_t end = 0;           // one past its last pixel
    int32_t first_end = 0;     // the first arrow's end (= the track's start)
    int32_t second_start = 0;  // the second arrow's start (= the track's end)
    bool has_thumb = false;
    int32_t thumb_start = 0;
    int32_t thumb_size = 0;

    int32_t track_length() const { return second_start - first_end; }
    int32_t thumb_end() const { return thumb_start + thumb_size; }
};

// The thumb exists when the page is not 0 and min < max.
BarLayout LayOutBar(const platform::Rect& bar, bool vertical, const platform::ui::ScrollInfo& info);

// The part under a point (kPartNone outside the bar or on a disabled bar),
// without kVerticalPart.
uint32_t HitTestBar(const platform::Rect& bar, bool vertical, const BarLayout& layout,
                    bool disabled, platform::Point p);

// The position for a thumb dragged to pointer position p (along the bar) with
// the pointer drag_offset pixels into the thumb.
int32_t DragPosition(const BarLayout& layout, const platform::ui::ScrollInfo& info, int32_t p,
                     int32_t drag_offset);
