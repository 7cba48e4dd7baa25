// The time line's arithmetic: pixels and times, zoom limits, the time under
// the mouse kept by the wheel, scrolling at the ends, resizing, the ruler's
// ticks and labels, the record bar's pieces and record times.
#include <gtest/gtest.h>

#include "control/base/epoch_time.h"
#include "control/panels/time_line.h"
#include "platform/ui/constants.h"

namespace {

namespace ui = platform::ui;

constexpr uint32_t kDay = 86400;
const uint32_t kMidnight = EpochSeconds(2026, 1, 5, 0, 0, 0);

// A one-day span fully zoomed out on a page `width` pixels wide.
TimeLineState Day(int32_t width) {
    TimeLineState line;
    line.begin = kMidnight;
    line.end = kMidnight + kDay;
    line.client_width = width;
    line.SetTimeLineWidth(width);
    return line;
}

TEST(TimeLineTest, PixelsAndTimesBothWays) {
    TimeLineState line = Day(720);
    struct Case {
        uint32_t t;
        int64_t pixel;
    } cases[] = {{kMidnight, 0},          {kMidnight + 120, 1}, {kMidnight + 43200, 360},
                 {kMidnight + kDay, 720}, {kMidnight + 119, 0}, {kMidnight - 120, -1}};
    for (const Case& c : cases) {
        EXPECT_EQ(line.PixelOf(c.t), c.pixel) << c.t - kMidnight;
    }
    EXPECT_EQ(line.TimeOf(360), kMidnight + 43200);
    EXPECT_EQ(line.TimeOf(1), kMidnight + 120);
    EXPECT_EQ(line.TimeOf(-1), kMidnight - 120);
    // Without width or span: 0 and the begin, never a division by zero.
    TimeLineState empty;
    empty.begin = 500;
    empty.end = 900;
    EXPECT_EQ(empty.PixelOf(700), 0);
    EXPECT_EQ(empty.TimeOf(5000), 500u);
    empty.total_width = 100;
    empty.end = 500;
    EXPECT_EQ(empty.PixelOf(700), 0);
}

TEST(TimeLineTest, SpansOfManyYearsZoomedInDoNotOverflow) {
    TimeLineState line;
    line.begin = 0;
    line.end = UINT32_MAX;
    line.client_width = 1200;
    line.SetTimeLineWidth(int64_t{1} << 40);  // far beyond 2^63 / 2^32
    EXPECT_EQ(line.PixelOf(UINT32_MAX), int64_t{1} << 40);
    EXPECT_NEAR(double(line.PixelOf(UINT32_MAX / 2)), double(int64_t{1} << 39), 1024.0);
    EXPECT_NEAR(double(line.TimeOf(int64_t{1} << 39)), double(UINT32_MAX / 2), 1.0);
}

TEST(TimeLineTest, OneDayOn720PixelsIsSixPixelsAndTwelveMinutesATick) {
    TimeLineState line = Day(720);
    EXPECT_FLOAT_EQ(line.seconds_per_tick, 720.0f);
    std::vector<RulerTick> ticks = RulerTicks(line, 0, 720);
    ASSERT_EQ(ticks.size(), 121u);  // 0 to 120
    for (size_t i = 0; i < ticks.size(); ++i) {
        EXPECT_EQ(ticks[i].x, int32_t(i) * 6);
        EXPECT_EQ(ticks[i].time, kMidnight + i * 720);
        EXPECT_EQ(ticks[i].labelled, i % 10 == 0);
        EXPECT_EQ(ticks[i].length, i % 10 == 0 ? 15 : i % 5 == 0 ? 12 : 6);
    }
    // Tick 0's labels 22 pixels right of it, those of the last major tick
    // (less than a tick from the right edge) 22 pixels left, the rest on it.
    EXPECT_EQ(ticks[0].label_x, 22);
    EXPECT_EQ(ticks[10].label_x, 60);
    EXPECT_EQ(ticks[120].label_x, 720 - 22);
    // A page narrower than 120 pixels has no ruler.
    EXPECT_TRUE(RulerTicks(line, 0, 119).empty());
}

TEST(TimeLineTest, RulerStartsAtTheViewOffsetAndStopsAtTheSpansEnd) {
    TimeLineView view{};
    TimeLineState line = Day(720);
    view.line = &line;
    view.Reset(720);
    ASSERT_TRUE(view.ZoomIn(0));  // 1440 pixels: 360 s a tick
    std::vector<RulerTick> ticks = RulerTicks(line, 740, 720);
    ASSERT_FALSE(ticks.empty());
    EXPECT_EQ(ticks.front().index, 123);  // 740 / 6
    EXPECT_EQ(ticks.front().x, 123 * 6 - 740);
    EXPECT_EQ(ticks.front().time, kMidnight + 123 * 360);
    EXPECT_EQ(ticks.back().index, 240);  // the span's end, though x 740 - 740 + 700 fits
    EXPECT_EQ(ticks.back().time, kMidnight + kDay);
    EXPECT_EQ(RulerTicks(line, 700, 720).back().index, 236);  // the right edge first
}

TEST(TimeLineTest, ZoomInStopsAtTheFinestTickAndOutAtTheWholeSpan) {
    TimeLineState line = Day(720);
    TimeLineView view{&line};
    view.Reset(720);
    int zooms = 0;
    while (view.ZoomIn(0)) {
        ++zooms;
        ASSERT_LT(zooms, 64);
    }
    // 720 s a tick halves each time: 720 / 2^9 = 1.41 is the first at or below 1.8.
    EXPECT_EQ(zooms, 9);
    EXPECT_LE(line.seconds_per_tick, kFinestSecondsPerTick);
    EXPECT_GT(line.seconds_per_tick * 2, kFinestSecondsPerTick);
    EXPECT_EQ(line.total_width, 720 << 9);
    for (int i = 0; i < 20; ++i) {
        view.ZoomOut(0);
    }
    EXPECT_EQ(line.total_width, 720);
    EXPECT_FLOAT_EQ(line.seconds_per_tick, 720.0f);
    EXPECT_EQ(view.view_offset, 0);
}

TEST(TimeLineTest, TheWheelKeepsTheTimeUnderTheMouse) {
    TimeLineState line = Day(720);
    TimeLineView view{&line};
    view.Reset(720);
    // Away from exact boundaries: positions where the time under the mouse is
    // not a multiple of the pixel's length.
    for (int32_t x : {7, 101, 355, 713}) {
        view.Reset(720);
        // The time stays within the seconds of one pixel of the coarser view.
        for (int k = 0; k < 5; ++k) {
            uint32_t before = view.TimeAt(x);
            auto pixel = uint32_t(line.seconds_per_tick * kTicksAcross / 720) + 1;
            ASSERT_TRUE(view.ZoomIn(x));
            EXPECT_EQ(view.scroll_base, view.view_offset);
            uint32_t after = view.TimeAt(x);
            EXPECT_LE(std::max(before, after) - std::min(before, after), pixel)
                << "x " << x << " zoom " << k;
        }
        for (int k = 0; k < 3; ++k) {
            uint32_t before = view.TimeAt(x);
            view.ZoomOut(x);
            auto pixel = uint32_t(line.seconds_per_tick * kTicksAcross / 720) + 1;
            uint32_t after = view.TimeAt(x);
            EXPECT_LE(std::max(before, after) - std::min(before, after), pixel);
        }
    }
}

TEST(TimeLineTest, ZoomingOutNearTheStartStopsAtOffsetZero) {
    TimeLineState line = Day(720);
    TimeLineView view{&line};
    view.Reset(720);
    view.ZoomIn(0);
    view.ZoomIn(0);
    EXPECT_EQ(view.view_offset, 0);
    view.ZoomOut(700);  // the time under 700 lies right of the offset the zoom would need
    EXPECT_EQ(view.view_offset, 0);
    EXPECT_EQ(view.scroll_base, 0);
}

TEST(TimeLineTest, ScrollingMovesHalfAPageAndStopsAtBothEnds) {
    TimeLineState line = Day(720);
    TimeLineView view{&line};
    view.Reset(720);
    view.ZoomIn(0);  // total 1440
    view.page_width = 720;
    struct Step {
        uint32_t code;
        int32_t track;
        int64_t move;
        int64_t offset;
    } steps[] = {
        {ui::kSbLineLeft, 0, 0, 0},       // at the start already
        {ui::kSbLineRight, 0, 360, 360},  // half the page
        {ui::kSbPageRight, 0, 360, 720},  // reaches total - page
        {ui::kSbLineRight, 0, 0, 720},    // at the end
        {ui::kSbPageLeft, 0, -360, 360},
        {ui::kSbThumbTrack, 100, -260, 100},  // to the thumb
        {ui::kSbLineLeft, 0, -100, 0},        // less than half a page left
        {ui::kSbThumbPosition, 500, 500, 500},
        {ui::kSbEndScroll, 0, 0, 500},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(view.Scroll(s.code, 720, s.track), s.move) << s.code;
        EXPECT_EQ(view.view_offset, s.offset);
        EXPECT_EQ(view.scroll_base, s.offset);
    }
}

TEST(TimeLineTest, ResizingScalesTheWidthAndTheOffset) {
    TimeLineState line = Day(720);
    TimeLineView view{&line};
    view.Reset(720);
    view.ZoomIn(0);
    view.Scroll(ui::kSbThumbTrack, 720, 400);
    view.page_width = 720;
    ASSERT_TRUE(view.Resize(360));
    EXPECT_EQ(line.client_width, 360);
    EXPECT_EQ(line.total_width, 720);
    EXPECT_EQ(view.view_offset, 200);
    EXPECT_EQ(view.scroll_base, 400);  // kept: the next zoom or scroll starts there
    EXPECT_FLOAT_EQ(line.seconds_per_tick, 360.0f);
    EXPECT_FALSE(view.Resize(0));
    EXPECT_EQ(line.client_width, 360);
    // The first size, from 0: no ratio, the width waits for a reset.
    TimeLineState fresh;
    fresh.begin = 0;
    fresh.end = kDay;
    TimeLineView first{&fresh};
    ASSERT_TRUE(first.Resize(720));
    EXPECT_EQ(fresh.total_width, 0);
    EXPECT_EQ(fresh.client_width, 720);
}

TEST(TimeLineTest, RecordBarPiecesAreClippedAndAtLeastOnePixelWide) {
    TimeLineState line = Day(720);
    struct Case {
        uint32_t begin;
        uint32_t end;
        int64_t offset;
        bool shown;
        int32_t x1;
        int32_t x2;
    } cases[] = {
        {kMidnight + 1200, kMidnight + 2400, 0, true, 10, 20},
        {kMidnight + 1200, kMidnight + 1210, 0, true, 10, 11},  // one pixel
        {kMidnight + 1200, kMidnight + 2400, 15, true, 0, 5},   // starts left of the bar
        {kMidnight + 1200, kMidnight + 2400, 20, false, 0, 0},  // ends at 0
        {kMidnight + 80000, kMidnight + kDay, 0, true, 666, 720},
        {kMidnight + 80000, kMidnight + kDay, -100, false, 0, 0},  // right of the bar
    };
    for (const Case& c : cases) {
        int32_t x1 = 0;
        int32_t x2 = 0;
        EXPECT_EQ(PieceSpan(line, c.offset, 700, c.begin, c.end, &x1, &x2), c.shown);
        if (c.shown) {
            EXPECT_EQ(x1, c.x1);
            EXPECT_EQ(x2, std::min(c.x2, 700));
        }
    }
}

TEST(TimeLineTest, RecordTimesRoundTrip) {
    uint32_t t = EpochSeconds(2025, 3, 4, 5, 6, 7);
    NetRecordTime r = ToRecordTime(t);
    EXPECT_EQ(r.year, 125);
    EXPECT_EQ(r.month, 3);
    EXPECT_EQ(r.day, 4);
    EXPECT_EQ(r.zero, 0);
    EXPECT_EQ(r.clock, 5u | 6u << 8 | 7u << 16);
    EXPECT_EQ(FromRecordTime(r), t);
    DateParts d = PartsOf(t);
    EXPECT_EQ(d.year, 2025);
    EXPECT_EQ(d.second, 7);
}

}  // namespace
