/*
 * Wraps a decoded PNG surface in an owning object and answers the alpha of single pixels; a
 * surface that is refused for its size is destroyed before null is returned.
 */
#include "platform/gdi/image.h"

#include <cairo.h>

#include "platform/display/surface.h"
#include "platform/gdi/png_reader.h"

namespace platform::gdi {

std::unique_ptr<Image> Image::FromPng(const uint8_t* data, size_t size) {
    cairo_surface_t* surface = ReadPng(data, size);
    if (!surface) {
        return nullptr;
    }
    if (cairo_image_surface_get_width(surface) > display::kMaxSurfaceSide ||
        cairo_image_surface_get_height(surface) > display::kMaxSurfaceSide) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    // The constructor is private, so std::make_unique cannot reach it; from here the Image owns
    // the surface.
    return std::unique_ptr<Image>(new Image(surface));
}

Image::Image(cairo_surface_t* surface)
    : surface_(surface),
      size_{cairo_image_surface_get_width(surface), cairo_image_surface_get_height(surface)} {}

Image::~Image() {
    cairo_surface_destroy(surface_);
}

uint8_t Image::AlphaAt(Point p) const {
    if (!Rect::FromSize(size_).Contains(p)) {
        return 255;
    }
    if (cairo_image_surface_get_format(surface_) != CAIRO_FORMAT_ARGB32) {
        return 255;  // a PNG without alpha is opaque everywhere
    }
    // Cairo may hold pending drawing, which has to reach memory before the bytes are read
    // directly.
    cairo_surface_flush(surface_);
    const uint8_t* row = cairo_image_surface_get_data(surface_) +
                         ptrdiff_t{p.y} * cairo_image_surface_get_stride(surface_);
    // ARGB32 pixels are native-endian words, so 0x80402010 has alpha 0x80 on either byte order.
    uint32_t pixel = reinterpret_cast<const uint32_t*>(row)[p.x];
    return uint8_t(pixel >> 24);
}

}  // namespace platform::gdi
