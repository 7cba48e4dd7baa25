/*
 * Adjusts packed pictures in place, pixel by pixel. adjustPictureColor runs the steps one after
 * the other, each over the whole buffer and on the bytes the step before left, so detail clipped
 * by brightness cannot come back through contrast. Brightness and contrast work with integer
 * factors, hue and saturation through HSL values and back. Rows must follow one another without
 * padding, and the fourth byte of a 32-bit pixel is not touched.
 */
#include "player/decode/color_adjust.h"

#include <algorithm>
#include <cstddef>

namespace {

// Values this close to neutral leave the picture unchanged.
int snapNeutral(int value) {
    // The adjusting functions themselves skip only exactly 100, so the snapping has to come before
    // them: 119 changes nothing, while 120 already gives a factor of 153.
    return value >= 81 && value <= 119 ? VideoColor::kNeutral : value;
}

bool adjustable(int bits) {
    return bits > 16;
}

int factorOf(int value) {
    // Fixed point with 128 as one: 100 gives 128, 200 gives 256, and fractions are dropped, so 80
    // gives 102.
    return value * 128 / 100;
}

template <typename PerPixel>
void forEachPixel(int bits, int width, int height, uint8_t* pixels, PerPixel perPixel) {
    const size_t bytes = static_cast<size_t>(bits / 8);
    const size_t count = static_cast<size_t>(width) * height;
    for (size_t i = 0; i < count; ++i) {
        perPixel(pixels + i * bytes);
    }
}

// One channel from its place t on the hue circle, counted in turns. It rises from p to q over the
// first sixth, stays at q up to one half, falls back to p by two thirds and remains there. Red and
// blue are asked for a third of a turn beside the hue, so t can lie outside 0..1 and is first
// moved by one turn.
double hueToRgb(double p, double q, double t) {
    if (t < 0) {
        t += 1;
    }
    if (t > 1) {
        t -= 1;
    }
    if (6 * t < 1) {
        return p + (q - p) * 6 * t;
    }
    if (2 * t < 1) {
        return q;
    }
    if (3 * t < 2) {
        return p + (q - p) * (2.0 / 3 - t) * 6;
    }
    return p;
}

uint8_t toByte(double channel) {
    // The clamp is needed once saturation is raised: s = 2 with l = 0.5 gives q = 1.5 and p =
    // -0.5, so 382 is held at 255 and -127 at 0.
    const int v = static_cast<int>(channel * 255);
    return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

}  // namespace

Hsl rgbToHsl(uint8_t red, uint8_t green, uint8_t blue) {
    const double r = red / 255.0;
    const double g = green / 255.0;
    const double b = blue / 255.0;
    const double max = std::max({r, g, b});
    const double min = std::min({r, g, b});
    Hsl hsl{0, 0, (max + min) / 2};
    if (max == min) {
        return hsl;
    }
    const double d = max - min;
    // Neither divisor can be 0: max is above min here, so max + min is above 0 and, as max is at
    // most 1, max + min stays below 2.
    hsl.s = hsl.l < 0.5 ? d / (max + min) : d / (2 - max - min);
    if (max == r) {
        hsl.h = (g - b) / d;
    } else if (max == g) {
        hsl.h = (b - r) / d + 2;
    } else {
        hsl.h = (r - g) / d + 4;
    }
    hsl.h /= 6;
    // Reds that lean to blue come out negative: (255, 0, 128) gives about -0.084, which becomes
    // 0.916.
    if (hsl.h < 0) {
        hsl.h += 1;
    }
    return hsl;
}

void hslToRgb(const Hsl& hsl, uint8_t* r, uint8_t* g, uint8_t* b) {
    if (hsl.s == 0) {
        *r = *g = *b = toByte(hsl.l);
        return;
    }
    const double q = hsl.l <= 0.5 ? hsl.l * (1 + hsl.s) : hsl.l + hsl.s - hsl.l * hsl.s;
    const double p = 2 * hsl.l - q;
    *r = toByte(hueToRgb(p, q, hsl.h + 1.0 / 3));
    *g = toByte(hueToRgb(p, q, hsl.h));
    *b = toByte(hueToRgb(p, q, hsl.h - 1.0 / 3));
}

void adjustBrightness(int bits, int width, int height, uint8_t* pixels, int brightness) {
    if (!adjustable(bits) || brightness == VideoColor::kNeutral) {
        return;
    }
    const int k = factorOf(brightness);
    forEachPixel(bits, width, height, pixels, [k](uint8_t* p) {
        for (int c = 0; c < 3; ++c) {
            // Brightness 150 makes k 192: a byte of 100 becomes 150, while 200 would become 300
            // and is held at 255.
            p[c] = static_cast<uint8_t>(std::min(255, k * p[c] / 128));
        }
    });
}

void adjustContrast(int bits, int width, int height, uint8_t* pixels, int contrast) {
    if (!adjustable(bits) || contrast == VideoColor::kNeutral) {
        return;
    }
    const int k = factorOf(contrast);
    forEachPixel(bits, width, height, pixels, [k](uint8_t* p) {
        for (int c = 0; c < 3; ++c) {
            // Scales the distance from the middle level 128. Contrast 200 makes k 256: a byte of
            // 100 gives d = -56 and becomes 72, while 200 gives d = 144 and becomes 255.
            const int d = k * (p[c] - 128) / 128;
            p[c] = d > 126 ? 255 : d < -127 ? 0 : static_cast<uint8_t>(128 + d);
        }
    });
}

void adjustSaturationHue(int bits, int width, int height, uint8_t* pixels, int hue,
                         int saturation) {
    if (!adjustable(bits) || (hue == VideoColor::kNeutral && saturation == VideoColor::kNeutral)) {
        return;
    }
    const int kh = factorOf(hue);
    const int ks = factorOf(saturation);
    forEachPixel(bits, width, height, pixels, [kh, ks](uint8_t* p) {
        Hsl hsl = rgbToHsl(p[2], p[1], p[0]);
        if (kh != 128) {
            hsl.h = kh * hsl.h / 128;
        }
        if (ks != 128) {
            hsl.s = ks * hsl.s / 128;
        }
        hslToRgb(hsl, &p[2], &p[1], &p[0]);
    });
}

void adjustPictureColor(int bits, int width, int height, uint8_t* pixels,
                        const ColorValues& values) {
    adjustBrightness(bits, width, height, pixels, snapNeutral(values.brightness));
    adjustContrast(bits, width, height, pixels, snapNeutral(values.contrast));
    adjustSaturationHue(bits, width, height, pixels, snapNeutral(values.hue),
                        snapNeutral(values.saturation));
}
