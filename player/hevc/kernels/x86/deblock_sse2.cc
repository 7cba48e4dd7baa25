// SSE2 forms of the 8-bit chroma deblocking kernels without skip flags (built with -msse2).
// The eight lines along the edge are the eight 16-bit lanes of p1, p0, q0 and q1 (lanes 0-3
// the first segment, 4-7 the second). A segment with tc 0 comes back unchanged; when the
// second one has tc 0 (a last run of four chroma lines at the picture's bottom or right
// edge) its lines are not written.
#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "player/hevc/kernels/h265d_kernel_table.h"
#include "player/hevc/kernels/x86/h265d_x86.h"

namespace h265d {

namespace {

// p0 and q0 after filtering, packed: lanes 0-7 p0, 8-15 q0.
__m128i filter_chroma(__m128i p1, __m128i p0, __m128i q0, __m128i q1, const int32_t tc[2]) {
    const __m128i t = _mm_unpacklo_epi64(_mm_set1_epi16(static_cast<int16_t>(tc[0])),
                                         _mm_set1_epi16(static_cast<int16_t>(tc[1])));
    const __m128i sum = _mm_add_epi16(_mm_slli_epi16(_mm_sub_epi16(q0, p0), 2),
                                      _mm_add_epi16(_mm_sub_epi16(p1, q1), _mm_set1_epi16(4)));
    const __m128i delta = _mm_min_epi16(
        _mm_max_epi16(_mm_srai_epi16(sum, 3), _mm_sub_epi16(_mm_setzero_si128(), t)), t);
    return _mm_packus_epi16(_mm_add_epi16(p0, delta), _mm_sub_epi16(q0, delta));
}

__m128i widen(__m128i bytes) {
    return _mm_unpacklo_epi8(bytes, _mm_setzero_si128());
}

int32_t load32(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

// Stores the 16-bit lane Line of pairs (p0 and q0 of that line) at line Line from p.
template <int Line>
void store_pair(uint8_t* p, ptrdiff_t stride, __m128i pairs) {
    const uint16_t v = static_cast<uint16_t>(_mm_extract_epi16(pairs, Line));
    std::memcpy(p + Line * stride, &v, sizeof(v));
}

void chroma_ver(uint8_t* q0, ptrdiff_t stride, const int32_t tc[2], const int32_t*,
                const int32_t*) {
    // p1 p0 q0 q1 of each line; lines 0-3 in a, 4-7 in b.
    __m128i rows[4];
    for (int i = 0; i < 4; i++) {
        rows[i] = _mm_unpacklo_epi32(_mm_cvtsi32_si128(load32(q0 + 2 * i * stride - 2)),
                                     _mm_cvtsi32_si128(load32(q0 + (2 * i + 1) * stride - 2)));
    }
    const __m128i a = _mm_unpacklo_epi64(rows[0], rows[1]),
                  b = _mm_unpacklo_epi64(rows[2], rows[3]);
    const __m128i t0 = _mm_unpacklo_epi8(a, b), t1 = _mm_unpackhi_epi8(a, b);
    const __m128i u0 = _mm_unpacklo_epi8(t0, t1), u1 = _mm_unpackhi_epi8(t0, t1);
    const __m128i p = _mm_unpacklo_epi8(u0, u1);  // p1 of lines 0-7, then p0
    const __m128i q = _mm_unpackhi_epi8(u0, u1);  // q0, then q1
    const __m128i out = filter_chroma(widen(p), widen(_mm_srli_si128(p, 8)), widen(q),
                                      widen(_mm_srli_si128(q, 8)), tc);
    const __m128i pairs = _mm_unpacklo_epi8(out, _mm_srli_si128(out, 8));  // p0 q0 per line
    store_pair<0>(q0 - 1, stride, pairs);
    store_pair<1>(q0 - 1, stride, pairs);
    store_pair<2>(q0 - 1, stride, pairs);
    store_pair<3>(q0 - 1, stride, pairs);
    if (tc[1] != 0) {
        store_pair<4>(q0 - 1, stride, pairs);
        store_pair<5>(q0 - 1, stride, pairs);
        store_pair<6>(q0 - 1, stride, pairs);
        store_pair<7>(q0 - 1, stride, pairs);
    }
}

void chroma_hor(uint8_t* q0, ptrdiff_t stride, const int32_t tc[2], const int32_t*,
                const int32_t*) {
    auto row = [&](int k) {
        return widen(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(q0 + k * stride)));
    };
    const __m128i out = filter_chroma(row(-2), row(-1), row(0), row(1), tc);
    if (tc[1] != 0) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(q0 - stride), out);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(q0), _mm_srli_si128(out, 8));
    } else {
        const int32_t p0 = _mm_cvtsi128_si32(out), q0v = _mm_cvtsi128_si32(_mm_srli_si128(out, 8));
        std::memcpy(q0 - stride, &p0, sizeof(p0));
        std::memcpy(q0, &q0v, sizeof(q0v));
    }
}

}  // namespace

void h265d_init_deblock_kernels_sse2(H265D_KernelTable* t) {
    t->stDeblock8.apfChroma[0] = chroma_ver;
    t->stDeblock8.apfChroma[1] = chroma_hor;
}

}  // namespace h265d
