// SSE4.1 forms of the intra prediction and reference smoothing kernels (built with -msse4.1).
// Sums run in 16-bit lanes, where every intermediate of 8- and 10-bit samples fits (planar
// at most 64 x 1023 + 32 as an unsigned value); loads of the reference arrays stay inside
// the samples the plain kernels read, and every store stays inside the N x N block.
#include <smmintrin.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "player/hevc/kernels/h265d_kernel_table.h"
#include "player/hevc/kernels/h265d_size_slots.h"
#include "player/hevc/kernels/x86/h265d_x86.h"
#include "player/hevc/kernels/x86/transpose_sse2.h"

namespace h265d {

namespace {

using V = __m128i;

// Any N other than 4, 8 or 16 yields 5, so the template is only right for the four block sizes 4
// to 32. Planar shifts by one more than this, since its weights add up to 2N: for N = 8 they total
// 16 and the shift is 4.
template <int N>
constexpr int kLog2 = N == 4    ? 2
                      : N == 8  ? 3
                      : N == 16 ? 4
                                : 5;

// Two-byte samples are taken as 10-bit throughout, so the limit follows from the sample type and
// not from a bit depth argument.
template <typename P>
constexpr int kMax = sizeof(P) == 1 ? 255 : 1023;

// Moves of 4, 8 or 16 bytes.
template <int Bytes>
V load_bytes(const void* p) {
    // Exactly Bytes bytes are read and the rest of the register is zero. The 4-byte case goes
    // through memcpy because p may have any alignment. A size other than 4 or 8 ends in the
    // 16-byte branch.
    if constexpr (Bytes == 4) {
        int v;
        std::memcpy(&v, p, 4);
        return _mm_cvtsi32_si128(v);
    } else if constexpr (Bytes == 8) {
        return _mm_loadl_epi64(static_cast<const V*>(p));
    } else {
        return _mm_loadu_si128(static_cast<const V*>(p));
    }
}

template <int Bytes>
void store_bytes(void* p, V v) {
    // Only the low Bytes bytes of v reach memory, so callers may leave anything in the upper part,
    // and neighbouring samples right of a narrow block stay untouched.
    if constexpr (Bytes == 4) {
        const int x = _mm_cvtsi128_si32(v);
        std::memcpy(p, &x, 4);
    } else if constexpr (Bytes == 8) {
        _mm_storel_epi64(static_cast<V*>(p), v);
    } else {
        _mm_storeu_si128(static_cast<V*>(p), v);
    }
}

// N samples from src to dst.
template <typename P, int N>
void copy_row(P* dst, const P* src) {
    // The row is 4, 8, 16, 32 or 64 bytes for the sizes used here, so it is either one short move
    // or a whole number of 16-byte moves, and nothing past sample N - 1 is read or written.
    constexpr int kBytes = N * static_cast<int>(sizeof(P));
    if constexpr (kBytes < 16) {
        store_bytes<kBytes>(dst, load_bytes<kBytes>(src));
    } else {
        auto* d = reinterpret_cast<uint8_t*>(dst);
        const auto* s = reinterpret_cast<const uint8_t*>(src);
        for (int i = 0; i < kBytes; i += 16)
            store_bytes<16>(d + i, load_bytes<16>(s + i));
    }
}

// N samples of value v (a register of v in every sample).
template <typename P, int N>
void fill_row(P* dst, V v) {
    constexpr int kBytes = N * static_cast<int>(sizeof(P));
    if constexpr (kBytes < 16) {
        store_bytes<kBytes>(dst, v);
    } else {
        auto* d = reinterpret_cast<uint8_t*>(dst);
        for (int i = 0; i < kBytes; i += 16)
            store_bytes<16>(d + i, v);
    }
}

template <typename P>
V splat(int v) {
    // The casts only keep the low bits: 255 becomes the byte 0xFF, which is the same sample once
    // stored.
    if constexpr (sizeof(P) == 1) {
        return _mm_set1_epi8(static_cast<char>(v));
    } else {
        return _mm_set1_epi16(static_cast<int16_t>(v));
    }
}

// W samples as 16-bit lanes, eight a register (W = 4 fills the low half).
template <typename P, int W>
void load_lanes(const P* src, V* v) {
    // v must have room for W / 8 registers, or one when W is 4. Bytes are zero-extended, so the
    // lanes can be used as signed or unsigned 16-bit values.
    if constexpr (W == 4) {
        const V x = load_bytes<4 * sizeof(P)>(src);
        v[0] = sizeof(P) == 1 ? _mm_cvtepu8_epi16(x) : x;
    } else {
        for (int c = 0; c < W / 8; c++) {
            const V x = load_bytes<8 * sizeof(P)>(src + 8 * c);
            v[c] = sizeof(P) == 1 ? _mm_cvtepu8_epi16(x) : x;
        }
    }
}

// W samples from 16-bit lanes; the 8-bit form clips to 0..255 as it packs.
template <typename P, int W>
void store_lanes(P* dst, const V* v) {
    // The 16-bit form stores the lanes as they are, so a caller whose values can leave 0..1023 has
    // to clip first, as horizontal does. The packing of the 8-bit form reads lanes as signed, so
    // they must be below 32768 by then.
    if constexpr (sizeof(P) == 2) {
        if constexpr (W == 4) {
            store_bytes<8>(dst, v[0]);
        } else {
            for (int c = 0; c < W / 8; c++)
                store_bytes<16>(dst + 8 * c, v[c]);
        }
    } else if constexpr (W < 16) {
        store_bytes<W>(dst, _mm_packus_epi16(v[0], v[0]));
    } else {
        for (int c = 0; c < W / 8; c += 2)
            store_bytes<16>(dst + 8 * c, _mm_packus_epi16(v[c], v[c + 1]));
    }
}

// Lanes x + 1 for x = 8c .. 8c + 7.
inline V ramp(int c) {
    // The register index c moves the ramp on by eight columns: c = 3 gives 25 to 32, the last
    // columns of a 32-wide row.
    return _mm_add_epi16(_mm_setr_epi16(1, 2, 3, 4, 5, 6, 7, 8), _mm_set1_epi16(8 * c));
}

// The rows of the planar sum change by (bl - T[x]) from one to the next; the 16-bit lanes
// wrap in between but every final sum fits.
template <typename P, int N>
void planar(const P* T, const P* L, ptrdiff_t stride, P* dst) {
    // Rounds up so that a 4-wide block still gets one register: N = 4 and 8 give 1, 16 gives 2 and
    // 32 gives 4.
    constexpr int K = (N + 7) / 8;
    V t[K], sum[K], delta[K], wl[K];
    load_lanes<P, N>(T, t);
    // Besides the N samples above and to the left, planar reads one more from each array, T[N] and
    // L[N], the far ends it interpolates towards.
    const V tr = _mm_set1_epi16(T[N]), bl = _mm_set1_epi16(L[N]);
    for (int c = 0; c < K; c++) {
        const V xp1 = ramp(c);
        wl[c] = _mm_sub_epi16(_mm_set1_epi16(N), xp1);
        // This is the sum of row 0 without its left-sample term, rounding N included. With N = 4,
        // T[0] = 10, T[4] = 50 and L[4] = 30, column 0 starts at 50 + 3 * 10 + 30 + 4 = 114; L[0]
        // = 20 then adds 3 * 20, and 174 >> 3 gives 21.
        sum[c] = _mm_add_epi16(
            _mm_add_epi16(_mm_mullo_epi16(xp1, tr), _mm_mullo_epi16(_mm_set1_epi16(N - 1), t[c])),
            _mm_add_epi16(bl, _mm_set1_epi16(N)));
        delta[c] = _mm_sub_epi16(bl, t[c]);
    }
    for (int y = 0; y < N; y++) {
        const V l = _mm_set1_epi16(L[y]);
        V out[K];
        for (int c = 0; c < K; c++) {
            // The shift has to be logical: a 32x32 block of 10-bit samples can reach 65504, which
            // an arithmetic shift would treat as negative. The left term goes into out only, so
            // that sum carries just the part that steps by delta.
            out[c] = _mm_srli_epi16(_mm_add_epi16(sum[c], _mm_mullo_epi16(wl[c], l)), kLog2<N> + 1);
            sum[c] = _mm_add_epi16(sum[c], delta[c]);
        }
        store_lanes<P, N>(dst + y * stride, out);
    }
}

// 32x32 only: no edge filter.
template <typename P>
void dc32(int, P* T, P* L, ptrdiff_t stride, P* dst) {
    int sum;
    if constexpr (sizeof(P) == 1) {
        const V z = _mm_setzero_si128();
        // The sum of absolute differences against zero adds up eight bytes into each 64-bit half,
        // so nothing can overflow; the two halves are joined after both arrays are in.
        auto sad = [&](const P* p) {
            return _mm_add_epi64(_mm_sad_epu8(load_bytes<16>(p), z),
                                 _mm_sad_epu8(load_bytes<16>(p + 16), z));
        };
        const V s = _mm_add_epi64(sad(T), sad(L));
        sum = _mm_cvtsi128_si32(_mm_add_epi64(s, _mm_srli_si128(s, 8)));
    } else {
        V s = _mm_setzero_si128();
        // Each lane collects eight samples, at most 8 * 1023 = 8184, so 16 bits are enough here.
        // The total of all 64 can reach 65472, which is why the multiply-add by ones widens to 32
        // bits before the lanes are joined.
        for (int i = 0; i < 32; i += 8)
            s = _mm_add_epi16(s, _mm_add_epi16(load_bytes<16>(T + i), load_bytes<16>(L + i)));
        s = _mm_madd_epi16(s, _mm_set1_epi16(1));
        s = _mm_add_epi32(s, _mm_srli_si128(s, 8));
        sum = _mm_cvtsi128_si32(_mm_add_epi32(s, _mm_srli_si128(s, 4)));
    }
    const V v = splat<P>((sum + 32) >> 6);
    for (int y = 0; y < 32; y++)
        fill_row<P, 32>(dst + y * stride, v);
}

template <typename P, int N>
void vertical(int c_idx, P* T, P* L, ptrdiff_t stride, P* dst) {
    // The plain copy comes first because the edge filter below then overwrites column 0. That
    // filter is for colour component 0 and blocks smaller than 32 only.
    for (int y = 0; y < N; y++)
        copy_row<P, N>(dst + y * stride, T);
    if (c_idx != 0 || N == 32)
        return;
    // Column 0 follows half the change along the left edge, with the shift rounding down: T[0] =
    // 100, L[y] = 61 and L[-1] = 70 give 100 + (-9 >> 1) = 95. The result can leave the sample
    // range at either end, hence the clamp.
    for (int y = 0; y < N; y++)
        dst[y * stride] = static_cast<P>(std::clamp(T[0] + ((L[y] - L[-1]) >> 1), 0, kMax<P>));
}

template <typename P, int N>
void horizontal(int c_idx, P* T, P* L, ptrdiff_t stride, P* dst) {
    for (int y = 0; y < N; y++)
        fill_row<P, N>(dst + y * stride, splat<P>(L[y]));
    if (c_idx != 0 || N == 32)
        return;
    constexpr int K = (N + 7) / 8;
    V t[K];
    load_lanes<P, N>(T, t);
    const V corner = _mm_set1_epi16(T[-1]), left = _mm_set1_epi16(L[0]);
    for (int c = 0; c < K; c++) {
        // The same half-gradient as in vertical, now along row 0. The difference may be negative,
        // so the shift is arithmetic and matches >> on int.
        t[c] = _mm_add_epi16(_mm_srai_epi16(_mm_sub_epi16(t[c], corner), 1), left);
        // Needed for 16-bit samples only, because store_lanes clips the 8-bit ones while packing.
        if constexpr (sizeof(P) == 2)
            t[c] = _mm_max_epi16(_mm_min_epi16(t[c], _mm_set1_epi16(1023)), _mm_setzero_si128());
    }
    // Replaces row 0, which the loop above has already filled with L[0], so it has to come after
    // that loop.
    store_lanes<P, N>(dst, t);
}

template <typename P, int N>
void mode2(int, P*, P* L, ptrdiff_t stride, P* dst) {
    // Each row starts one sample further down the left array, so the last row reads L[N] to L[2N -
    // 1] and the array must hold 2N samples.
    for (int y = 0; y < N; y++)
        copy_row<P, N>(dst + y * stride, L + y + 1);
}

template <typename P, int N>
void mode34(int, P* T, P*, ptrdiff_t stride, P* dst) {
    for (int y = 0; y < N; y++)
        copy_row<P, N>(dst + y * stride, T + y + 1);
}

// dst[-1 - k] = src[k] for k < N.
template <typename P, int N>
void store_reversed(P* dst, const P* src) {
    // A row shorter than one register is reversed sample by sample, since a 16-byte store would
    // write below the N samples that belong to it.
    constexpr int kPerVector = 16 / sizeof(P);
    if constexpr (N < kPerVector) {
        for (int k = 0; k < N; k++)
            dst[-1 - k] = src[k];
    } else {
        const V rev = sizeof(P) == 1
                          ? _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0)
                          : _mm_setr_epi8(14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1);
        // The source runs upwards while the destination runs downwards: with eight samples a
        // register, k = 0 fills dst[-8] to dst[-1] and k = 8 fills dst[-16] to dst[-9].
        for (int k = 0; k < N; k += kPerVector) {
            store_bytes<16>(dst - k - kPerVector, _mm_shuffle_epi8(load_bytes<16>(src + k), rev));
        }
    }
}

// The left column projected before the corner of T, then a diagonal copy.
template <typename P, int N>
void mode18(int, P* T, P* L, ptrdiff_t stride, P* dst) {
    // This writes T[-2] down to T[-N - 1], so T needs that much writable room in front of it.
    // T[-1] must already hold the corner, which becomes the main diagonal: row 0 starts there and
    // each later row starts one sample earlier.
    store_reversed<P, N>(T - 1, L);
    for (int y = 0; y < N; y++)
        copy_row<P, N>(dst + y * stride, T - y - 1);
}

// One line of the angular prediction from ref = main + (d >> 5) with fraction d & 31.
template <typename P, int N>
void angular_line(P* out, const P* main, int d) {
    // The shift rounds down and the mask keeps the remainder positive, so negative d works too: d
    // = -26 gives r = main - 1 and f = 6, as -32 + 6 = -26.
    const P* r = main + (d >> 5);
    const int f = d & 31;
    // A whole-sample position needs no blend, and skipping it also avoids reading r[N], which the
    // blend below does need.
    if (f == 0) {
        copy_row<P, N>(out, r);
        return;
    }
    const V round = _mm_set1_epi16(16);
    if constexpr (sizeof(P) == 1) {
        // Byte pairs (r[x], r[x + 1]) against the weights (32 - f, f).
        const V w = _mm_set1_epi16(static_cast<int16_t>((f << 8) | (32 - f)));
        // The weights add up to 32, so a pair gives at most 32 * 255 = 8160 and the saturating
        // multiply-add never saturates.
        auto weigh = [&](V pairs) {
            return _mm_srli_epi16(_mm_add_epi16(_mm_maddubs_epi16(pairs, w), round), 5);
        };
        if constexpr (N < 16) {
            const V v = weigh(_mm_unpacklo_epi8(load_bytes<N>(r), load_bytes<N>(r + 1)));
            store_bytes<N>(out, _mm_packus_epi16(v, v));
        } else {
            for (int x = 0; x < N; x += 16) {
                const V a = load_bytes<16>(r + x), b = load_bytes<16>(r + x + 1);
                store_bytes<16>(out + x, _mm_packus_epi16(weigh(_mm_unpacklo_epi8(a, b)),
                                                          weigh(_mm_unpackhi_epi8(a, b))));
            }
        }
    } else {
        const V w0 = _mm_set1_epi16(static_cast<int16_t>(32 - f));
        const V w1 = _mm_set1_epi16(static_cast<int16_t>(f));
        constexpr int kStep = N < 8 ? N : 8;
        for (int x = 0; x < N; x += kStep) {
            const V a = load_bytes<2 * kStep>(r + x), b = load_bytes<2 * kStep>(r + x + 1);
            // With 10-bit samples the sum is at most 32 * 1023 + 16 = 32752, which fits a 16-bit
            // lane.
            const V v =
                _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(a, w0), _mm_mullo_epi16(b, w1)), round);
            store_bytes<2 * kStep>(out + x, _mm_srli_epi16(v, 5));
        }
    }
}

