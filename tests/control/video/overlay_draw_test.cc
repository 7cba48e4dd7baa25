// Every overlay drawn onto a 1920 x 1080 picture, as the draw callback gets
// it, and checked by pixel probes at the coordinates and in the colours the
// overlays are drawn with. The window is 960 x 540, so pens are scaled by 2.
#include <gtest/gtest.h>

#include <cstdlib>

#include "control/video/ai_rules.h"
#include "control/video/motion_grid.h"
#include "control/video/osd_items.h"
#include "control/video/overlay_area.h"
#include "platform/gdi/draw_context.h"

namespace {

namespace gdi = platform::gdi;
using platform::Point;
using platform::Rect;

constexpr uint32_t kBlack = 0x000000;
constexpr uint32_t kRed = 0xFF0000;
constexpr uint32_t kGridGrey = 0xC8C8C8;
constexpr uint32_t kGreenYellow = 0xCEFB00;
constexpr uint32_t kActiveRed = 0xFF1B1B;

class OverlayDrawTest : public ::testing::Test {
protected:
    uint32_t At(int32_t x, int32_t y) const { return surface_.PixelAt({x, y}) & 0xFFFFFF; }
    // Some pixel within one pixel of (x, y) has the colour: single-precision
    // geometry may land a pixel off exact arithmetic.
    bool Near(int32_t x, int32_t y, uint32_t rgb) const {
        for (int32_t dy = -1; dy <= 1; ++dy) {
            for (int32_t dx = -1; dx <= 1; ++dx) {
                if (At(x + dx, y + dy) == rgb) {
                    return true;
                }
            }
        }
        return false;
    }

