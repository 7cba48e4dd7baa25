// SSE4.1 forms of the flat dequantisation, the inverse transforms and transform skip (built
// with -msse4.1). Each gives the plain kernel's samples: sums are 16 x 16-bit multiply-adds
// into exact 32-bit lanes, the first stage saturates to 16 bits as the plain one does, and
// the residual is added with 16-bit saturation before the clip, which cannot change a
// clipped sample. Destination rows and coefficient blocks need no alignment.
#include <smmintrin.h>

#include <algorithm>
#include <cstring>

#include "player/hevc/kernels/h265d_kernel_table.h"
#include "player/hevc/kernels/h265d_transform_matrix.h"
#include "player/hevc/kernels/x86/h265d_x86.h"
#include "player/hevc/kernels/x86/transpose_sse2.h"

namespace h265d {

namespace {

using V = __m128i;

// A pair (a, b) of matrix values four times, for _mm_madd_epi16 against interleaved rows.
struct alignas(16) Pair {
    int16_t v[8];
};

constexpr Pair make_pair(int a, int b) {
    Pair p{};
    for (int i = 0; i < 8; i += 2) {
        p.v[i] = static_cast<int16_t>(a);
        p.v[i + 1] = static_cast<int16_t>(b);
    }
    return p;
}

inline V load(const Pair& p) {
    return _mm_load_si128(reinterpret_cast<const V*>(p.v));
}

// The odd half of the N-point transform: [i][p] weighs input rows 4p + 1 and 4p + 3 for
// output i.
template <int N>
struct OddPairs {
    Pair v[N / 2][N / 4];
};

template <int N>
constexpr OddPairs<N> make_odd_pairs() {
    OddPairs<N> t{};
    for (int i = 0; i < N / 2; i++) {
        for (int p = 0; p < N / 4; p++) {
            t.v[i][p] = make_pair(kH265dDct.c[(4 * p + 1) * (32 / N)][i],
                                  kH265dDct.c[(4 * p + 3) * (32 / N)][i]);
        }
    }
    return t;
}

template <int N>
constexpr OddPairs<N> kOdd = make_odd_pairs<N>();

// A 4-point matrix M[k][n] as pairs for inputs interleaved as (0, 1) and (2, 3):
// [n][0] weighs rows 0 and 1, [n][1] rows 2 and 3.
struct Pairs4 {
    Pair v[4][2];
};

constexpr Pairs4 make_pairs4(const int (&m)[4][4]) {
    Pairs4 t{};
    for (int n = 0; n < 4; n++) {
        t.v[n][0] = make_pair(m[0][n], m[1][n]);
        t.v[n][1] = make_pair(m[2][n], m[3][n]);
    }
    return t;
}

constexpr int kDct4[4][4] = {
    {64, 64, 64, 64}, {83, 36, -36, -83}, {64, -64, -64, 64}, {36, -83, 83, -36}};
constexpr Pairs4 kDct4Pairs = make_pairs4(kDct4);
constexpr Pairs4 kDst4Pairs = make_pairs4(kH265dDst);

constexpr Pair kEvenSum = make_pair(64, 64), kEvenDiff = make_pair(64, -64);
constexpr Pair kOdd0 = make_pair(83, 36), kOdd1 = make_pair(36, -83);

template <int Shift>
V round_pack(V lo, V hi) {
    const V r = _mm_set1_epi32(1 << (Shift - 1));
    return _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(lo, r), Shift),
                           _mm_srai_epi32(_mm_add_epi32(hi, r), Shift));
}

// Input rows of eight 16-bit lanes; rows at and beyond `limit` are zero and never read.
struct Rows {
    const int16_t* base;
    ptrdiff_t stride;  // in values
    int limit;

    V at(int k) const {
        return k < limit ? _mm_loadu_si128(reinterpret_cast<const V*>(base + k * stride))
                         : _mm_setzero_si128();
    }
};

