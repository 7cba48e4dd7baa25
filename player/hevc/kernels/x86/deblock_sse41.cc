// SSE4.1 forms of the luma deblocking kernels without skip flags (built with -msse4.1).
// The eight lines along the edge sit in the eight 16-bit lanes of one register per sample
// position p3..q3 (lanes 0-3 the first segment, 4-7 the second); vertical edges are
// transposed in and out. Both filters are computed for every lane and blended by the
// decision masks, so there is no branch per line. Horizontal edges store rows p2..q2;
// vertical edges store whole lines, p3 and q3 unchanged, which is cheaper than two stores.
#include <smmintrin.h>

#include <cstdint>

#include "player/hevc/kernels/h265d_kernel_table.h"
#include "player/hevc/kernels/x86/h265d_x86.h"
#include "player/hevc/kernels/x86/transpose_sse2.h"

namespace h265d {

namespace {

// A value of segment 0 in lanes 0-3 and of segment 1 in lanes 4-7.
__m128i per_segment(int32_t first, int32_t second) {
    return _mm_unpacklo_epi64(_mm_set1_epi16(static_cast<int16_t>(first)),
                              _mm_set1_epi16(static_cast<int16_t>(second)));
}

// Lane 0 (line 0) into lanes 0-3 and lane 4 into lanes 4-7; line3 the same for lines 3 and 7.
__m128i line0(__m128i v) {
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0x00), 0x00);
}
__m128i line3(__m128i v) {
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xFF), 0xFF);
}

__m128i clamp(__m128i v, __m128i lo, __m128i hi) {
    return _mm_min_epi16(_mm_max_epi16(v, lo), hi);
}

// Filters the edge held in v[0..7] = p3..q3; Max is the largest sample value. Returns false
// when neither segment is filtered (v is then unchanged).
template <int Max>
bool filter_luma(__m128i v[8], const int32_t beta[2], const int32_t tc[2]) {
    const __m128i p3 = v[0], p2 = v[1], p1 = v[2], p0 = v[3];
    const __m128i q0 = v[4], q1 = v[5], q2 = v[6], q3 = v[7];
    const __m128i b = per_segment(beta[0], beta[1]), t = per_segment(tc[0], tc[1]);
    const __m128i zero = _mm_setzero_si128();

    const __m128i dp = _mm_abs_epi16(_mm_add_epi16(_mm_sub_epi16(p2, _mm_add_epi16(p1, p1)), p0));
    const __m128i dq = _mm_abs_epi16(_mm_add_epi16(_mm_sub_epi16(q2, _mm_add_epi16(q1, q1)), q0));
    const __m128i dpq = _mm_add_epi16(dp, dq);
    const __m128i on = _mm_and_si128(_mm_cmpgt_epi16(b, _mm_add_epi16(line0(dpq), line3(dpq))),
                                     _mm_cmpgt_epi16(t, zero));
    if (_mm_movemask_epi8(on) == 0)
        return false;

    // Strong filtering: each line's three conditions, then lines 0 and 3 of each segment.
    const __m128i flat = _mm_and_si128(
        _mm_cmpgt_epi16(_mm_srai_epi16(b, 2), _mm_add_epi16(dpq, dpq)),
        _mm_cmpgt_epi16(_mm_srai_epi16(b, 3), _mm_add_epi16(_mm_abs_epi16(_mm_sub_epi16(p3, p0)),
                                                            _mm_abs_epi16(_mm_sub_epi16(q0, q3)))));
    const __m128i step = _mm_cmpgt_epi16(_mm_avg_epu16(_mm_slli_epi16(t, 2), t),
                                         _mm_abs_epi16(_mm_sub_epi16(p0, q0)));
    const __m128i strong_line = _mm_and_si128(flat, step);
    const __m128i strong = _mm_and_si128(on, _mm_and_si128(line0(strong_line), line3(strong_line)));

    // Normal filtering per line.
    const __m128i side = _mm_srai_epi16(_mm_add_epi16(b, _mm_srai_epi16(b, 1)), 3);
    const __m128i dep = _mm_cmpgt_epi16(side, _mm_add_epi16(line0(dp), line3(dp)));
    const __m128i deq = _mm_cmpgt_epi16(side, _mm_add_epi16(line0(dq), line3(dq)));
    const __m128i delta = _mm_srai_epi16(
        _mm_add_epi16(_mm_sub_epi16(_mm_mullo_epi16(_mm_sub_epi16(q0, p0), _mm_set1_epi16(9)),
                                    _mm_mullo_epi16(_mm_sub_epi16(q1, p1), _mm_set1_epi16(3))),
                      _mm_set1_epi16(8)),
        4);
    const __m128i normal = _mm_andnot_si128(
        strong, _mm_and_si128(on, _mm_cmpgt_epi16(_mm_mullo_epi16(t, _mm_set1_epi16(10)),
                                                  _mm_abs_epi16(delta))));
    const __m128i d = clamp(delta, _mm_sub_epi16(zero, t), t);
    const __m128i t_half = _mm_srai_epi16(t, 1), t_half_neg = _mm_sub_epi16(zero, t_half);
    const __m128i dp1 =
        clamp(_mm_srai_epi16(_mm_add_epi16(_mm_sub_epi16(_mm_avg_epu16(p2, p0), p1), d), 1),
              t_half_neg, t_half);
    const __m128i dq1 =
        clamp(_mm_srai_epi16(_mm_sub_epi16(_mm_sub_epi16(_mm_avg_epu16(q2, q0), q1), d), 1),
              t_half_neg, t_half);
    __m128i np0 = _mm_add_epi16(p0, d), nq0 = _mm_sub_epi16(q0, d);
    __m128i np1 = _mm_add_epi16(p1, dp1), nq1 = _mm_add_epi16(q1, dq1);
    if constexpr (Max != 255) {  // 8-bit results saturate when they are packed
        const __m128i max = _mm_set1_epi16(Max);
        np0 = clamp(np0, zero, max);
        nq0 = clamp(nq0, zero, max);
        np1 = clamp(np1, zero, max);
        nq1 = clamp(nq1, zero, max);
    }

    // Strong filter values, each kept within 2 tc of the old sample.
    const __m128i t2 = _mm_add_epi16(t, t);
    auto near = [&](__m128i value, __m128i old) {
        return clamp(value, _mm_sub_epi16(old, t2), _mm_add_epi16(old, t2));
    };
    const __m128i four = _mm_set1_epi16(4), two = _mm_set1_epi16(2);
    const __m128i p0q0 = _mm_add_epi16(p0, q0);
    const __m128i mid = _mm_add_epi16(p0q0, _mm_add_epi16(p1, q1));  // p1 + p0 + q0 + q1
    const __m128i mid2 = _mm_add_epi16(_mm_add_epi16(mid, mid), four);
    const __m128i sp0 = near(_mm_srli_epi16(_mm_sub_epi16(_mm_add_epi16(mid2, p2), q1), 3), p0);
    const __m128i sq0 = near(_mm_srli_epi16(_mm_sub_epi16(_mm_add_epi16(mid2, q2), p1), 3), q0);
    const __m128i p21 = _mm_add_epi16(_mm_add_epi16(p2, p1), p0q0);  // p2 + p1 + p0 + q0
    const __m128i q21 = _mm_add_epi16(_mm_add_epi16(q2, q1), p0q0);
    const __m128i sp1 = near(_mm_srli_epi16(_mm_add_epi16(p21, two), 2), p1);
    const __m128i sq1 = near(_mm_srli_epi16(_mm_add_epi16(q21, two), 2), q1);
    const __m128i sp2 = near(
        _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(p21, four),
                                     _mm_add_epi16(_mm_add_epi16(p3, p3), _mm_add_epi16(p2, p2))),
                       3),
        p2);
    const __m128i sq2 = near(
        _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(q21, four),
                                     _mm_add_epi16(_mm_add_epi16(q3, q3), _mm_add_epi16(q2, q2))),
                       3),
        q2);

    v[1] = _mm_blendv_epi8(p2, sp2, strong);
    v[2] = _mm_blendv_epi8(_mm_blendv_epi8(p1, np1, _mm_and_si128(normal, dep)), sp1, strong);
    v[3] = _mm_blendv_epi8(_mm_blendv_epi8(p0, np0, normal), sp0, strong);
    v[4] = _mm_blendv_epi8(_mm_blendv_epi8(q0, nq0, normal), sq0, strong);
    v[5] = _mm_blendv_epi8(_mm_blendv_epi8(q1, nq1, _mm_and_si128(normal, deq)), sq1, strong);
    v[6] = _mm_blendv_epi8(q2, sq2, strong);
    return true;
}

