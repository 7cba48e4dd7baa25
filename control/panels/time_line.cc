/*
 * Converts between epoch seconds and pixels, and derives zooming, scrolling, ruler ticks and
 * record-bar pieces from that mapping. TimeLineState holds the span and widths; TimeLineView
 * changes the total width and moves the offset over it, and RulerTicks and PieceSpan turn both
 * into client coordinates. SetTimeLineWidth reads the span and the client width, so those must be
 * set before it is called. The remaining functions translate epoch seconds to calendar parts and
 * to the packed record time and back.
 */
#include "control/panels/time_line.h"

#include <algorithm>
#include <cmath>

#include "control/base/epoch_time.h"
#include "platform/ui/constants.h"

namespace ui = platform::ui;

namespace {

// Spans reach 2^32 seconds and zoomed widths 2^40 pixels: their products need
// more than 64 bits.
int64_t MulDiv64(int64_t a, int64_t b, int64_t c) {
    // The quotient is truncated toward zero, and c must not be 0; both callers check their divisor
    // first.
    return static_cast<int64_t>(static_cast<__int128>(a) * b / c);
}

}  // namespace

int64_t TimeLineState::PixelOf(uint32_t t) const {
    int64_t span = int64_t{end} - int64_t{begin};
    if (total_width == 0 || span == 0) {
        return 0;
    }
    // With a span of 86400 s over 1200 pixels, a time 43200 s after begin lies at pixel 600. Times
    // outside the span are not clamped: one before begin gives a negative pixel.
    return MulDiv64(int64_t{t} - int64_t{begin}, total_width, span);
}

uint32_t TimeLineState::TimeOf(int64_t pixel) const {
    if (total_width == 0) {
        return begin;
    }
    int64_t span = int64_t{end} - int64_t{begin};
    return static_cast<uint32_t>(int64_t{begin} + MulDiv64(span, pixel, total_width));
}

void TimeLineState::SetTimeLineWidth(int64_t width) {
    total_width = width;
    // A tick is a fixed share of the visible width, so zooming changes the seconds it stands for
    // and not its size. With 1200 visible pixels a tick is 10 pixels; a total width of 2400 then
    // holds 240 ticks, and a span of 86400 s gives 360 s each.
    float tick = static_cast<float>(client_width) / float(kTicksAcross);
    if (width != 0 && tick != 0) {
        seconds_per_tick = static_cast<float>(double(int64_t{end} - int64_t{begin}) /
                                              (double(width) / double(tick)));
    } else {
        seconds_per_tick = 0;
    }
}

void TimeLineView::Reset(int32_t width) {
    line->SetTimeLineWidth(width);
    scroll_base = 0;
    view_offset = 0;
}

uint32_t TimeLineView::TimeUnderMouse(int32_t x) const {
    if (line->total_width == 0) {
        return line->begin;
    }
    double t = double(line->begin) + double(int64_t{x} + view_offset) *
                                         double(int64_t{line->end} - int64_t{line->begin}) /
                                         double(line->total_width);
    return static_cast<uint32_t>(static_cast<int64_t>(t));
}

uint32_t TimeLineView::TimeAt(int32_t x) const {
    return line->TimeOf(int64_t{x} + view_offset);
}

bool TimeLineView::ZoomIn(int32_t x) {
    // Each doubling halves the seconds per tick, so this test is what ends zooming in. It also
    // refuses while there is no width or span, when the value is 0.
    if (line->seconds_per_tick <= kFinestSecondsPerTick) {
        return false;
    }
    uint32_t t = TimeUnderMouse(x);
    line->SetTimeLineWidth(line->total_width * 2);
    // At the doubled width t lies at twice its old pixel, so half of that is the distance the view
    // must move to keep t under x. With offset 100 and x 50, t goes from pixel 150 to 300; the
    // offset becomes 100 + 150 = 250, and 300 - 250 is 50 again.
    scroll_base += line->PixelOf(t) / 2;
    if (scroll_base >= 0) {
        view_offset = scroll_base;
    }
    return true;
}

bool TimeLineView::ZoomOut(int32_t x) {
    uint32_t t = TimeUnderMouse(x);
    int64_t total = line->total_width;
    int64_t client = line->client_width;
    // The total width never drops below the client width, so the whole span still fills the view
    // when fully zoomed out.
    line->SetTimeLineWidth(total > 2 * client ? total / 2 : client);
    int64_t w = line->PixelOf(t);
    // Reverses the step of ZoomIn: from offset 250 and x 50, t falls from pixel 300 to 150, and
    // 250 - 150 gives 100. The result stops at 0, so near the start t may shift away from x.
    scroll_base = scroll_base >= w ? scroll_base - w : 0;
    view_offset = scroll_base;
    return true;
}

int64_t TimeLineView::Scroll(uint32_t code, int32_t client_width, int32_t track_position) {
    int64_t step = client_width / 2;
    // Pixels still hidden to the right of the page. With a total of 2400, a page of 1200 and
    // offset 900, room is 300, so a step of 600 is cut to 300.
    int64_t room = line->total_width - page_width - view_offset;
    int64_t move = 0;
    switch (code) {
        case ui::kSbLineLeft:
        case ui::kSbPageLeft:
            move = view_offset <= 0 ? 0 : -std::min(step, view_offset);
            break;
        case ui::kSbLineRight:
        case ui::kSbPageRight:
            move = room <= 0 ? 0 : std::min(step, room);
            break;
        case ui::kSbThumbPosition:
        case ui::kSbThumbTrack:
            // The thumb position is absolute, so it is turned into a relative move; that lets the
            // scroll base and the view offset shift by the same amount below.
            move = int64_t{track_position} - view_offset;
            break;
        default:
            break;
    }
    view_offset += move;
    scroll_base += move;
    return move;
}