// The N-point inverse DCT of eight lanes by even and odd halves: output i in lo[i] (lanes
// 0-3) and hi[i] (lanes 4-7) as exact 32-bit sums. The inputs are rows k * step.
template <int N>
void idct8_lanes(const Rows& in, int step, V* lo, V* hi) {
    if constexpr (N == 4) {
        const V s0 = in.at(0), s1 = in.at(step), s2 = in.at(2 * step), s3 = in.at(3 * step);
        const V a_lo = _mm_unpacklo_epi16(s0, s2), a_hi = _mm_unpackhi_epi16(s0, s2);
        const V b_lo = _mm_unpacklo_epi16(s1, s3), b_hi = _mm_unpackhi_epi16(s1, s3);
        const V e0_lo = _mm_madd_epi16(a_lo, load(kEvenSum));
        const V e0_hi = _mm_madd_epi16(a_hi, load(kEvenSum));
        const V e1_lo = _mm_madd_epi16(a_lo, load(kEvenDiff));
        const V e1_hi = _mm_madd_epi16(a_hi, load(kEvenDiff));
        const V o0_lo = _mm_madd_epi16(b_lo, load(kOdd0));
        const V o0_hi = _mm_madd_epi16(b_hi, load(kOdd0));
        const V o1_lo = _mm_madd_epi16(b_lo, load(kOdd1));
        const V o1_hi = _mm_madd_epi16(b_hi, load(kOdd1));
        lo[0] = _mm_add_epi32(e0_lo, o0_lo);
        hi[0] = _mm_add_epi32(e0_hi, o0_hi);
        lo[1] = _mm_add_epi32(e1_lo, o1_lo);
        hi[1] = _mm_add_epi32(e1_hi, o1_hi);
        lo[2] = _mm_sub_epi32(e1_lo, o1_lo);
        hi[2] = _mm_sub_epi32(e1_hi, o1_hi);
        lo[3] = _mm_sub_epi32(e0_lo, o0_lo);
        hi[3] = _mm_sub_epi32(e0_hi, o0_hi);
    } else {
        // Odd inputs 1, 3, 5, ... interleaved in pairs; pairs of zero rows are skipped.
        V u_lo[N / 4], u_hi[N / 4];
        int pairs = 0;
        for (; pairs < N / 4 && (4 * pairs + 1) * step < in.limit; pairs++) {
            const V a = in.at((4 * pairs + 1) * step), b = in.at((4 * pairs + 3) * step);
            u_lo[pairs] = _mm_unpacklo_epi16(a, b);
            u_hi[pairs] = _mm_unpackhi_epi16(a, b);
        }
        V e_lo[N / 2], e_hi[N / 2];
        idct8_lanes<N / 2>(in, 2 * step, e_lo, e_hi);
        for (int i = 0; i < N / 2; i++) {
            V o_lo = _mm_setzero_si128(), o_hi = _mm_setzero_si128();
            for (int p = 0; p < pairs; p++) {
                const V c = load(kOdd<N>.v[i][p]);
                o_lo = _mm_add_epi32(o_lo, _mm_madd_epi16(u_lo[p], c));
                o_hi = _mm_add_epi32(o_hi, _mm_madd_epi16(u_hi[p], c));
            }
            lo[i] = _mm_add_epi32(e_lo[i], o_lo);
            hi[i] = _mm_add_epi32(e_hi[i], o_hi);
            lo[N - 1 - i] = _mm_sub_epi32(e_lo[i], o_lo);
            hi[N - 1 - i] = _mm_sub_epi32(e_hi[i], o_hi);
        }
    }
}

template <typename P>
constexpr int kShift2 = sizeof(P) == 1 ? 12 : 10;  // 20 - bit depth

// dst[0..7] += r with the clip to the sample range.
inline void add_row8(uint8_t* dst, V r) {
    const V p = _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const V*>(dst)));
    const V s = _mm_adds_epi16(p, r);
    _mm_storel_epi64(reinterpret_cast<V*>(dst), _mm_packus_epi16(s, s));
}

inline V clip10(V v) {
    return _mm_max_epi16(_mm_min_epi16(v, _mm_set1_epi16(1023)), _mm_setzero_si128());
}

inline void add_row8(uint16_t* dst, V r) {
    V* d = reinterpret_cast<V*>(dst);
    _mm_storeu_si128(d, clip10(_mm_adds_epi16(_mm_loadu_si128(d), r)));
}

// Rows 0..3 of a 4x4 block, two rows per register, added to dst.
inline void add_4x4(uint8_t* dst, ptrdiff_t stride, V r01, V r23) {
    auto rows = [&](int y) {
        uint32_t a, b;
        std::memcpy(&a, dst + y * stride, 4);
        std::memcpy(&b, dst + (y + 1) * stride, 4);
        return _mm_cvtepu8_epi16(_mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(a)),
                                                    _mm_cvtsi32_si128(static_cast<int>(b))));
    };
    const V s = _mm_packus_epi16(_mm_adds_epi16(rows(0), r01), _mm_adds_epi16(rows(2), r23));
    const int v[4] = {_mm_cvtsi128_si32(s), _mm_extract_epi32(s, 1), _mm_extract_epi32(s, 2),
                      _mm_extract_epi32(s, 3)};
    for (int y = 0; y < 4; y++)
        std::memcpy(dst + y * stride, &v[y], 4);
}

