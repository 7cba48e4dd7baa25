/*
 * Feeds PNG bytes from memory to Cairo through a read callback, with a cursor that lives on the
 * stack for one decode.
 */
#include "platform/gdi/png_reader.h"

#include <cairo.h>

#include <cstring>

namespace platform::gdi {
namespace {

struct ByteReader {
    const uint8_t* data;
    size_t left;
};

cairo_status_t ReadBytes(void* closure, unsigned char* out, unsigned int length) {
    auto* reader = static_cast<ByteReader*>(closure);
    // A short read fails whole and leaves the cursor alone: 8 bytes asked with 5 left copies
    // nothing.
    if (length > reader->left) {
        return CAIRO_STATUS_READ_ERROR;
    }
    std::memcpy(out, reader->data, length);
    reader->data += length;
    reader->left -= length;
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

cairo_surface_t* ReadPng(const uint8_t* data, size_t size) {
    if (!data || size == 0) {
        return nullptr;
    }
    ByteReader reader{data, size};
    cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(ReadBytes, &reader);
    // Cairo reports failure with an error surface instead of null, so the status is tested and the
    // surface is still released.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
        cairo_image_surface_get_width(surface) <= 0 ||
        cairo_image_surface_get_height(surface) <= 0) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    return surface;
}

}  // namespace platform::gdi
