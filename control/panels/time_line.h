// The time line of a replay panel: the searched span [begin, end] in epoch
// seconds laid over a total width in pixels, which the wheel zooms by factors
// of two, and the view offset, the pixel of the total width at the left edge
// of the ruler and the record bar. The arithmetic is kept here as plain
// functions so that the widgets only draw and route input.
//
// Each replay panel owns one state; its time-line page, ruler and record bar
// share it. UI thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "netsdk/olvnetsdk.h"

// The whole span fits the visible width when zoomed out; zooming in stops once
// a ruler tick (a 120th of the visible width) stands for this many seconds or less.
inline constexpr float kFinestSecondsPerTick = 1.8f;
inline constexpr int32_t kTicksAcross = 120;

struct TimeLineState {
    uint32_t begin = 0;
    uint32_t end = 0;
    int32_t client_width = 0;
    int64_t total_width = 0;
    float seconds_per_tick = 0;
    uint32_t last_record_end = 0;

    // Pixel of the total width where t lies; 0 without width or span.
    int64_t PixelOf(uint32_t t) const;
    // Time at a pixel of the total width; begin without width.
    uint32_t TimeOf(int64_t pixel) const;
    // The total width, and the seconds a tick stands for at that width.
    void SetTimeLineWidth(int64_t width);
};

// The scroll state of a time-line page over its state.
struct TimeLineView {
    TimeLineState* line = nullptr;
    int64_t scroll_base = 0;
    int64_t view_offset = 0;
    int32_t page_width = 0;  // client width at the last scroll-bar update

    // Zoomed out, scrolled to the start: the whole span across `width`.
    void Reset(int32_t width);
    // The wheel at client x; true when the view changed. The time under x
    // stays under x while the scroll base equals the view offset.
    bool ZoomIn(int32_t x);
    bool ZoomOut(int32_t x);
    // A scroll-bar code (kSbLine*, kSbPage*, kSbThumb*) with the page's
    // client width and the bar's track position; answers the move (0: none).
    int64_t Scroll(uint32_t code, int32_t client_width, int32_t track_position);
    // A new client width: the total width and the view offset scale with it.
    // False when the width is 0 (nothing changes).
    bool Resize(int32_t width);
    // The time under client x of the page.
    uint32_t TimeAt(int32_t x) const;

private:
    uint32_t TimeUnderMouse(int32_t x) const;
};

// One tick of the ruler: where, how long, and its labels (every tenth tick).
struct RulerTick {
    int32_t index = 0;
    int32_t x = 0;
    int32_t length = 0;  // 15 every tenth tick, 12 every fifth, else 6
    uint32_t time = 0;
    bool labelled = false;
    int32_t label_x = 0;
};

// The ticks a ruler of `width` pixels shows at the view offset.
std::vector<RulerTick> RulerTicks(const TimeLineState& line, int64_t view_offset, int32_t width);

// A piece of the record bar from begin to end, in client pixels of a bar of
// `width`: false when it lies outside; a piece whose ends fall on one pixel
// is one pixel wide.
bool PieceSpan(const TimeLineState& line, int64_t view_offset, int32_t width, uint32_t begin,
               uint32_t end, int32_t* x1, int32_t* x2);

// An epoch time as the device's record time (year - 1900, month, day, 0, then
// hour | minute << 8 | second << 16); 255 for parts of a date that cannot be had.
NetRecordTime ToRecordTime(uint32_t seconds);
// The epoch seconds of a record time.
uint32_t FromRecordTime(const NetRecordTime& time);
// A record time that names a day and a time of day.
bool IsValidRecordTime(const NetRecordTime& time);

// The calendar parts of an epoch time; each -1 when the time makes no date.
struct DateParts {
    int year = -1;
    int month = -1;
    int day = -1;
    int hour = -1;
    int minute = -1;
    int second = -1;
};
DateParts PartsOf(uint32_t seconds);
