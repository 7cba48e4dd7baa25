/*
 * Checks the colour controls at two levels: the player's setters and getters, and the functions
 * that change pixels. The player takes 0 to 100 with 50 as neutral and stores the double, so the
 * pixel functions work with 0 to 200 around 100. The pixel tests build a one-pixel picture, run it
 * through adjustPictureColor() and compare the bytes; the HSL conversion behind hue and saturation
 * is also tested on its own.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "player/decode/color_adjust.h"
#include "player/decode/video_player.h"

namespace {

std::vector<uint8_t> pixel(uint8_t b, uint8_t g, uint8_t r, int bytes = 4) {
    // Bytes lie in blue, green, red order. The 0x77 stands out if the fourth byte is changed; a
    // size of 3 cuts it off.
    std::vector<uint8_t> p{b, g, r, 0x77};
    p.resize(bytes);
    return p;
}

std::vector<uint8_t> adjusted(const std::vector<uint8_t>& p, const ColorValues& v) {
    std::vector<uint8_t> out = p;
    // The byte count of the pixel sets the depth: 3 bytes are passed as 24 bits, 4 bytes as 32.
    adjustPictureColor(static_cast<int>(p.size()) * 8, 1, 1, out.data(), v);
    return out;
}

TEST(ColorValues, StoredDoubledReadBackHalvedOutOfRangeIsNeutral) {
    struct Case {
        int set;
        int got;
    } cases[] = {{60, 60}, {0, 0}, {100, 100}, {150, 50}, {-1, 50}, {25, 25}};
    VideoPlayer player;
    for (const auto& c : cases) {
        int got = -1;
        EXPECT_EQ(player.setVideoBrightness(c.set), 0);
        EXPECT_EQ(player.getVideoBrightness(&got), 0);
        EXPECT_EQ(got, c.got) << c.set;
        EXPECT_EQ(player.setVideoHue(c.set), 0);
        EXPECT_EQ(player.getVideoHue(&got), 0);
        EXPECT_EQ(got, c.got) << c.set;
    }
    player.setVideoContrast(10);
    player.setVideoSaturation(90);
    EXPECT_EQ(player.core().color().stored().contrast, 20);
    EXPECT_EQ(player.core().color().stored().saturation, 180);
    EXPECT_EQ(player.resetVideoColor(), 0);
    int values[4];
    player.getVideoBrightness(&values[0]);
    player.getVideoContrast(&values[1]);
    player.getVideoHue(&values[2]);
    player.getVideoSaturation(&values[3]);
    for (int v : values) {
        EXPECT_EQ(v, 50);
    }
}

TEST(ColorAdjust, BrightnessAndContrastTables) {
    struct Case {
        ColorValues values;
        std::vector<uint8_t> in;
        std::vector<uint8_t> out;
    } cases[] = {
        // Stored 50 (user 25) halves each channel; the fourth byte is kept.
        {{50, 100, 100, 100}, pixel(200, 100, 7), pixel(100, 50, 3)},
        // 81..119 count as neutral.
        {{90, 119, 81, 100}, pixel(200, 100, 7), pixel(200, 100, 7)},
        {{200, 100, 100, 100}, pixel(200, 100, 7), pixel(255, 200, 14)},
        {{100, 50, 100, 100}, pixel(255, 128, 0), pixel(191, 128, 64)},
        // Contrast doubled: differences beyond the range saturate.
        {{100, 200, 100, 100}, pixel(255, 128, 0), pixel(255, 128, 0)},
        {{100, 200, 100, 100}, pixel(190, 140, 60), pixel(252, 152, 0)},
        {{50, 100, 100, 100}, pixel(200, 100, 7, 3), pixel(100, 50, 3, 3)},
    };
    // Contrast scales the distance from 128, and fractions are cut: at 200, 190 becomes 128 + 62 *
    // 2 = 252, and 60 would be -8 and stops at 0. At 50, 255 becomes 191.
    for (const auto& c : cases) {
        EXPECT_EQ(adjusted(c.in, c.values), c.out)
            << c.values.brightness << " " << c.values.contrast << " " << c.in.size();
    }
}

TEST(ColorAdjust, SixteenBitPicturesAreLeftAlone) {
    std::vector<uint8_t> p{0x12, 0x34, 0x56, 0x78};
    // Every control is far from neutral, so any processing of this depth would show in the bytes.
    adjustPictureColor(16, 2, 1, p.data(), {0, 0, 0, 0});
    EXPECT_EQ(p, (std::vector<uint8_t>{0x12, 0x34, 0x56, 0x78}));
}

TEST(ColorAdjust, HslRoundTripsAndMatchesKnownColours) {
    struct Case {
        // Hue is a share of the full circle, from 0 to 1. Magenta covers the wrap: red is the
        // maximum and blue exceeds green, so the raw hue of -1/6 becomes 5/6.
        uint8_t r, g, b;
        double h, s, l;
    } cases[] = {
        {255, 0, 0, 0.0, 1.0, 0.5},       {0, 255, 0, 1.0 / 3, 1.0, 0.5},
        {0, 0, 255, 2.0 / 3, 1.0, 0.5},   {128, 128, 128, 0.0, 0.0, 128 / 255.0},
        {255, 0, 255, 5.0 / 6, 1.0, 0.5},
    };
    for (const auto& c : cases) {
        const Hsl hsl = rgbToHsl(c.r, c.g, c.b);
        EXPECT_NEAR(hsl.h, c.h, 1e-9);
        EXPECT_NEAR(hsl.s, c.s, 1e-9);
        EXPECT_NEAR(hsl.l, c.l, 1e-9);
    }
    // The steps 15, 17 and 51 all divide 255, so each channel is tested at both of its ends.
    for (int r = 0; r < 256; r += 15) {
        for (int g = 0; g < 256; g += 17) {
            for (int b = 0; b < 256; b += 51) {
                uint8_t out[3];
                hslToRgb(rgbToHsl(r, g, b), &out[0], &out[1], &out[2]);
                // Truncation loses at most one level.
                EXPECT_NEAR(out[0], r, 1);
                EXPECT_NEAR(out[1], g, 1);
                EXPECT_NEAR(out[2], b, 1);
            }
        }
    }
}

// Pure red has a lightness of 0.5, which is 127.5 and is cut to 127 in all three channels.
TEST(ColorAdjust, SaturationZeroGivesGreyAndHueTurnsTheColour) {
    // Saturation 0: grey of the pixel's lightness.
    EXPECT_EQ(adjusted(pixel(0, 0, 255), {100, 100, 100, 0}), pixel(127, 127, 127));
    // Hue stored 50: the hue is halved, blue (2/3) becomes green (1/3).
    EXPECT_EQ(adjusted(pixel(255, 0, 0), {100, 100, 50, 100}), pixel(0, 255, 0));
}

}  // namespace