    platform::display::Surface surface_{platform::Size{1920, 1080}};
    gdi::DrawContext dc_{surface_};
    const PictureScale scale_{1920, 1080, 2, 2};
};

TEST_F(OverlayDrawTest, AreaIsARedBoxInPicturePixels) {
    DrawArea(dc_, {10, 20, 40, 60}, scale_);  // x 192 to 768, y 216 to 648
    EXPECT_EQ(At(480, 216), kRed);
    EXPECT_EQ(At(480, 648), kRed);
    EXPECT_EQ(At(192, 400), kRed);
    EXPECT_EQ(At(768, 400), kRed);
    EXPECT_EQ(At(480, 216 - 2), kBlack);  // 3 pixels wide, centred
    EXPECT_EQ(At(480, 216 + 2), kBlack);
    EXPECT_EQ(At(480, 400), kBlack);
}

TEST_F(OverlayDrawTest, MotionGridLinesHatchAndActiveBox) {
    MotionGrid grid;
    grid.mask[0] = 1;      // hatched
    grid.mask[23] = 1;     // hatched and active
    grid.values[23] = 37;  // above (100 − 45) × 2 / 3 = 36
    grid.mask[50] = 2;     // selected, not hatched
    DrawMotionGrid(dc_, grid, scale_);
    // Cells of 87 × 60 pixels (1920 / 22 = 87.27, 1080 / 18 = 60).
    EXPECT_EQ(At(87, 500), kGridGrey);
    EXPECT_EQ(At(87 * 21, 1000), kGridGrey);
    EXPECT_EQ(At(1000, 60 * 17), kGridGrey);
    EXPECT_EQ(At(87 * 22 + 5, 500), kBlack);  // no 22nd line
    // Cell 0's middle diagonal from (0, 60) to (87, 0).
    EXPECT_TRUE(Near(43, 30, kGreenYellow));
    // Cell 23 (row 1, column 1): its border is red.
    EXPECT_EQ(At(87 + 43, 60), kActiveRed);
    EXPECT_EQ(At(87 + 43, 120), kActiveRed);
    EXPECT_EQ(At(87, 90), kActiveRed);
    // Cell 50 (row 2, column 6) is only grid.
    EXPECT_EQ(At(6 * 87 + 43, 150), kBlack);
    EXPECT_EQ(At(100, 95), kBlack);  // between cell 23's diagonals
}

TEST_F(OverlayDrawTest, LineWithSidesAndArrows) {
    AiLine line = AiLine::Reset();
    line.start_x = 25;  // (480, 540) to (1440, 540)
    line.start_y = 50;
    line.end_x = 75;
    line.end_y = 50;
    line.direction = 0;
    DrawLine(dc_, line, scale_);
    EXPECT_EQ(At(600, 540), kGreenYellow);
    EXPECT_EQ(At(1300, 540), kGreenYellow);
    // m = (960, 540), h = (480, 0): A' = (960, 60), B' = (960, 1020); a = (960, 300),
    // b = (960, 780). The arrow points at B from (960, 540).
    EXPECT_TRUE(Near(960, 700, kActiveRed));
    EXPECT_TRUE(Near(960, 775, kActiveRed));
    EXPECT_EQ(At(960, 400), kBlack);  // no arrow towards A
    // Head strokes 20 pixels long at ±60° back from the tip: to (977, 770) and (943, 770).
    EXPECT_TRUE(Near(975, 771, kActiveRed));
    EXPECT_TRUE(Near(945, 771, kActiveRed));
    EXPECT_EQ(At(985, 765), kBlack);
    // Labels: "A" at ((a + m') / 2) = (960, 420), "B" at (960, 660), in the line colour.
    int a_ink = 0;
    int b_ink = 0;
    for (int32_t y = 420; y < 445; ++y) {
        for (int32_t x = 960; x < 980; ++x) {
            a_ink += At(x, y) == kGreenYellow;
            b_ink += At(x, y + 240) == kGreenYellow;
        }
    }
    EXPECT_GT(a_ink, 20);
    EXPECT_GT(b_ink, 20);

    surface_.Fill({0, 0, 1920, 1080}, 0);
    line.direction = 2;
    DrawLine(dc_, line, scale_);
    EXPECT_TRUE(Near(960, 400, kActiveRed));  // both arrows
    EXPECT_TRUE(Near(960, 700, kActiveRed));

    surface_.Fill({0, 0, 1920, 1080}, 0);
    line.end_x = -1;  // incomplete: nothing
    DrawLine(dc_, line, scale_);
    EXPECT_EQ(At(600, 540), kBlack);
}

TEST_F(OverlayDrawTest, PolygonClosedAndWhileEditing) {
    AiPolygon p = AiPolygon::Reset();
    p.points[0] = {10, 10};  // (192, 108)
    p.points[1] = {50, 10};  // (960, 108)
    p.points[2] = {50, 50};  // (960, 540)
    p.editing = 0;
    p.count = kPolygonClosed;
    DrawPolygon(dc_, p, {0, 0}, scale_);
    EXPECT_EQ(At(576, 108), kGreenYellow);
    EXPECT_EQ(At(960, 324), kGreenYellow);
    EXPECT_TRUE(Near(576, 324, kGreenYellow));  // the closing edge's middle
    EXPECT_EQ(At(576, 200), kBlack);

    surface_.Fill({0, 0, 1920, 1080}, 0);
    p.editing = 1;  // editing: on to the mouse at (10, 50), then back to the first point
    DrawPolygon(dc_, p, {10, 50}, scale_);
    EXPECT_EQ(At(576, 540), kGreenYellow);
    EXPECT_EQ(At(192, 324), kGreenYellow);
    EXPECT_FALSE(Near(576, 324, kGreenYellow));
}

TEST_F(OverlayDrawTest, OsdItemsAreBlendedBoxesWithTheirNames) {
    surface_.Fill({0, 0, 1920, 1080}, 0xFFFFFF);
    std::vector<uint8_t> config(kOsdConfigSize, 0);
    config[0] = 1;  // date-time at 10, 10
    config[8] = 10;
    config[10] = 10;
    config[128] = 1;  // alarm at 50, 80
    config[136] = 50;
    config[138] = 80;
    DrawOsdItems(dc_, OsdItemsOfConfig(config), scale_);
    // 80 % of the item colour over the white picture.
    auto blend = [](int c) { return (c * 204 + 255 * 51 + 127) / 255; };
    uint32_t date = At(192 + 3, 108 + 3);
    EXPECT_NEAR(int(date >> 16), blend(173), 2);
    EXPECT_NEAR(int((date >> 8) & 0xFF), blend(216), 2);
    EXPECT_NEAR(int(date & 0xFF), blend(230), 2);
    uint32_t alarm = At(960 + 3, 864 + 3);
    EXPECT_NEAR(int(alarm >> 16), blend(255), 2);
    EXPECT_NEAR(int(alarm & 0xFF), blend(193), 2);
    // The name is black text inside the box (75 pixels high), the box as wide as the name.
    int dark = 0;
    for (int32_t y = 108; y < 108 + 75; ++y) {
        for (int32_t x = 192; x < 192 + 150; ++x) {
            dark += At(x, y) == kBlack;
        }
    }
    EXPECT_GT(dark, 50);
    EXPECT_EQ(At(192 + 300, 108 + 30), 0xFFFFFFu);
}

}  // namespace
