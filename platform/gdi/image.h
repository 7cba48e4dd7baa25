// A picture with per-pixel alpha, read from PNG bytes (the skin images of the
// system's buttons): drawn with blending, and asked for the alpha of a pixel.
//
// Not synchronised: used by one thread at a time, or under its owner's lock.
#pragma once

#include "platform/base/export.h"

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/display/geometry.h"

typedef struct _cairo_surface cairo_surface_t;

namespace platform::gdi {

class PLATFORM_EXPORT Image {
public:
    // Null when the bytes are not a readable PNG.
    static std::unique_ptr<Image> FromPng(const uint8_t* data, size_t size);
    ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    int32_t width() const { return size_.width; }
    int32_t height() const { return size_.height; }
    Size size() const { return size_; }
    // 0 transparent to 255 opaque. A point outside the image counts as opaque,
    // as a failed pixel read does in the system's hit-testing.
    uint8_t AlphaAt(Point p) const;

    // ARGB32 with premultiplied alpha, for the drawing code.
    cairo_surface_t* native() const { return surface_; }

private:
    explicit Image(cairo_surface_t* surface);

    cairo_surface_t* surface_;
    Size size_;
};

}  // namespace platform::gdi
