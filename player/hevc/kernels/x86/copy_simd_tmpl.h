// Vector forms of the plane copy and border extension, shared by the SSE2 and AVX files.
// The including file defines `Vec` (kBytes, load, store, splat8, splat16) for its
// instruction set in an unnamed namespace and is compiled for it. Results equal the plain
// forms.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace h265d::simd {

// Rows of at least one vector end with a move that overlaps the one before it (the rows
// copied never overlap each other).
template <typename Vec>
void copy_row(uint8_t* dst, const uint8_t* src, size_t bytes) {
    if (bytes < Vec::kBytes) {
        std::memcpy(dst, src, bytes);
        return;
    }
    size_t i = 0;
    for (; i + Vec::kBytes <= bytes; i += Vec::kBytes) {
        Vec::store(dst + i, Vec::load(src + i));
    }
    if (i < bytes) {
        Vec::store(dst + bytes - Vec::kBytes, Vec::load(src + bytes - Vec::kBytes));
    }
}

template <typename Vec, typename P>
void fill_row(P* dst, P value, int count) {
    auto v = sizeof(P) == 1 ? Vec::splat8(static_cast<uint8_t>(value))
                            : Vec::splat16(static_cast<uint16_t>(value));
    constexpr int kPer = Vec::kBytes / sizeof(P);
    int i = 0;
    for (; i + kPer <= count; i += kPer) {
        Vec::store(dst + i, v);
    }
    for (; i < count; i++) {
        dst[i] = value;
    }
}

template <typename Vec, typename P>
void plane_copy(P* dst, ptrdiff_t dst_stride, const P* src, ptrdiff_t src_stride, int w, int h) {
    for (int y = 0; y < h; y++) {
        copy_row<Vec>(reinterpret_cast<uint8_t*>(dst + y * dst_stride),
                      reinterpret_cast<const uint8_t*>(src + y * src_stride), w * sizeof(P));
    }
}

template <typename Vec, typename P>
void extend_border(P* plane, ptrdiff_t stride, int w, int h, int pad_x, int pad_y) {
    for (int y = 0; y < h; y++) {
        P* row = plane + y * stride;
        fill_row<Vec>(row - pad_x, row[0], pad_x);
        fill_row<Vec>(row + w, row[w - 1], pad_x);
    }
    const size_t bytes = (w + 2 * pad_x) * sizeof(P);
    const auto* top = reinterpret_cast<const uint8_t*>(plane - pad_x);
    const auto* bottom = reinterpret_cast<const uint8_t*>(plane + (h - 1) * stride - pad_x);
    for (int y = 1; y <= pad_y; y++) {
        copy_row<Vec>(reinterpret_cast<uint8_t*>(plane - y * stride - pad_x), top, bytes);
        copy_row<Vec>(reinterpret_cast<uint8_t*>(plane + (h - 1 + y) * stride - pad_x), bottom,
                      bytes);
    }
}

}  // namespace h265d::simd