// An 8x8 tile of src (rows src_len samples apart) transposed into dst.
inline void transpose8x8_8(const uint8_t* src, int src_len, uint8_t* dst, ptrdiff_t stride) {
    V l[8];
    for (int m = 0; m < 8; m++)
        l[m] = load_bytes<8>(src + m * src_len);
    // Three rounds of interleaving, by 1, 2 and 4 bytes, gather the k-th byte of every source row.
    // Each final register then holds two output rows, one in each half, which is why the loop
    // below stores twice.
    const V a0 = _mm_unpacklo_epi8(l[0], l[1]), a1 = _mm_unpacklo_epi8(l[2], l[3]);
    const V a2 = _mm_unpacklo_epi8(l[4], l[5]), a3 = _mm_unpacklo_epi8(l[6], l[7]);
    const V b0 = _mm_unpacklo_epi16(a0, a1), b1 = _mm_unpackhi_epi16(a0, a1);
    const V b2 = _mm_unpacklo_epi16(a2, a3), b3 = _mm_unpackhi_epi16(a2, a3);
    const V rows[4] = {_mm_unpacklo_epi32(b0, b2), _mm_unpackhi_epi32(b0, b2),
                       _mm_unpacklo_epi32(b1, b3), _mm_unpackhi_epi32(b1, b3)};
    for (int k = 0; k < 4; k++) {
        store_bytes<8>(dst + 2 * k * stride, rows[k]);
        store_bytes<8>(dst + (2 * k + 1) * stride, _mm_unpackhi_epi64(rows[k], rows[k]));
    }
}

