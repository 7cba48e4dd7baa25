// Decoding PNG bytes held in memory, through Cairo's reader.
#pragma once

#include <cstddef>
#include <cstdint>

typedef struct _cairo_surface cairo_surface_t;

namespace platform::gdi {

// An image surface (ARGB32 or RGB24) or null when the bytes are not a PNG;
// the caller destroys it.
cairo_surface_t* ReadPng(const uint8_t* data, size_t size);

}  // namespace platform::gdi