bool TimeLineView::Resize(int32_t width) {
    if (width == 0) {
        return false;
    }
    int32_t old = line->client_width;
    // An old width of 0 gives no ratio to scale by, so the total width and the view offset both
    // become 0.
    float ratio = old == 0 ? 0.0f : float(width) / float(old);
    // Must come before SetTimeLineWidth, which computes the seconds per tick from the client
    // width.
    line->client_width = width;
    line->SetTimeLineWidth(static_cast<int64_t>(double(line->total_width) * ratio));
    auto offset = static_cast<int32_t>(static_cast<int64_t>(double(view_offset) * ratio));
    if (offset >= 0) {
        view_offset = offset;
    }
    return true;
}

std::vector<RulerTick> RulerTicks(const TimeLineState& line, int64_t view_offset, int32_t width) {
    std::vector<RulerTick> ticks;
    float u = float(width) / float(kTicksAcross);
    if (width <= 0 || width / kTicksAcross == 0) {
        return ticks;
    }
    // Starts at the last tick at or before the left edge. Positions are computed from the index
    // each time instead of being added up, so rounding does not accumulate along the ruler.
    for (auto i = static_cast<int64_t>(double(view_offset) / u);; ++i) {
        auto x = static_cast<int64_t>(double(i) * u) - view_offset;
        if (x > width) {
            break;
        }
        if (x < -20) {
            continue;
        }
        // The seconds per tick were derived from the line's client width, so times match positions
        // only when the ruler is drawn at that same width.
        int64_t t = int64_t{line.begin} + static_cast<int64_t>(double(i) * line.seconds_per_tick);
        if (t < line.begin || t > line.end) {
            break;
        }
        RulerTick tick;
        tick.index = static_cast<int32_t>(i);
        tick.x = static_cast<int32_t>(x);
        tick.time = static_cast<uint32_t>(t);
        tick.length = i % 10 == 0 ? 15 : i % 5 == 0 ? 12 : 6;
        tick.labelled = i % 10 == 0;
        // Labels are centred on their x, so the one at the very start and one within a tick of the
        // right edge are moved 22 pixels inward to keep their text from being cut off.
        tick.label_x = i == 0 ? tick.x + 22 : x > width - u ? tick.x - 22 : tick.x;
        ticks.push_back(tick);
    }
    return ticks;
}

bool PieceSpan(const TimeLineState& line, int64_t view_offset, int32_t width, uint32_t begin,
               uint32_t end, int32_t* x1, int32_t* x2) {
    // With offset 100 and width 1200, a piece at pixels 50 to 250 of the total width becomes -50
    // to 150 and is clipped to 0 to 150. When the answer is false the outputs are left untouched.
    int64_t left = line.PixelOf(begin) - view_offset;
    int64_t right = line.PixelOf(end) - view_offset;
    if (left > width || right <= 0) {
        return false;
    }
    if (left == right) {
        right = left + 1;
    }
    *x1 = static_cast<int32_t>(std::max<int64_t>(left, 0));
    *x2 = static_cast<int32_t>(std::min<int64_t>(right, width));
    return true;
}

DateParts PartsOf(uint32_t seconds) {
    VELDRA::CVDateTime value;
    FromEpochSeconds(seconds, &value);
    if (!value.IsValid()) {
        return {};
    }
    return {value.GetYear(), value.GetMonth(),  value.GetDay(),
            value.GetHour(), value.GetMinute(), value.GetSecond()};
}

NetRecordTime ToRecordTime(uint32_t seconds) {
    DateParts p = PartsOf(seconds);
    // Absent parts arrive as -1 and become 255.
    auto byte = [](int v) { return static_cast<uint8_t>(v < 0 ? 255 : v); };
    NetRecordTime time{};
    time.year = p.year < 0 ? 255 : static_cast<uint8_t>(p.year - 1900);
    time.month = byte(p.month);
    time.day = byte(p.day);
    time.zero = 0;
    // 13:45:30 packs to 0x1E2D0D. The mask keeps six bits of the second, so an absent second is
    // stored as 63 and not 255; IsValidRecordTime rejects both values.
    time.clock = uint32_t{byte(p.hour)} | uint32_t{byte(p.minute)} << 8 |
                 (uint32_t{byte(p.second)} & 0x3F) << 16;
    return time;
}

uint32_t FromRecordTime(const NetRecordTime& time) {
    return EpochSeconds(time.year + 1900, time.month, time.day, int(time.clock & 0xFF),
                        int(time.clock >> 8 & 0xFF), int(time.clock >> 16 & 0xFF));
}

bool IsValidRecordTime(const NetRecordTime& time) {
    uint32_t hour = time.clock & 0xFF;
    uint32_t minute = time.clock >> 8 & 0xFF;
    uint32_t second = time.clock >> 16 & 0xFF;
    // Only ranges are tested: the year is not looked at, and the day may run to 31 in any month.
    return time.month >= 1 && time.month <= 12 && time.day >= 1 && time.day <= 31 && hour < 24 &&
           minute < 60 && second < 60;
}
