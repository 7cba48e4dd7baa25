// The picture a video decoder hands to the player core. The decoder owns the
// planes; they stay valid until its next decode or its close.
#pragma once

#include <cstdint>

namespace picture_format {
inline constexpr int kPlanarYuv420 = 11;  // Y, U, V planes
inline constexpr int kNv12 = 12;          // Y plane, then interleaved UV
}  // namespace picture_format

struct DecodedPicture {
    uint8_t* planes[4] = {};  // the fourth is never set or read
    int32_t strides[4] = {};
    int32_t format = 0;
};