inline void transpose8x8_16(const uint16_t* src, int src_len, uint16_t* dst, ptrdiff_t stride) {
    V l[8];
    for (int m = 0; m < 8; m++)
        l[m] = load_bytes<16>(src + m * src_len);
    simd::transpose8x8_16(l);
    for (int k = 0; k < 8; k++)
        store_bytes<16>(dst + k * stride, l[k]);
}

// dst[k][j] = buf[j][k] for an N x N block.
template <typename P, int N>
void store_transposed(const P* buf, P* dst, ptrdiff_t stride) {
    if constexpr (N == 4 && sizeof(P) == 1) {
        // All sixteen samples fit one register, so a single shuffle picks every fourth byte: 0, 4,
        // 8, 12 make up the first output row.
        const V t = _mm_shuffle_epi8(load_bytes<16>(buf), _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2,
                                                                        6, 10, 14, 3, 7, 11, 15));
        store_bytes<4>(dst, t);
        store_bytes<4>(dst + stride, _mm_srli_si128(t, 4));
        store_bytes<4>(dst + 2 * stride, _mm_srli_si128(t, 8));
        store_bytes<4>(dst + 3 * stride, _mm_srli_si128(t, 12));
    } else if constexpr (N == 4) {
        V r01 = load_bytes<16>(buf), r23 = load_bytes<16>(buf + 8);
        simd::transpose4x4_16(r01, r23);
        store_bytes<8>(dst, r01);
        store_bytes<8>(dst + stride, _mm_unpackhi_epi64(r01, r01));
        store_bytes<8>(dst + 2 * stride, r23);
        store_bytes<8>(dst + 3 * stride, _mm_unpackhi_epi64(r23, r23));
    } else {
        for (int j = 0; j < N; j += 8) {
            for (int k = 0; k < N; k += 8) {
                if constexpr (sizeof(P) == 1) {
                    // The tile at row j, column k of buf lands at row k, column j of dst;
                    // transposing inside the tiles alone would leave them in the wrong places.
                    transpose8x8_8(buf + j * N + k, N, dst + k * stride + j, stride);
                } else {
                    transpose8x8_16(buf + j * N + k, N, dst + k * stride + j, stride);
                }
            }
        }
    }
}

