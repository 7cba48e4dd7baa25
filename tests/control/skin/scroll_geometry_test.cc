// Geometry of the skinned bars as tables: thumb size and place (the list of
// 100 items among the rows), hit testing, and the position of a dragged thumb,
// including the cases where the system's multiply-divide has no divisor.
#include <gtest/gtest.h>

#include "control/skin/skin_scroll_geometry.h"
#include "platform/ui/constants.h"

namespace {

namespace ui = platform::ui;
using platform::Point;
using platform::Rect;

ui::ScrollInfo Info(int32_t min, int32_t max, uint32_t page, int32_t pos) {
    ui::ScrollInfo s;
    s.min = min;
    s.max = max;
    s.page = page;
    s.pos = pos;
    return s;
}

TEST(ScrollGeometryTest, ThumbSizeAndOffset) {
    struct Case {
        int32_t length;  // of the bar
        ui::ScrollInfo info;
        bool has_thumb;
        int32_t size;
        int32_t offset;  // from the first arrow's end
    };
    const Case cases[] = {
        // A list of 100 items, page 10, 200 pixels: track 168, thumb 17.
        {200, Info(0, 99, 10, 0), true, 17, 0},
        {200, Info(0, 99, 10, 90), true, 17, 151},   // at the end of the track
        {200, Info(0, 99, 10, 45), true, 17, 76},    // MulDiv (45, 151, 90) = 75.5 rounds up
        {200, Info(0, 999, 10, 0), true, 10, 0},     // 1.68 pixels: at least 10
        {200, Info(0, 99, 0, 50), false, 0, 0},      // no page: no thumb
        {200, Info(5, 5, 10, 5), false, 0, 0},       // no range: no thumb
        {200, Info(0, 99, 100, 0), true, 168, 0},    // a page of the whole range
        {200, Info(0, 99, 150, 0), true, 252, 0},    // page beyond the range: divisor < 0
        {200, Info(0, 99, 10, 500), true, 17, 151},  // a position past the end stays in the track
        {200, Info(10, 109, 10, 10), true, 17, 0},   // min counts from the start
        {40, Info(0, 99, 10, 90), true, 10, 0},      // track of 8: shorter than the thumb
        {200, Info(INT32_MIN, INT32_MAX, 10, 0), true, 10,
         79},  // half way  // a range beyond 32 bits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.length << " " << c.info.min << ".." << c.info.max
                                        << " page " << c.info.page << " pos " << c.info.pos);
        for (bool vertical : {true, false}) {
            Rect bar =
                vertical ? Rect{100, 50, 116, 50 + c.length} : Rect{50, 100, 50 + c.length, 116};
            BarLayout l = LayOutBar(bar, vertical, c.info);
            EXPECT_EQ(l.first_end, 66);
            EXPECT_EQ(l.second_start, 50 + c.length - 16);
            EXPECT_EQ(l.has_thumb, c.has_thumb);
            if (c.has_thumb) {
                EXPECT_EQ(l.thumb_size, c.size);
                EXPECT_EQ(l.thumb_start - l.first_end, c.offset);
            }
        }
    }
}

TEST(ScrollGeometryTest, HitTestAlongTheBar) {
    Rect bar{100, 50, 116, 250};
    BarLayout l = LayOutBar(bar, true, Info(0, 99, 10, 45));  // thumb 142 to 159
    ASSERT_EQ(l.thumb_start, 142);
    struct Case {
        Point p;
        uint32_t part;
    };
    const Case cases[] = {
        {{108, 50}, kPartFirstArrow},   {{108, 65}, kPartFirstArrow},
        {{108, 66}, kPartTrackBefore},  {{108, 141}, kPartTrackBefore},
        {{108, 142}, kPartThumb},       {{108, 159}, kPartThumb},  // end inclusive
        {{108, 160}, kPartTrackAfter},  {{108, 233}, kPartTrackAfter},
        {{108, 234}, kPartSecondArrow}, {{108, 249}, kPartSecondArrow},
        {{108, 250}, kPartNone},        {{99, 100}, kPartNone},
        {{116, 100}, kPartNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.p.x << "," << c.p.y);
        EXPECT_EQ(HitTestBar(bar, true, l, false, c.p), c.part);
        EXPECT_EQ(HitTestBar(bar, true, l, true, c.p), kPartNone);  // disabled
    }
}

TEST(ScrollGeometryTest, FrameFollowsStylesAndLayout) {
    Rect client{10, 20, 110, 220};
    uint32_t both = ui::kWsHScroll | ui::kWsVScroll;
    ScrollBarFrame f = FrameOfBars(client, both, false);
    EXPECT_EQ(f.horizontal, (Rect{10, 220, 110, 236}));
    EXPECT_EQ(f.vertical, (Rect{110, 20, 126, 220}));
    EXPECT_EQ(f.size_box, (Rect{110, 220, 126, 236}));
    f = FrameOfBars(client, both, true);
    EXPECT_EQ(f.vertical, (Rect{-6, 20, 10, 220}));
    EXPECT_EQ(f.size_box, (Rect{-6, 220, 10, 236}));
    f = FrameOfBars(client, ui::kWsVScroll, false);
    EXPECT_TRUE(f.horizontal.IsEmpty());
    EXPECT_TRUE(f.size_box.IsEmpty());
}

TEST(ScrollGeometryTest, DragPositionNeverLeavesTheRange) {
    Rect bar{100, 50, 116, 250};  // track 66..234, 168 long
    struct Case {
        ui::ScrollInfo info;
        int32_t pointer;
        int32_t offset;
        int32_t position;
    };
    const Case cases[] = {
        {Info(0, 99, 10, 0), 66, 0, 0},
        {Info(0, 99, 10, 0), 66 + 151, 0, 90},
        {Info(0, 99, 10, 0), 400, 0, 90},  // beyond the end
        {Info(0, 99, 10, 0), 10, 0, 0},    // before the start
        {Info(0, 99, 10, 0), 100, 8, 15},  // 26 × 90 / 151 = 15.497
        {Info(20, 119, 10, 0), 66 + 151, 0, 110},
        // The thumb fills the track: no divisor, the drag stays at min
        // instead of the system's -1.
        {Info(0, 99, 100, 0), 150, 0, 0},
        {Info(0, 99, 200, 0), 150, 0, 0},
        {Info(7, 7, 1, 7), 150, 0, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.info.min << ".." << c.info.max << " page "
                                        << c.info.page << " at " << c.pointer);
        BarLayout l = LayOutBar(bar, true, c.info);
        l.has_thumb = true;
        EXPECT_EQ(DragPosition(l, c.info, c.pointer, c.offset), c.position);
    }
}

}  // namespace
