/*
 * Portable plane copy and border extension, working row by row on 8-bit or 16-bit samples.
 */
#include "player/hevc/kernels/h265d_copy.h"

#include <cstring>

namespace h265d {

template <typename P>
void h265d_plane_copy_c(P* dst, ptrdiff_t dst_stride, const P* src, ptrdiff_t src_stride, int w,
                        int h) {
    for (int y = 0; y < h; y++) {
        // Strides and w count samples, so the length is scaled to bytes. memcpy requires that
        // source and destination rows do not overlap.
        std::memcpy(dst + y * dst_stride, src + y * src_stride, w * sizeof(P));
    }
}

template <typename P>
void h265d_extend_border_c(P* plane, ptrdiff_t stride, int w, int h, int pad_x, int pad_y) {
    // The sides come first: the rows copied above and below include the padded columns, which is
    // how the corners get filled. The plane needs pad_x and pad_y samples of room around it.
    for (int y = 0; y < h; y++) {
        P* row = plane + y * stride;
        for (int x = 1; x <= pad_x; x++) {
            row[-x] = row[0];
            row[w - 1 + x] = row[w - 1];
        }
    }
    const P* top = plane - pad_x;
    const P* bottom = plane + (h - 1) * stride - pad_x;
    for (int y = 1; y <= pad_y; y++) {
        std::memcpy(plane - y * stride - pad_x, top, (w + 2 * pad_x) * sizeof(P));
        std::memcpy(plane + (h - 1 + y) * stride - pad_x, bottom, (w + 2 * pad_x) * sizeof(P));
    }
}

// The template bodies are visible in this source file alone, so other files can link just to the
// types instantiated here.
template void h265d_plane_copy_c<uint8_t>(uint8_t*, ptrdiff_t, const uint8_t*, ptrdiff_t, int, int);
template void h265d_plane_copy_c<uint16_t>(uint16_t*, ptrdiff_t, const uint16_t*, ptrdiff_t, int,
                                           int);
template void h265d_extend_border_c<uint8_t>(uint8_t*, ptrdiff_t, int, int, int, int);
template void h265d_extend_border_c<uint16_t>(uint16_t*, ptrdiff_t, int, int, int, int);

}  // namespace h265d