// Modes 19-33 predict rows from T straight into the block; modes 3-17 predict columns from L
// as rows of a scratch block, then store it transposed.
template <typename P, int N>
void angular(int, int mode, P* T, P* L, ptrdiff_t stride, P* dst) {
    const int a = kH265dIntraAngle[mode];
    const bool vert = mode >= 18;
    P* main = vert ? T : L;
    // Has to precede the line loops, because a negative angle makes them read main at negative
    // indexes. With a = -26 and N = 8 the last line has d = -208, which is index -7 and fraction
    // 16.
    h265d_intra_project(mode, N, main, vert ? L : T);
    if (vert) {
        for (int y = 0; y < N; y++)
            angular_line<P, N>(dst + y * stride, main, (y + 1) * a);
        return;
    }
    alignas(16) P buf[N * N];
    for (int x = 0; x < N; x++)
        angular_line<P, N>(buf + x * N, main, (x + 1) * a);
    store_transposed<P, N>(buf, dst, stride);
}

// X[i] = (X[i - 1] + 2 X[i] + X[i + 1] + 2) >> 2 for i = 0..2N-2 from the unfiltered values,
// X[-1] being the (unfiltered) corner; X[2N - 1] stays.
template <typename P, int N>
void filter_121(P* X) {
    // The filter works from a copy because X is overwritten as it goes: the next vector still
    // needs the old value of the sample just before it. In the copy line[i] is X[i - 1], so the
    // three loads at i, i + 1 and i + 2 are the left, middle and right neighbours.
    alignas(16) P line[2 * N + 2];  // X[-1] .. X[2N - 1], then a spare sample
    std::memcpy(line, X - 1, (2 * N + 1) * sizeof(P));
    // The last vector reads this spare sample as the right neighbour of X[2N - 1]. Its value does
    // not matter, as that one result is replaced by the saved sample at the end.
    line[2 * N + 1] = 0;
    const P last = X[2 * N - 1];
    const V two = _mm_set1_epi16(2);
    auto filter = [&](V a, V b, V c) {
        return _mm_srli_epi16(
            _mm_add_epi16(_mm_add_epi16(a, c), _mm_add_epi16(_mm_add_epi16(b, b), two)), 2);
    };
    if constexpr (sizeof(P) == 1) {
        const V z = _mm_setzero_si128();
        // Each step stores 16 samples, so 2N must be a multiple of 16; the smallest size used, N =
        // 8, takes exactly one step.
        for (int i = 0; i < 2 * N; i += 16) {
            const V a = load_bytes<16>(line + i), b = load_bytes<16>(line + i + 1),
                    c = load_bytes<16>(line + i + 2);
            const V lo =
                filter(_mm_unpacklo_epi8(a, z), _mm_unpacklo_epi8(b, z), _mm_unpacklo_epi8(c, z));
            const V hi =
                filter(_mm_unpackhi_epi8(a, z), _mm_unpackhi_epi8(b, z), _mm_unpackhi_epi8(c, z));
            store_bytes<16>(X + i, _mm_packus_epi16(lo, hi));
        }
    } else {
        for (int i = 0; i < 2 * N; i += 8) {
            store_bytes<16>(X + i, filter(load_bytes<16>(line + i), load_bytes<16>(line + i + 1),
                                          load_bytes<16>(line + i + 2)));
        }
    }
    X[2 * N - 1] = last;
}

