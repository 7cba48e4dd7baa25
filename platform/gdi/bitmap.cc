/*
 * Builds bitmaps on a display surface, either black at a given size or filled from a decoded PNG.
 * The PNG path gets its bitmap through Create, so both refuse an impossible size with null.
 */
#include "platform/gdi/bitmap.h"

#include <cairo.h>

#include "platform/gdi/png_reader.h"

namespace platform::gdi {

std::shared_ptr<Bitmap> Bitmap::Create(Size size) {
    display::Surface surface(size);
    if (surface.IsNull()) {
        return nullptr;
    }
    return std::make_shared<Bitmap>(std::move(surface));
}

std::shared_ptr<Bitmap> Bitmap::FromPng(const uint8_t* data, size_t size) {
    cairo_surface_t* png = ReadPng(data, size);
    if (!png) {
        return nullptr;
    }
    auto bitmap = Create({cairo_image_surface_get_width(png), cairo_image_surface_get_height(png)});
    if (bitmap) {
        cairo_t* cr = cairo_create(bitmap->surface().native());
        cairo_set_source_surface(cr, png, 0, 0);
        cairo_paint(cr);  // over the black of a new bitmap
        cairo_destroy(cr);
    }
    // The decoded PNG is released here whether or not the bitmap was made.
    cairo_surface_destroy(png);
    return bitmap;
}

}  // namespace platform::gdi
