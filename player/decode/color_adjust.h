// Colour adjustment of packed RGB pictures by the stored colour values
// (0..200, 100 neutral; 81..119 count as neutral). Pixels are B, G, R bytes
// (and a fourth when 32-bit); 16-bit pictures are left alone.
//
// Pure functions over the caller's buffer.
#pragma once

#include <cstdint>

#include "player/decode/video_color.h"

struct Hsl {
    double h;
    double s;
    double l;
};

Hsl rgbToHsl(uint8_t r, uint8_t g, uint8_t b);
// Each channel 0..255, truncated.
void hslToRgb(const Hsl& hsl, uint8_t* r, uint8_t* g, uint8_t* b);

void adjustBrightness(int bits, int width, int height, uint8_t* pixels, int brightness);
void adjustContrast(int bits, int width, int height, uint8_t* pixels, int contrast);
void adjustSaturationHue(int bits, int width, int height, uint8_t* pixels, int hue, int saturation);
// Brightness, contrast, then hue and saturation.
void adjustPictureColor(int bits, int width, int height, uint8_t* pixels,
                        const ColorValues& values);
