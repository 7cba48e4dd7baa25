// A bitmap of the system's code (BGRX, no alpha): the target of memory
// drawing contexts, the source of blits and the tile of pattern brushes.
//
// Not synchronised: used by one thread at a time.
#pragma once

#include "platform/base/export.h"

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/display/surface.h"

namespace platform::gdi {

class PLATFORM_EXPORT Bitmap {
public:
    // A black bitmap; null when the size is impossible.
    static std::shared_ptr<Bitmap> Create(Size size);
    // From PNG bytes, transparent parts laid over black; null when the bytes
    // are not a readable PNG.
    static std::shared_ptr<Bitmap> FromPng(const uint8_t* data, size_t size);

    explicit Bitmap(display::Surface surface) : surface_(std::move(surface)) {}

    Size size() const { return surface_.size(); }
    display::Surface& surface() { return surface_; }
    const display::Surface& surface() const { return surface_; }

private:
    display::Surface surface_;
};

}  // namespace platform::gdi