// Eight samples at p as 16-bit lanes, and back.
__m128i load8(const uint8_t* p) {
    return _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}
__m128i load8(const uint16_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
void store8(uint8_t* p, __m128i v) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(v, v));
}
void store8(uint16_t* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

template <typename P, bool Vertical>
void luma(P* q0, ptrdiff_t stride, const int32_t beta[2], const int32_t tc[2], const int32_t*,
          const int32_t*) {
    constexpr int kMax = sizeof(P) == 1 ? 255 : 1023;
    __m128i v[8];
    if constexpr (Vertical) {
        for (int line = 0; line < 8; line++)
            v[line] = load8(q0 + line * stride - 4);
        simd::transpose8x8_16(v);
        if (!filter_luma<kMax>(v, beta, tc))
            return;
        simd::transpose8x8_16(v);
        for (int line = 0; line < 8; line++)
            store8(q0 + line * stride - 4, v[line]);
    } else {
        for (int k = 0; k < 8; k++)
            v[k] = load8(q0 + (k - 4) * stride);
        if (!filter_luma<kMax>(v, beta, tc))
            return;
        for (int k = 1; k < 7; k++)
            store8(q0 + (k - 4) * stride, v[k]);
    }
}

}  // namespace

void h265d_init_deblock_kernels_sse41(H265D_KernelTable* t) {
    t->stDeblock8.apfLuma[0] = luma<uint8_t, true>;
    t->stDeblock8.apfLuma[1] = luma<uint8_t, false>;
    t->stDeblock16.apfLuma[0] = luma<uint16_t, true>;
    t->stDeblock16.apfLuma[1] = luma<uint16_t, false>;
}

}  // namespace h265d