inline void add_4x4(uint16_t* dst, ptrdiff_t stride, V r01, V r23) {
    auto rows = [&](int y) {
        return _mm_unpacklo_epi64(
            _mm_loadl_epi64(reinterpret_cast<const V*>(dst + y * stride)),
            _mm_loadl_epi64(reinterpret_cast<const V*>(dst + (y + 1) * stride)));
    };
    const V s01 = clip10(_mm_adds_epi16(rows(0), r01));
    const V s23 = clip10(_mm_adds_epi16(rows(2), r23));
    _mm_storel_epi64(reinterpret_cast<V*>(dst), s01);
    _mm_storel_epi64(reinterpret_cast<V*>(dst + stride), _mm_unpackhi_epi64(s01, s01));
    _mm_storel_epi64(reinterpret_cast<V*>(dst + 2 * stride), s23);
    _mm_storel_epi64(reinterpret_cast<V*>(dst + 3 * stride), _mm_unpackhi_epi64(s23, s23));
}

// One 4-point pass over four lanes; inputs and outputs two rows per register.
template <int Shift>
void pass4(const Pairs4& m, V& r01, V& r23) {
    const V a = _mm_unpacklo_epi16(r01, _mm_srli_si128(r01, 8));  // rows 0, 1 interleaved
    const V b = _mm_unpacklo_epi16(r23, _mm_srli_si128(r23, 8));  // rows 2, 3
    V out[4];
    for (int n = 0; n < 4; n++) {
        out[n] =
            _mm_add_epi32(_mm_madd_epi16(a, load(m.v[n][0])), _mm_madd_epi16(b, load(m.v[n][1])));
    }
    r01 = round_pack<Shift>(out[0], out[1]);
    r23 = round_pack<Shift>(out[2], out[3]);
}

// 4x4 DST or DCT: columns, then rows, each pass on the transposed block.
template <typename P, const Pairs4& M>
void itx4_add(ptrdiff_t stride, int16_t* c, P* dst, int) {
    V r01 = _mm_loadu_si128(reinterpret_cast<const V*>(c));
    V r23 = _mm_loadu_si128(reinterpret_cast<const V*>(c + 8));
    pass4<7>(M, r01, r23);  // rows of the first stage
    simd::transpose4x4_16(r01, r23);
    pass4<kShift2<P>>(M, r01, r23);  // columns of the residual
    simd::transpose4x4_16(r01, r23);
    add_4x4(dst, stride, r01, r23);
}

template <typename P>
void skip4_add(ptrdiff_t stride, int16_t* c, P* dst, int) {
    constexpr int kShift = kShift2<P> - 7;
    const V round = _mm_set1_epi16(1 << (kShift - 1));
    const V r01 = _mm_loadu_si128(reinterpret_cast<const V*>(c));
    const V r23 = _mm_loadu_si128(reinterpret_cast<const V*>(c + 8));
    // Saturation of the rounding only meets values that clip to the top sample anyway.
    add_4x4(dst, stride, _mm_srai_epi16(_mm_adds_epi16(r01, round), kShift),
            _mm_srai_epi16(_mm_adds_epi16(r23, round), kShift));
}

// Rows of columns 0..8 * groups - 1 that may hold non-zero values.
template <int N>
int used_rows(const int16_t* c, int groups) {
    int rows = N;
    for (; rows > 1; rows--) {
        V any = _mm_setzero_si128();
        for (int g = 0; g < groups; g++) {
            any = _mm_or_si128(
                any, _mm_loadu_si128(reinterpret_cast<const V*>(c + (rows - 1) * N + 8 * g)));
        }
        if (!_mm_testz_si128(any, any))
            break;
    }
    return rows;
}

// Only coefficient (0, 0) can be non-zero: every residual sample is the same.
template <typename P, int N>
void add_dc(ptrdiff_t stride, int dc, P* dst) {
    const int g = std::clamp((64 * dc + 64) >> 7, -32768, 32767);
    const int r = (64 * g + (1 << (kShift2<P> - 1))) >> kShift2<P>;
    const V rv = _mm_set1_epi16(static_cast<int16_t>(r));
    for (int y = 0; y < N; y++) {
        for (int x = 0; x < N; x += 8)
            add_row8(dst + y * stride + x, rv);
    }
}

