// A 32-bit picture in the pixel layout of windows, video pictures and drawing
// contexts: bytes B, G, R and one unused byte per pixel (a pixel read as a
// little-endian word is 0x00RRGGBB).
//
// A Surface either owns its memory or wraps memory owned elsewhere (a shared
// memory segment of the X server, a caller's buffer). Not synchronised: the
// owner decides which thread uses it (windows guard theirs with a lock).
#pragma once

#include "platform/base/export.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/display/geometry.h"

typedef struct _cairo_surface cairo_surface_t;

namespace platform::display {

// Largest width or height of a surface.
inline constexpr int32_t kMaxSurfaceSide = 16384;

class PLATFORM_EXPORT Surface {
public:
    // A null surface.
    Surface() = default;
    // A black surface of the given size; null when the size is empty, above
    // kMaxSurfaceSide or the memory cannot be had.
    explicit Surface(Size size);
    // Wraps memory of stride bytes a row that stays valid and unmoved while
    // the surface lives. Null for an impossible size or a stride below
    // 4 × width or not a multiple of 4.
    static Surface Wrap(uint8_t* pixels, Size size, int32_t stride);

    Surface(Surface&& other) noexcept;
    Surface& operator=(Surface&& other) noexcept;
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;
    ~Surface();

    bool IsNull() const { return surface_ == nullptr; }
    int32_t width() const { return size_.width; }
    int32_t height() const { return size_.height; }
    Size size() const { return size_; }
    Rect bounds() const { return Rect::FromSize(size_); }
    int32_t stride() const { return stride_; }
    uint8_t* data() { return pixels_; }
    const uint8_t* data() const { return pixels_; }
    uint32_t* Row(int32_t y) {
        return reinterpret_cast<uint32_t*>(pixels_ + ptrdiff_t{y} * stride_);
    }
    const uint32_t* Row(int32_t y) const {
        return reinterpret_cast<const uint32_t*>(pixels_ + ptrdiff_t{y} * stride_);
    }

    // 0x00RRGGBB; 0 outside the surface.
    uint32_t PixelAt(Point p) const;
    // Fills the part of rect inside the surface with 0x00RRGGBB.
    void Fill(const Rect& rect, uint32_t rgb);
    // Copies the overlapping part of another surface to the top-left corner.
    void CopyFrom(const Surface& other) { CopyRect(other, other.bounds(), {}); }
    // Copies area of other (cut to both surfaces) so that its corner lands at to.
    void CopyRect(const Surface& other, const Rect& area, Point to);
    // Fills the whole surface from pixels of this layout, height rows of
    // width pixels, stride bytes from one row to the next (one block copy
    // when that is the surface's own stride). Null pixels change nothing.
    void CopyFromPixels(const uint8_t* pixels, int32_t stride);
    // Writes the part of rect inside the surface as a PNG file.
    bool WritePng(const std::string& path, const Rect& rect) const;

    // Drawing code that writes pixels directly calls this before Cairo reads them.
    void MarkDirty() const;
    // The picture as a Cairo image surface (format RGB24) for the layer's own drawing code.
    cairo_surface_t* native() const { return surface_; }

private:
    Surface(cairo_surface_t* surface);

    cairo_surface_t* surface_ = nullptr;
    uint8_t* pixels_ = nullptr;
    Size size_;
    int32_t stride_ = 0;
};

}  // namespace platform::display
