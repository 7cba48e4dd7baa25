// Test helper: encodes a picture with libjpeg in a chosen colour space, so
// tests can make the JPEGs a camera might send (grey, CMYK, large).
#pragma once

#include <cstdint>
#include <vector>

namespace decode_test {

enum class JpegSpace { kRgb, kGrey, kCmyk };

// Samples are made from a simple gradient; the pixel (x, y) of component c
// holds (x * 7 + y * 3 + c * 50) & 255 before compression.
std::vector<uint8_t> makeJpeg(int width, int height, JpegSpace space, int quality = 90);

}  // namespace decode_test
