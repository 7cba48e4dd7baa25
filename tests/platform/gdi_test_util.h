// Pixel probes for the drawing tests.
#pragma once

#include <cstdint>

#include "platform/display/surface.h"

namespace platform::gdi {

// The smallest rectangle holding every pixel that differs from background.
inline Rect InkBounds(const display::Surface& surface, uint32_t background) {
    Rect ink;
    for (int32_t y = 0; y < surface.height(); ++y) {
        for (int32_t x = 0; x < surface.width(); ++x) {
            if (surface.PixelAt({x, y}) != background) {
                ink = ink.Union({x, y, x + 1, y + 1});
            }
        }
    }
    return ink;
}

inline int CountPixels(const display::Surface& surface, uint32_t rgb) {
    int count = 0;
    for (int32_t y = 0; y < surface.height(); ++y) {
        for (int32_t x = 0; x < surface.width(); ++x) {
            count += surface.PixelAt({x, y}) == rgb;
        }
    }
    return count;
}

}  // namespace platform::gdi
