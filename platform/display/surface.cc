/*
 * Keeps a Cairo image surface together with its pixel pointer, size and stride, so that pixels can
 * be reached both through Cairo and directly by row. The creation paths end in the private
 * constructor, which either adopts the Cairo surface or leaves the object null. Direct access is
 * bracketed: a flush first lets Cairo finish pending drawing, and MarkDirty afterwards tells it
 * that the memory changed. Rectangles are cut to the bounds before any row is addressed, because
 * Row itself checks nothing.
 */
#include "platform/display/surface.h"

#include <cairo.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace platform::display {
namespace {

bool ValidSize(Size size) {
    return !size.IsEmpty() && size.width <= kMaxSurfaceSide && size.height <= kMaxSurfaceSide;
}

}  // namespace

Surface::Surface(Size size) {
    if (!ValidSize(size)) {
        return;
    }
    // Cairo clears new image surfaces, which is black in this layout.
    *this = Surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, size.width, size.height));
}

Surface Surface::Wrap(uint8_t* pixels, Size size, int32_t stride) {
    // A stride below four bytes a pixel would make rows overlap: a width of 100 needs at least
    // 400.
    if (!pixels || !ValidSize(size) || stride < size.width * 4 || stride % 4 != 0) {
        return Surface();
    }
    return Surface(cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_RGB24, size.width,
                                                       size.height, stride));
}

Surface::Surface(cairo_surface_t* surface) {
    // Takes ownership of the handle even on failure. Cairo reports errors through an error
    // surface, not a null pointer, so the status decides.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return;
    }
    surface_ = surface;
    pixels_ = cairo_image_surface_get_data(surface);
    size_ = {cairo_image_surface_get_width(surface), cairo_image_surface_get_height(surface)};
    stride_ = cairo_image_surface_get_stride(surface);
}

Surface::Surface(Surface&& other) noexcept
    : surface_(std::exchange(other.surface_, nullptr)),
      pixels_(std::exchange(other.pixels_, nullptr)),
      size_(std::exchange(other.size_, {})),
      stride_(std::exchange(other.stride_, 0)) {}

Surface& Surface::operator=(Surface&& other) noexcept {
    // The old surface moves into other and is released by its destructor; a temporary on the right
    // frees it at once.
    std::swap(surface_, other.surface_);
    std::swap(pixels_, other.pixels_);
    std::swap(size_, other.size_);
    std::swap(stride_, other.stride_);
    return *this;
}

Surface::~Surface() {
    if (surface_) {
        cairo_surface_destroy(surface_);
    }
}

uint32_t Surface::PixelAt(Point p) const {
    if (!bounds().Contains(p)) {
        return 0;
    }
    cairo_surface_flush(surface_);
    // The fourth byte of an RGB24 pixel is undefined, so it is masked off.
    return Row(p.y)[p.x] & 0xFFFFFFu;
}

void Surface::Fill(const Rect& rect, uint32_t rgb) {
    Rect r = rect.Intersect(bounds());
    if (r.IsEmpty()) {
        return;
    }
    cairo_surface_flush(surface_);
    for (int32_t y = r.top; y < r.bottom; ++y) {
        std::fill(Row(y) + r.left, Row(y) + r.right, rgb & 0xFFFFFFu);
    }
    MarkDirty();
}

void Surface::CopyRect(const Surface& other, const Rect& area, Point to) {
    Rect from = area.Intersect(other.bounds());
    // Whatever cutting removed from the left or top of area shifts the destination equally. With
    // area.left -5 and to.x 0, from starts at 0 and dest at 5.
    Rect dest = Rect::FromOriginSize({to.x + from.left - area.left, to.y + from.top - area.top},
                                     from.GetSize())
                    .Intersect(bounds());
    if (dest.IsEmpty()) {
        return;
    }
    // Offset from a destination column to its source column, which reduces to area.left - to.x: 0
    // - 5 = -5 in that example, so column 5 reads column 0.
    int32_t dx = from.left - (to.x + from.left - area.left);
    int32_t dy = from.top - (to.y + from.top - area.top);
    cairo_surface_flush(other.surface_);
    for (int32_t y = dest.top; y < dest.bottom; ++y) {
        std::memcpy(Row(y) + dest.left, other.Row(y + dy) + dest.left + dx,
                    size_t(dest.Width()) * 4);
    }
    MarkDirty();
}

void Surface::CopyFromPixels(const uint8_t* pixels, int32_t stride) {
    if (IsNull() || !pixels) {
        return;
    }
    cairo_surface_flush(surface_);
    if (stride == stride_) {
        // Equal strides allow one copy, padding included, so the source must hold stride × height
        // readable bytes.
        std::memcpy(pixels_, pixels, size_t(stride_) * size_.height);
    } else {
        for (int32_t y = 0; y < size_.height; ++y) {
            std::memcpy(Row(y), pixels + ptrdiff_t{y} * stride, size_t(size_.width) * 4);
        }
    }
    MarkDirty();
}

bool Surface::WritePng(const std::string& path, const Rect& rect) const {
    Rect r = rect.Intersect(bounds());
    if (r.IsEmpty()) {
        return false;
    }
    cairo_surface_flush(surface_);
    // Cairo writes a whole surface, so the wanted part is first copied into a surface of exactly
    // that size.
    Surface part(r.GetSize());
    if (part.IsNull()) {
        return false;
    }
    for (int32_t y = 0; y < r.Height(); ++y) {
        std::memcpy(part.Row(y), Row(r.top + y) + r.left, size_t(r.Width()) * 4);
    }
    part.MarkDirty();
    return cairo_surface_write_to_png(part.surface_, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

void Surface::MarkDirty() const {
    if (surface_) {
        cairo_surface_mark_dirty(surface_);
    }
}

}  // namespace platform::display
