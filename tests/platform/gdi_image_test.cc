/*
 * Decodes PNGs and checks their alpha, the refusal of bad bytes and the drawn pixels. The pixels
 * go from a raw file through the convert program into PNG bytes, and those into Image::FromPng or
 * Bitmap::FromPng. Convert therefore has to be installed; without it MakePng returns no bytes and
 * the tests that decode them fail.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/gdi/draw_context.h"
#include "tests/platform/display_test_util.h"

namespace platform::gdi {
namespace {

using display::RunCommand;
using display::TempPath;

// PNG bytes made by ImageMagick from raw RGBA pixels, so that the reader is
// checked against another program's writer.
std::vector<uint8_t> MakePng(Size size, const std::vector<uint8_t>& rgba, bool keep_alpha = true) {
    std::string raw = TempPath("image.rgba");
    std::string png = TempPath("image.png");
    // The temporary stream closes at the end of this statement, so the file is complete before
    // convert reads it.
    std::ofstream(raw, std::ios::binary)
        .write(reinterpret_cast<const char*>(rgba.data()), std::streamsize(rgba.size()));
    // Raw RGBA has no header, so size and depth must be told; rgba has to hold four bytes per
    // pixel.
    RunCommand("convert -size " + std::to_string(size.width) + "x" + std::to_string(size.height) +
               " -depth 8 rgba:'" + raw + "' " + (keep_alpha ? "" : "-alpha off ") + "png:'" + png +
               "'");
    std::ifstream in(png, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    std::remove(raw.c_str());
    std::remove(png.c_str());
    return bytes;
}

// A strip of two 2 × 2 frames: frame 0 opaque red; frame 1 transparent at
// its top-left, half-transparent green at its top-right, opaque blue below.
std::vector<uint8_t> StripPng() {
    return MakePng({4, 2}, {
                               255, 0, 0, 255, 255, 0, 0, 255, 0, 0, 0,   0,   0, 255, 0,   128,  //
                               255, 0, 0, 255, 255, 0, 0, 255, 0, 0, 255, 255, 0, 0,   255, 255,
                           });
}

TEST(ImageTest, ReadsSizeAndAlphaAndTreatsOutsideAsOpaque) {
    std::vector<uint8_t> png = StripPng();
    ASSERT_FALSE(png.empty());
    auto image = Image::FromPng(png.data(), png.size());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), (Size{4, 2}));
    EXPECT_EQ(image->AlphaAt({0, 0}), 255);
    EXPECT_EQ(image->AlphaAt({2, 0}), 0);
    EXPECT_EQ(image->AlphaAt({3, 0}), 128);
    // The shaped-button loop runs to width and height inclusive.
    EXPECT_EQ(image->AlphaAt({4, 0}), 255);
    // One row below the image. An answer of 0 here would make a region loop cut pixels that the
    // image does not have.
    EXPECT_EQ(image->AlphaAt({0, 2}), 255);
    EXPECT_EQ(image->AlphaAt({-1, 0}), 255);
}

TEST(ImageTest, PngWithoutAlphaIsOpaqueEverywhere) {
    // The pixel's alpha of 0 would make it transparent; -alpha off drops the channel, so 255 must
    // come back.
    std::vector<uint8_t> png = MakePng({1, 1}, {10, 20, 30, 0}, false);
    auto image = Image::FromPng(png.data(), png.size());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->AlphaAt({0, 0}), 255);
}

TEST(ImageTest, RefusesBytesThatAreNoPng) {
    std::vector<uint8_t> png = StripPng();
    // Half the file still has a valid PNG signature, so the refusal must come from the missing
    // rest; the garbage is wrong from its first byte.
    std::vector<uint8_t> truncated(png.begin(), png.begin() + png.size() / 2);
    std::vector<uint8_t> garbage(100, 0x42);
    EXPECT_FALSE(Image::FromPng(truncated.data(), truncated.size()));
    EXPECT_FALSE(Image::FromPng(garbage.data(), garbage.size()));
    EXPECT_FALSE(Image::FromPng(nullptr, 0));
    EXPECT_FALSE(Bitmap::FromPng(garbage.data(), garbage.size()));
}

TEST(ImageTest, DrawsOneFrameOfAStripWithItsAlpha) {
    std::vector<uint8_t> png = StripPng();
    auto image = Image::FromPng(png.data(), png.size());
    ASSERT_TRUE(image);
    display::Surface surface(Size{8, 8});
    surface.Fill(surface.bounds(), 0x808080);
    DrawContext dc(surface);
    // Source columns 2 and 3 are frame 1, drawn at its own size, so source (2, 0) lands on (2, 2).
    dc.DrawImage(*image, {2, 2, 4, 4}, {2, 0, 4, 2});
    EXPECT_EQ(surface.PixelAt({2, 2}), 0x808080u);  // transparent: the background shows
    uint32_t half = surface.PixelAt({3, 2});
    // Alpha 128 is about half: red is 128 × 0.5 = 64, green 255 × 0.5 + 128 × 0.5, about 192.
    EXPECT_NEAR(int(half >> 16), 64, 2);
    EXPECT_NEAR(int((half >> 8) & 0xFF), 192, 2);
    EXPECT_EQ(surface.PixelAt({2, 3}), 0x0000FFu);
    EXPECT_EQ(surface.PixelAt({4, 2}), 0x808080u);  // frame 0 stays out
    EXPECT_EQ(surface.PixelAt({1, 2}), 0x808080u);

    dc.DrawImage(*image, {0, 4, 4, 8}, {0, 0, 2, 2});  // stretched
    // Opposite corners of the doubled frame stay pure red, although frame 1 lies right beside the
    // source rectangle.
    EXPECT_EQ(surface.PixelAt({0, 4}), 0xFF0000u);
    EXPECT_EQ(surface.PixelAt({3, 7}), 0xFF0000u);
}

TEST(ImageTest, BitmapFromPngLaysTransparencyOverBlack) {
    std::vector<uint8_t> png = StripPng();
    auto bitmap = Bitmap::FromPng(png.data(), png.size());
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->size(), (Size{4, 2}));
    EXPECT_EQ(bitmap->surface().PixelAt({0, 0}), 0xFF0000u);
    EXPECT_EQ(bitmap->surface().PixelAt({2, 0}), 0u);
    EXPECT_EQ(bitmap->surface().PixelAt({3, 1}), 0x0000FFu);
}

}  // namespace
}  // namespace platform::gdi
