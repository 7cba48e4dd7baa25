/*
 * Pins down the pixel rules that drawing rests on, from regions through surfaces to StretchCopy.
 * Region tests combine rectangles and check the bounds and membership that result. Surface tests
 * cover refused sizes, the byte order in memory, clipped fills, row strides and PNG output read
 * back by another program. StretchCopy tests put both together, scaling a tiny picture into a
 * larger surface, with and without a clip region. Expected values sit next to edges, where an
 * error of one pixel would show.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/display/blit.h"
#include "platform/display/region.h"
#include "platform/display/surface.h"
#include "tests/platform/display_test_util.h"

namespace platform::display {
namespace {

TEST(RegionTest, CombinesRectangles) {
    Region region(Rect{0, 0, 10, 10});
    region.Union(Rect{20, 0, 30, 10});
    // Bounds spans the gap between the two rectangles, while Contains still answers no inside it.
    EXPECT_EQ(region.Bounds(), (Rect{0, 0, 30, 10}));
    EXPECT_TRUE(region.Contains({5, 5}));
    EXPECT_FALSE(region.Contains({15, 5}));
    EXPECT_FALSE(region.Contains({10, 5}));  // right edge is outside

    region.Subtract(Rect{0, 0, 5, 10});
    EXPECT_FALSE(region.Contains({4, 5}));
    EXPECT_TRUE(region.Contains({5, 5}));

    region.Intersect(Rect{0, 0, 25, 5});
    // The subtraction left columns 5 to 9 and 20 to 29. Cutting at column 25 and row 5 leaves 5 to
    // 9 and 20 to 24, hence bounds from 5 to 25.
    EXPECT_EQ(region.Bounds(), (Rect{5, 0, 25, 5}));
    region.Offset(100, 50);
    EXPECT_EQ(region.Bounds(), (Rect{105, 50, 125, 55}));
    region.Clear();
    EXPECT_TRUE(region.IsEmpty());
    EXPECT_EQ(region.Bounds(), Rect{});
}

// Shaped buttons cut their transparent pixels out of the client rectangle one
// by one with exclusive-or; cutting the same pixel twice puts it back.
TEST(RegionTest, XorRemovesAndRestoresPixels) {
    Region region(Rect{0, 0, 4, 4});
    region.Xor(Rect{1, 1, 2, 2});
    EXPECT_FALSE(region.Contains({1, 1}));
    EXPECT_TRUE(region.Contains({2, 1}));
    region.Xor(Rect{4, 4, 5, 5});  // a pixel outside is added
    EXPECT_TRUE(region.Contains({4, 4}));
    region.Xor(Rect{1, 1, 2, 2});
    region.Xor(Rect{4, 4, 5, 5});
    // Repeating both exclusive-ors undoes them in full, so the region equals one built from the
    // plain rectangle.
    EXPECT_EQ(region, Region(Rect{0, 0, 4, 4}));
}

TEST(RegionTest, EmptyRectanglesChangeNothingAndMovedFromStaysUsable) {
    // Left and right are both 5, so the rectangle has height but no width and counts as empty.
    Region region(Rect{5, 5, 5, 9});
    EXPECT_TRUE(region.IsEmpty());
    region.Union(Rect{0, 0, 2, 2});
    region.Union(Rect{3, 3, 1, 1});  // inverted: empty
    EXPECT_EQ(region.RectCount(), 1u);
    Region moved = std::move(region);
    // Reading a moved-from region is intended here: it must be empty and ready for new rectangles,
    // while the target keeps the old ones.
    EXPECT_TRUE(region.IsEmpty());
    region.Union(Rect{0, 0, 1, 1});
    EXPECT_EQ(region.RectCount(), 1u);
    EXPECT_EQ(moved.Rects(), std::vector<Rect>{(Rect{0, 0, 2, 2})});
}

TEST(SurfaceTest, RefusesImpossibleSizesAndStrides) {
    EXPECT_TRUE(Surface(Size{0, 10}).IsNull());
    EXPECT_TRUE(Surface(Size{-4, 10}).IsNull());
    EXPECT_TRUE(Surface(Size{kMaxSurfaceSide + 1, 1}).IsNull());
    // The limit itself is still allowed; one more is refused.
    EXPECT_FALSE(Surface(Size{kMaxSurfaceSide, 1}).IsNull());

    std::vector<uint8_t> memory(64 * 4);
    // Eight pixels of four bytes need 32 bytes a row, so strides of 31 and 30 are too short.
    EXPECT_TRUE(Surface::Wrap(memory.data(), {8, 8}, 31).IsNull());
    EXPECT_TRUE(Surface::Wrap(memory.data(), {8, 8}, 30).IsNull());
    EXPECT_TRUE(Surface::Wrap(nullptr, {8, 8}, 32).IsNull());
    Surface wrapped = Surface::Wrap(memory.data(), {8, 8}, 32);
    ASSERT_FALSE(wrapped.IsNull());
    // The fill covers the single pixel (2, 3). The wrapped surface writes straight into the
    // vector, so the bytes show up there at (3 * 8 + 2) * 4 = 104.
    wrapped.Fill({2, 3, 3, 4}, 0x123456);
    // Pixels are B, G, R, unused in memory.
    EXPECT_EQ(memory[(3 * 8 + 2) * 4 + 0], 0x56);
    EXPECT_EQ(memory[(3 * 8 + 2) * 4 + 1], 0x34);
    EXPECT_EQ(memory[(3 * 8 + 2) * 4 + 2], 0x12);
}

TEST(SurfaceTest, NewSurfaceIsBlackAndFillIsClipped) {
    Surface surface(Size{6, 4});
    ASSERT_FALSE(surface.IsNull());
    EXPECT_EQ(surface.PixelAt({5, 3}), 0u);
    // Only the part inside the surface is painted: here the four pixels from {0, 0} to {1, 1}, and
    // in the next fill just the corner {5, 3}.
    surface.Fill({-10, -10, 2, 2}, 0xFF0000);
    surface.Fill({5, 3, 50, 50}, 0x00FF00);
    EXPECT_EQ(surface.PixelAt({0, 0}), 0xFF0000u);
    EXPECT_EQ(surface.PixelAt({1, 1}), 0xFF0000u);
    EXPECT_EQ(surface.PixelAt({2, 2}), 0u);
    EXPECT_EQ(surface.PixelAt({5, 3}), 0x00FF00u);
    EXPECT_EQ(surface.PixelAt({6, 3}), 0u);   // outside
    EXPECT_EQ(surface.PixelAt({-1, 0}), 0u);  // outside
}

// Rows as tightly packed as the surface's own, and rows with padding behind
// them that must not reach the surface.
TEST(SurfaceTest, CopiesPixelsFromRowsOfAnyStride) {
    constexpr int32_t kWidth = 5;
    constexpr int32_t kHeight = 3;
    for (int32_t stride : {kWidth * 4, kWidth * 4 + 12}) {
        SCOPED_TRACE(stride);
        // The filler 0xEE remains only in the padding. With a stride of 32, each row has 20 bytes
        // of pixels and 12 of filler, which would show up in the next row if the stride were
        // ignored.
        std::vector<uint8_t> pixels(size_t(stride) * kHeight, 0xEE);
        for (int32_t y = 0; y < kHeight; ++y) {
            for (int32_t x = 0; x < kWidth; ++x) {
                // Each pixel gets its own multiple of 0x010203. The largest, 15 times, is
                // 0x0F1E2D, so no channel carries into the next and a misplaced pixel cannot pass
                // for another.
                const uint32_t rgb = 0x010203u * uint32_t(1 + y * kWidth + x);
                std::memcpy(&pixels[size_t(y) * stride + x * 4], &rgb, 4);
            }
        }
        Surface surface(Size{kWidth, kHeight});
        surface.CopyFromPixels(pixels.data(), stride);
        for (int32_t y = 0; y < kHeight; ++y) {
            for (int32_t x = 0; x < kWidth; ++x) {
                EXPECT_EQ(surface.PixelAt({x, y}), 0x010203u * uint32_t(1 + y * kWidth + x))
                    << x << "," << y;
            }
        }
        // A null source leaves the surface as it was.
        surface.CopyFromPixels(nullptr, stride);
        EXPECT_EQ(surface.PixelAt({0, 0}), 0x010203u);
    }
}

// ImageMagick, not Cairo, reads the file back.
TEST(SurfaceTest, WritesPngOfAPart) {
    Surface surface(Size{20, 10});
    surface.Fill({0, 0, 20, 10}, 0x0000FF);
    surface.Fill({10, 0, 20, 10}, 0xFF8000);
    std::string path = TempPath("part.png");
    ASSERT_TRUE(surface.WritePng(path, {8, 2, 14, 6}));
    EXPECT_EQ(ImageSize(path), (Size{6, 4}));
    // Points in the file count from the part's corner (8, 2): {1, 1} is surface pixel (9, 3),
    // blue, and {2, 3} is (10, 5), in the first orange column.
    EXPECT_EQ(PixelOfImage(path, {1, 1}), 0x0000FFu);
    EXPECT_EQ(PixelOfImage(path, {2, 3}), 0xFF8000u);
    // A part wholly outside the surface is a failure, not an empty picture.
    EXPECT_FALSE(surface.WritePng(path, {30, 30, 40, 40}));
    std::remove(path.c_str());
}

// Four different colours, so that swapped rows, swapped columns or a mirrored copy give a wrong
// value.
Surface Checker2x2() {
    Surface s(Size{2, 2});
    s.Fill({0, 0, 1, 1}, 0x110000);
    s.Fill({1, 0, 2, 1}, 0x002200);
    s.Fill({0, 1, 1, 2}, 0x000033);
    s.Fill({1, 1, 2, 2}, 0x444444);
    return s;
}

TEST(StretchCopyTest, NearestDoublesEveryPixel) {
    Surface source = Checker2x2();
    Surface dest(Size{6, 6});
    ASSERT_TRUE(
        StretchCopy(source, {0, 0, 2, 2}, dest, {1, 1, 5, 5}, nullptr, ScaleFilter::kNearest));
    EXPECT_EQ(dest.PixelAt({0, 0}), 0u);
    EXPECT_EQ(dest.PixelAt({1, 1}), 0x110000u);
    EXPECT_EQ(dest.PixelAt({2, 2}), 0x110000u);
    // Each source pixel covers 2 × 2 from {1, 1} on: column (3 - 1) / 2 = 1 is the second source
    // column. The ring around the destination stays black.
    EXPECT_EQ(dest.PixelAt({3, 1}), 0x002200u);
    EXPECT_EQ(dest.PixelAt({2, 4}), 0x000033u);
    EXPECT_EQ(dest.PixelAt({4, 4}), 0x444444u);
    EXPECT_EQ(dest.PixelAt({5, 5}), 0u);
}

TEST(StretchCopyTest, TouchesOnlyTheClipRegion) {
    Surface source(Size{4, 4});
    // One colour throughout stays the same under bilinear blending, so a black pixel can only come
    // from the clip.
    source.Fill(source.bounds(), 0xFFFFFF);
    Surface dest(Size{8, 8});
    Region clip(Rect{0, 0, 8, 8});
    clip.Subtract(Rect{2, 2, 4, 4});  // a child window laid over the video
    ASSERT_TRUE(
        StretchCopy(source, {0, 0, 4, 4}, dest, {0, 0, 8, 8}, &clip, ScaleFilter::kBilinear));
    EXPECT_EQ(dest.PixelAt({1, 1}), 0xFFFFFFu);
    EXPECT_EQ(dest.PixelAt({2, 2}), 0u);
    EXPECT_EQ(dest.PixelAt({3, 3}), 0u);
    EXPECT_EQ(dest.PixelAt({4, 4}), 0xFFFFFFu);
}

TEST(StretchCopyTest, SourceBeyondThePictureIsCutAndKeepsItsPlace) {
    Surface source = Checker2x2();
    Surface dest(Size{4, 4});
    // The right half of the source rectangle lies outside the 2 × 2 picture.
    ASSERT_TRUE(
        StretchCopy(source, {1, 0, 3, 2}, dest, {0, 0, 4, 4}, nullptr, ScaleFilter::kNearest));
    // Each source column takes two destination columns. Column 1 of the picture fills columns 0
    // and 1, and the missing column 2 leaves columns 2 and 3 untouched instead of stretching the
    // rest over them.
    EXPECT_EQ(dest.PixelAt({0, 0}), 0x002200u);
    EXPECT_EQ(dest.PixelAt({1, 3}), 0x444444u);
    EXPECT_EQ(dest.PixelAt({2, 0}), 0u);
    EXPECT_EQ(dest.PixelAt({3, 3}), 0u);
}

TEST(StretchCopyTest, RefusesNothingToCopy) {
    Surface source = Checker2x2();
    Surface dest(Size{4, 4});
    Surface null;
    EXPECT_FALSE(
        StretchCopy(null, {0, 0, 1, 1}, dest, {0, 0, 4, 4}, nullptr, ScaleFilter::kNearest));
    EXPECT_FALSE(
        StretchCopy(source, {0, 0, 1, 1}, null, {0, 0, 4, 4}, nullptr, ScaleFilter::kNearest));
    EXPECT_FALSE(
        StretchCopy(source, {5, 5, 9, 9}, dest, {0, 0, 4, 4}, nullptr, ScaleFilter::kNearest));
    // The destination runs from column 3 to column 3 and so has no width.
    EXPECT_FALSE(
        StretchCopy(source, {0, 0, 2, 2}, dest, {3, 3, 3, 9}, nullptr, ScaleFilter::kNearest));
    EXPECT_EQ(dest.PixelAt({0, 0}), 0u);
}

}  // namespace
}  // namespace platform::display