// X[i] = ((63 - i) corner + (i + 1) X[63] + 32) >> 6 for i = 0..63 (i = 63 gives X[63]).
template <typename P>
void strong_fill(P* X, int corner) {
    const V c = _mm_set1_epi16(static_cast<int16_t>(corner));
    // Read before anything is stored, since the fill overwrites X[63] as well. With corner 100 and
    // X[63] = 164, X[0] becomes (6300 + 164 + 32) >> 6 = 101.
    const V end = _mm_set1_epi16(static_cast<int16_t>(X[63]));
    V out[8];
    for (int k = 0; k < 8; k++) {
        const V ip1 = ramp(k);
        const V sum =
            _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_sub_epi16(_mm_set1_epi16(64), ip1), c),
                                        _mm_mullo_epi16(ip1, end)),
                          _mm_set1_epi16(32));
        // Sums reach 64 * 1023 + 32 = 65504 for 10-bit samples, so the lanes are unsigned and the
        // shift logical.
        out[k] = _mm_srli_epi16(sum, 6);
    }
    store_lanes<P, 64>(X, out);
}

// Keeps the plain kernel's mode test, so that the form equals it for every mode.
template <typename P, int N>
void smooth(int strong_enabled, int mode, P* L, P* T) {
    // Distance to the pure horizontal (10) and vertical (26) modes; the smaller the block, the
    // further away a mode must be to be smoothed. Mode 20 has distance 6, so it is smoothed at 16
    // and 32 but not at 8.
    const int dist = std::min(std::abs(mode - 10), std::abs(mode - 26));
    if (dist < (N == 8 ? 8 : N == 16 ? 2 : 1))
        return;
    const int corner = L[-1];
    if (N == 32 && strong_enabled) {
        const int t = sizeof(P) == 1 ? 8 : 32;
        // Both edges must be nearly straight, judged by how far the middle sample lies from the
        // line between the ends. If only one passes, both get the ordinary filter. The strong path
        // leaves the corner as it is.
        if (std::abs(corner + T[63] - 2 * T[31]) < t && std::abs(corner + L[63] - 2 * L[31]) < t) {
            strong_fill(T, corner);
            strong_fill(L, corner);
            return;
        }
    }
    // Computed before the two filters, which change L[0] and T[0], but stored after them, because
    // each filter reads the unfiltered corner at X[-1]. Both arrays carry their own copy of the
    // corner, so both are updated.
    const P filtered = static_cast<P>((L[0] + 2 * corner + T[0] + 2) >> 2);
    filter_121<P, N>(L);
    filter_121<P, N>(T);
    L[-1] = T[-1] = filtered;
}

