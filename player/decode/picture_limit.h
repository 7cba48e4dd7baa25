// The largest picture the player decodes, draws or captures: at most 8192
// pixels a side and at most 4096 × 4096 pixels in all. Every device picture
// (4096 × 2304 the largest) fits; a stream or file that announces more is
// refused before anything is allocated for it, whatever a decoder would
// allocate for the size it reads.
#pragma once

#include <cstdint>

namespace picture_limit {

inline constexpr int64_t kMaxSide = 8192;
inline constexpr int64_t kMaxPixels = int64_t{4096} * 4096;

inline bool fits(int64_t width, int64_t height) {
    return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide &&
           width * height <= kMaxPixels;
}

}  // namespace picture_limit