// 8x8, 16x16 and 32x32: the first stage over column groups of eight (at most `col_num`
// columns and the rows that hold values) into a transposed scratch block, then the second
// stage over row groups of eight, whose inputs stop at `col_num`.
template <typename P, int N>
void idct_add(ptrdiff_t stride, int16_t* c, P* dst, int col_num) {
    const int cols = N == 8 ? 8 : col_num;
    const int groups = (cols + 7) / 8;
    const int rows = N == 8 ? 8 : used_rows<N>(c, groups);
    if (N > 8 && rows == 1 && cols == 4 && (c[1] | c[2] | c[3]) == 0) {
        add_dc<P, N>(stride, c[0], dst);
        return;
    }
    alignas(16) int16_t scratch[N * N];  // column x of the first stage in row x
    V lo[N], hi[N], out[N];
    for (int g = 0; g < groups; g++) {
        idct8_lanes<N>(Rows{c + 8 * g, N, rows}, 1, lo, hi);
        for (int i = 0; i < N; i++)
            out[i] = round_pack<7>(lo[i], hi[i]);
        for (int t = 0; t < N / 8; t++) {
            simd::transpose8x8_16(out + 8 * t);
            for (int j = 0; j < 8; j++) {
                _mm_store_si128(reinterpret_cast<V*>(scratch + (8 * g + j) * N + 8 * t),
                                out[8 * t + j]);
            }
        }
    }
    for (int h = 0; h < N / 8; h++) {
        idct8_lanes<N>(Rows{scratch + 8 * h, N, cols}, 1, lo, hi);
        for (int x = 0; x < N; x++)
            out[x] = round_pack<kShift2<P>>(lo[x], hi[x]);
        for (int t = 0; t < N / 8; t++) {
            simd::transpose8x8_16(out + 8 * t);
            for (int j = 0; j < 8; j++)
                add_row8(dst + (8 * h + j) * stride + 8 * t, out[8 * t + j]);
        }
    }
}

// Eight coefficients a step; positions from `count` up to the next multiple of 8 are zero
// and stay zero. Products beyond 32 bits (only 10-bit blocks at qP 60 and above) saturate
// the result whatever their value, so the levels are first clamped to where they stay within
// 32 bits.
template <int Shift>
void dequant_flat(int count, int32_t scale, int16_t* c) {
    if (count <= 0)
        return;
    constexpr int kRound = 1 << (Shift - 1);
    V lo_limit = _mm_set1_epi16(-32768), hi_limit = _mm_set1_epi16(32767);
    if (scale > (0x7fffffff - kRound) / 32768) {
        const int limit = (0x7fffffff - kRound) / scale;
        lo_limit = _mm_set1_epi16(static_cast<int16_t>(-limit));
        hi_limit = _mm_set1_epi16(static_cast<int16_t>(limit));
    }
    const V s = _mm_set1_epi32(scale), r = _mm_set1_epi32(kRound);
    for (int i = 0; i < count; i += 8) {
        V* p = reinterpret_cast<V*>(c + i);
        const V v = _mm_max_epi16(_mm_min_epi16(_mm_loadu_si128(p), hi_limit), lo_limit);
        const V lo = _mm_mullo_epi32(_mm_cvtepi16_epi32(v), s);
        const V hi = _mm_mullo_epi32(_mm_cvtepi16_epi32(_mm_srli_si128(v, 8)), s);
        _mm_storeu_si128(p, _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(lo, r), Shift),
                                            _mm_srai_epi32(_mm_add_epi32(hi, r), Shift)));
    }
}

template <typename P>
void fill_itx(H265D_ItxAddFn<P>** slots) {
    slots[0] = itx4_add<P, kDst4Pairs>;
    slots[1] = itx4_add<P, kDct4Pairs>;
    slots[2] = idct_add<P, 8>;
    slots[3] = idct_add<P, 16>;
    slots[4] = idct_add<P, 32>;
    slots[5] = skip4_add<P>;
}

}  // namespace

void h265d_init_transform_kernels_sse41(H265D_KernelTable* t) {
    // The same sharing as the plain table: the shift depends on depth and size only.
    t->apfDequantFlat[0] = dequant_flat<1>;
    t->apfDequantFlat[1] = dequant_flat<2>;
    t->apfDequantFlat[2] = dequant_flat<3>;
    t->apfDequantFlat[3] = dequant_flat<4>;
    t->apfDequantFlat[4] = dequant_flat<3>;
    t->apfDequantFlat[5] = dequant_flat<4>;
    t->apfDequantFlat[6] = dequant_flat<5>;
    t->apfDequantFlat[7] = dequant_flat<6>;
    fill_itx<uint8_t>(t->stItx.a8);
    fill_itx<uint16_t>(t->stItx.a16);
}

}  // namespace h265d