H265D_SIZED_KERNEL(planar)
H265D_SIZED_KERNEL(vertical)
H265D_SIZED_KERNEL(horizontal)
H265D_SIZED_KERNEL(mode2)
H265D_SIZED_KERNEL(mode18)
H265D_SIZED_KERNEL(mode34)
H265D_SIZED_KERNEL(angular)

template <typename P>
void fill_depth(H265D_KernelTable* t) {
    h265d_fill_sizes<planar_k, P>(t->stIntraPlanar.of<P>());
    h265d_fill_sizes<angular_k, P>(t->stIntraAngular.of<P>());
    t->stIntraDc.of<P>()[3] = dc32<P>;  // the smaller DC blocks keep the plain kernels
    h265d_fill_sizes<vertical_k, P>(t->stIntraVertical.of<P>());
    h265d_fill_sizes<horizontal_k, P>(t->stIntraHorizontal.of<P>());
    h265d_fill_sizes<mode34_k, P>(t->stIntraMode34.of<P>());
    h265d_fill_sizes<mode2_k, P>(t->stIntraMode2.of<P>());
    h265d_fill_sizes<mode18_k, P>(t->stIntraMode18.of<P>());
    H265D_IntraSmoothFn<P>** s = t->stIntraSmooth.of<P>();
    // Smoothing slots begin at 8x8, so 32x32 is slot 2 here, while it is slot 3 in the DC table
    // above.
    s[0] = smooth<P, 8>;
    s[1] = smooth<P, 16>;
    s[2] = smooth<P, 32>;
}

}  // namespace

// Overwrites the slots of both sample types in t. The DC entries other than 32x32 are not touched,
// so they must be set by the time the table is used.
void h265d_init_intra_kernels_sse41(H265D_KernelTable* t) {
    fill_depth<uint8_t>(t);
    fill_depth<uint16_t>(t);
}

}  // namespace h265d
