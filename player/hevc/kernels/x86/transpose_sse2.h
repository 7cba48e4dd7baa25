// Tile transposes in SSE2 registers, shared by the forms of several families. Internal
// linkage on purpose: each including file is compiled for its own instruction-set level.
#pragma once

#include <emmintrin.h>

namespace h265d::simd {

// Transposes eight rows of eight 16-bit values in place: r[j] lane i becomes r[i] lane j.
static inline void transpose8x8_16(__m128i r[8]) {
    const __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]), a1 = _mm_unpackhi_epi16(r[0], r[1]);
    const __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]), a3 = _mm_unpackhi_epi16(r[2], r[3]);
    const __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]), a5 = _mm_unpackhi_epi16(r[4], r[5]);
    const __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]), a7 = _mm_unpackhi_epi16(r[6], r[7]);
    const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
    const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
    const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
    const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
    r[0] = _mm_unpacklo_epi64(b0, b4);
    r[1] = _mm_unpackhi_epi64(b0, b4);
    r[2] = _mm_unpacklo_epi64(b1, b5);
    r[3] = _mm_unpackhi_epi64(b1, b5);
    r[4] = _mm_unpacklo_epi64(b2, b6);
    r[5] = _mm_unpackhi_epi64(b2, b6);
    r[6] = _mm_unpacklo_epi64(b3, b7);
    r[7] = _mm_unpackhi_epi64(b3, b7);
}

// Transposes a 4x4 tile of 16-bit values held as two rows per register ([row 0 | row 1],
// [row 2 | row 3]) into the same layout of columns.
static inline void transpose4x4_16(__m128i& r01, __m128i& r23) {
    const __m128i a = _mm_unpacklo_epi16(r01, r23);  // r0[0] r2[0] r0[1] r2[1] ...
    const __m128i b = _mm_unpackhi_epi16(r01, r23);  // r1[0] r3[0] r1[1] r3[1] ...
    r01 = _mm_unpacklo_epi16(a, b);
    r23 = _mm_unpackhi_epi16(a, b);
}

}  // namespace h265d::simd
