/*
 * Draws through a DrawContext and checks the pixels that come out on a surface. The fixture gives
 * each test a fresh 64 × 48 surface that starts at 0, so whatever differs from 0 counts as ink,
 * and InkBounds turns that into a rectangle. Rectangles leave out their right and bottom edges,
 * and the expected numbers depend on it. Pens, brushes, clips and bitmaps are selected before
 * drawing, since the drawing calls use the state the context holds at that moment.
 */
#include <gtest/gtest.h>

#include "platform/gdi/draw_context.h"
#include "tests/platform/gdi_test_util.h"

namespace platform::gdi {
namespace {

// Pixels read back with red in the high byte, as 0xRRGGBB; colours handed to the context go
// through Rgb() instead.
constexpr uint32_t kRed = 0xFF0000;
constexpr uint32_t kWhite = 0xFFFFFF;

class DrawTest : public ::testing::Test {
protected:
    uint32_t At(int32_t x, int32_t y) const { return surface_.PixelAt({x, y}); }

    display::Surface surface_{Size{64, 48}};
};

TEST_F(DrawTest, ThinLineLeavesOutItsLastPixel) {
    DrawContext dc(surface_);
    dc.SelectPen({PenStyle::kSolid, 1, Rgb(255, 0, 0)});
    dc.MoveTo({2, 5});
    dc.LineTo({10, 5});
    EXPECT_EQ(dc.position(), (Point{10, 5}));
    // Pixels 2 to 9 are inked; 10 is the end point and stays clear until the next line starts
    // there.
    EXPECT_EQ(InkBounds(surface_, 0), (Rect{2, 5, 10, 6}));
    dc.LineTo({10, 9});  // continues from the position
    EXPECT_EQ(At(10, 5), kRed);
    EXPECT_EQ(At(10, 8), kRed);
    EXPECT_EQ(At(10, 9), 0u);
}

// Wide pens are centred on the line and have round ends: the crosshair and
// the overlay boxes rely on that look.
TEST_F(DrawTest, WidePenIsCentredWithRoundEnds) {
    DrawContext dc(surface_);
    dc.SelectPen({PenStyle::kSolid, 8, Rgb(255, 0, 0)});
    dc.MoveTo({20, 20});
    dc.LineTo({40, 20});
    Rect ink = InkBounds(surface_, 0);
    EXPECT_EQ(ink.top, 16);
    EXPECT_EQ(ink.bottom, 24);
    EXPECT_EQ(ink.left, 16);  // the round end reaches half the width beyond
    EXPECT_EQ(ink.right, 44);
    EXPECT_EQ(At(16, 20), kRed);
    EXPECT_EQ(At(16, 16), 0u);  // a corner outside the round end

    display::Surface odd(Size{20, 20});
    DrawContext odd_dc(odd);
    odd_dc.SelectPen({PenStyle::kSolid, 3, Rgb(0, 0, 255)});
    odd_dc.MoveTo({5, 10});
    odd_dc.LineTo({15, 10});
    Rect odd_ink = InkBounds(odd, 0);
    EXPECT_EQ(odd_ink.top, 9);  // rows 9, 10, 11
    EXPECT_EQ(odd_ink.bottom, 12);
}

TEST_F(DrawTest, NullAndDottedPens) {
    DrawContext dc(surface_);
    dc.SelectPen({PenStyle::kNull, 5, Rgb(255, 0, 0)});
    dc.MoveTo({0, 0});
    dc.LineTo({30, 30});
    EXPECT_EQ(InkBounds(surface_, 0), Rect{});
    dc.SelectPen({PenStyle::kDot, 1, Rgb(255, 255, 255)});
    dc.MoveTo({0, 10});
    dc.LineTo({10, 10});
    // Every second pixel from the start is set: 0, 2, 4, 6 and 8. The gaps stay 0.
    EXPECT_EQ(CountPixels(surface_, kWhite), 5);
    EXPECT_EQ(At(0, 10), kWhite);
    EXPECT_EQ(At(1, 10), 0u);
}

TEST_F(DrawTest, RectangleFillsWithTheBrushAndFramesWithThePen) {
    DrawContext dc(surface_);
    dc.SelectPen({PenStyle::kSolid, 1, Rgb(255, 0, 0)});
    dc.SelectBrush(Brush::Solid(Rgb(0, 255, 0)));
    dc.Rectangle({10, 10, 20, 16});
    EXPECT_EQ(InkBounds(surface_, 0), (Rect{10, 10, 20, 16}));
    EXPECT_EQ(At(10, 10), kRed);
    EXPECT_EQ(At(19, 15), kRed);
    EXPECT_EQ(At(11, 11), 0x00FF00u);
    EXPECT_EQ(At(18, 14), 0x00FF00u);

    dc.SelectPen({PenStyle::kNull, 1, 0});
    dc.SelectBrush(Brush::Solid(Rgb(0, 0, 255)));
    dc.Rectangle({30, 30, 40, 40});
    // The top left is still the first rectangle's; the second one fills 30 to 38 both ways, hence
    // 39.
    EXPECT_EQ(InkBounds(surface_, 0), (Rect{10, 10, 39, 39}));  // one pixel less without a pen
}

TEST_F(DrawTest, Draw3dRectIsAOnePixelFrameInside) {
    DrawContext dc(surface_);
    dc.Draw3dRect({10, 10, 20, 18}, Rgb(255, 0, 0), Rgb(0, 0, 255));
    EXPECT_EQ(InkBounds(surface_, 0), (Rect{10, 10, 20, 18}));
    EXPECT_EQ(At(10, 10), kRed);
    // The first colour has the top and left edges but yields the corners shared with the second:
    // the top runs from 10 to 18, the left side from 10 to 16.
    EXPECT_EQ(At(18, 10), kRed);
    EXPECT_EQ(At(10, 16), kRed);
    EXPECT_EQ(At(19, 10), 0x0000FFu);
    EXPECT_EQ(At(19, 17), 0x0000FFu);
    EXPECT_EQ(At(10, 17), 0x0000FFu);
    EXPECT_EQ(At(11, 11), 0u);
}

// The overlay item boxes are blended with alpha 204 of 255.
TEST_F(DrawTest, BlendSolidRectMixesWithWhatIsThere) {
    DrawContext dc(surface_);
    dc.FillSolidRect({0, 0, 64, 48}, Rgb(100, 100, 100));
    dc.BlendSolidRect({4, 4, 8, 8}, Rgb(255, 0, 0), 204);
    uint32_t p = At(5, 5);
    EXPECT_NEAR(int(p >> 16), 224, 1);  // 255 × 0.8 + 100 × 0.2
    // The red on top has no green, so only the background's share is left: 100 × 0.2 = 20.
    EXPECT_NEAR(int((p >> 8) & 0xFF), 20, 1);
    EXPECT_EQ(At(8, 8), 0x646464u);
}

TEST_F(DrawTest, PatternBrushTilesFromTheBrushOrigin) {
    auto tile = Bitmap::Create({2, 1});
    tile->surface().Fill({0, 0, 1, 1}, kRed);
    tile->surface().Fill({1, 0, 2, 1}, kWhite);
    DrawContext dc(surface_);
    // The 2 × 1 tile repeats both ways, so row 1 looks like row 0 and even columns are red.
    dc.FillRect({0, 0, 8, 2}, Brush::Pattern(tile));
    EXPECT_EQ(At(0, 0), kRed);
    EXPECT_EQ(At(1, 1), kWhite);
    EXPECT_EQ(At(6, 1), kRed);
    // With the origin at 1 the tile column is (x - 1) mod 2; x = 0 gives -1, which must wrap to
    // column 1, white.
    dc.SetBrushOrigin({1, 0});
    dc.FillRect({0, 4, 8, 5}, Brush::Pattern(tile));
    EXPECT_EQ(At(0, 4), kWhite);
    EXPECT_EQ(At(1, 4), kRed);
}

// A child window's context: its (0, 0) is elsewhere in the frame, and it may
// only draw where the window is visible.
TEST_F(DrawTest, OriginAndClipOfTheContext) {
    Region clip(Rect{10, 10, 30, 30});
    clip.Subtract(Rect{20, 20, 30, 30});
    DrawContext dc(surface_, {10, 10}, &clip);
    // The region is in surface coordinates, the box in the context's: 10 to 30 less the origin 10.
    // The box bounds the L-shaped region and so ignores the missing quarter.
    EXPECT_EQ(dc.ClipBox(), (Rect{0, 0, 20, 20}));
    dc.FillSolidRect({-5, -5, 40, 40}, Rgb(255, 255, 255));
    EXPECT_EQ(InkBounds(surface_, 0), (Rect{10, 10, 30, 30}));
    EXPECT_EQ(At(25, 25), 0u);
    EXPECT_EQ(At(25, 15), kWhite);
}

TEST_F(DrawTest, ClipChangesAreUndoneByRestore) {
    DrawContext dc(surface_);
    int depth = dc.Save();
    EXPECT_EQ(depth, 1);
    dc.SelectPen({PenStyle::kSolid, 3, Rgb(1, 2, 3)});
    dc.ExcludeClipRect({0, 0, 32, 48});
    dc.FillSolidRect({0, 0, 64, 48}, Rgb(255, 0, 0));
    EXPECT_EQ(At(31, 0), 0u);
    EXPECT_EQ(At(32, 0), kRed);
    dc.IntersectClipRect({40, 0, 50, 48});
    EXPECT_EQ(dc.ClipBox(), (Rect{40, 0, 50, 48}));
    // A second level on top of the first. Restore(-1) undoes just the latest Save, while
    // Restore(1) goes back to the state that the first one kept.
    dc.Save();
    EXPECT_TRUE(dc.Restore(-1));
    EXPECT_EQ(dc.ClipBox(), (Rect{40, 0, 50, 48}));
    EXPECT_TRUE(dc.Restore(1));
    EXPECT_EQ(dc.ClipBox(), (Rect{0, 0, 64, 48}));
    // SelectPen hands back the pen it replaces, here the one from before the first Save and not
    // the 3 wide one.
    EXPECT_EQ(dc.SelectPen({}).width, 1);  // the pen came back too
    EXPECT_FALSE(dc.Restore(1));
    dc.FillSolidRect({0, 0, 1, 1}, Rgb(255, 0, 0));
    EXPECT_EQ(At(0, 0), kRed);
}

TEST_F(DrawTest, BlitsBetweenContexts) {
    DrawContext memory;
    EXPECT_FALSE(memory.HasSurface());
    memory.FillSolidRect({0, 0, 4, 4}, Rgb(255, 0, 0));  // nothing to draw on
    auto bitmap = Bitmap::Create({4, 4});
    memory.SelectBitmap(bitmap);
    memory.FillSolidRect({0, 0, 4, 4}, Rgb(255, 0, 0));
    memory.FillSolidRect({2, 2, 4, 4}, Rgb(0, 0, 255));

    DrawContext dc(surface_);
    EXPECT_TRUE(dc.BitBlt({10, 10, 14, 14}, memory, {0, 0}));
    EXPECT_EQ(At(10, 10), kRed);
    EXPECT_EQ(At(13, 13), 0x0000FFu);
    EXPECT_EQ(At(14, 14), 0u);

    EXPECT_TRUE(dc.StretchBlt({20, 20, 28, 28}, memory, {0, 0, 4, 4}));
    // A source pixel becomes 2 × 2: column 23 comes from (23 - 20) / 2 = 1, column 24 from 2.
    EXPECT_EQ(At(23, 23), kRed);
    EXPECT_EQ(At(24, 24), 0x0000FFu);
    EXPECT_EQ(At(27, 27), 0x0000FFu);

    dc.FillSolidRect({40, 0, 44, 4}, Rgb(0, 0, 0));
    EXPECT_TRUE(dc.AlphaBlend({40, 0, 44, 4}, memory, {0, 0, 4, 4}, 204));
    EXPECT_NEAR(int(At(40, 0) >> 16), 204, 1);

    // Within one surface, overlapping parts copy as if from a snapshot.
    dc.BitBlt({12, 10, 16, 14}, dc, {10, 10});
    EXPECT_EQ(At(12, 10), kRed);
    EXPECT_EQ(At(13, 12), kRed);
    // Takes the old pixel (12, 12), blue. A plain left-to-right copy would have overwritten that
    // one with red from (10, 12) first.
    EXPECT_EQ(At(14, 12), 0x0000FFu);
    EXPECT_EQ(At(15, 13), 0x0000FFu);

    DrawContext empty;
    EXPECT_FALSE(dc.BitBlt({0, 0, 4, 4}, empty, {0, 0}));
}

TEST_F(DrawTest, SmoothedStretchTakesNothingFromBesideTheSourceRectangle) {
    // Two cells side by side and one below, as in a skin bitmap.
    auto bitmap = Bitmap::Create({8, 8});
    DrawContext memory;
    memory.SelectBitmap(bitmap);
    memory.FillSolidRect({0, 0, 8, 8}, Rgb(255, 255, 255));
    memory.FillSolidRect({0, 0, 4, 4}, Rgb(52, 54, 60));
    DrawContext dc(surface_);
    dc.SetStretchMode(StretchMode::kHalftone);
    // Smoothing blends neighbouring source pixels. Near the bottom of the tall target it would
    // reach for row 4 of the bitmap, which is white, so sampling has to stay inside the source
    // rectangle.
    EXPECT_TRUE(dc.StretchBlt({0, 0, 4, 40}, memory, {0, 0, 4, 4}));
    for (int32_t y = 0; y < 40; ++y) {
        for (int32_t x = 0; x < 4; ++x) {
            // Exact, not near: 0x34363C is 52, 54, 60, and a trace of white would raise it.
            ASSERT_EQ(At(x, y), 0x34363Cu) << x << "," << y;
        }
    }
}

}  // namespace
}  // namespace platform::gdi
