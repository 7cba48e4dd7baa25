// Helpers of the display, drawing and window tests: temporary files, and
// reading pictures back with ImageMagick (an independent reader).
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "platform/display/geometry.h"
#include "platform/display/surface.h"

namespace platform {

// Rectangles in test messages as "{left, top, right, bottom}".
inline void PrintTo(const Rect& r, std::ostream* out) {
    *out << '{' << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << '}';
}

}  // namespace platform

namespace platform::display {

// A path in the temporary folder unique to this process.
std::string TempPath(const std::string& name);
// Output of a shell command; empty when it fails.
std::string RunCommand(const std::string& command);
// Size of an image file as ImageMagick reads it; empty when it cannot.
Size ImageSize(const std::string& path);
// 0x00RRGGBB of one pixel as ImageMagick reads it; 0xFFFFFFFF when it cannot.
uint32_t PixelOfImage(const std::string& path, Point p);
// A PNG file's pixels (transparency laid over black); null when unreadable.
Surface LoadPng(const std::string& path);

}  // namespace platform::display
