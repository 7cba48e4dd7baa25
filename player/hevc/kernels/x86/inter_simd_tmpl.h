// Vector forms of the inter prediction kernels (uni-prediction, the two bi-prediction stages
// and weighted prediction), shared by the SSE4.1 and AVX2 files. A vector type `V` holds kN
// 16-bit values (8 or 16): V128 is defined here, a wider type by the including file, which
// also defines the column split `Isa::columns`. Results equal the plain kernels'.
//
// Everything sits in an unnamed namespace: each file compiles its own copy for its
// instruction set, so a linker can never hand the SSE4.1 table code built for AVX2.
//
// Contract kept by every form: only the block is written (partial steps store exactly their
// samples); a partial step's loads may read up to 8 samples right of the filter footprint on
// the rows the filter reads, which the bordered reference planes provide, and intermediates
// only within their 64-value rows; no alignment is needed.
#pragma once

#include <smmintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "player/hevc/kernels/h265d_kernel_table.h"
#include "player/hevc/kernels/h265d_mc.h"

namespace h265d::simd {
namespace {

// pshufb masks that pair neighbouring bytes: mask k gives (b[2k + j], b[2k + j + 1]) in the
// j-th 16-bit lane, for the byte multiply-add of tap pair k; repeated for a second lane.
template <int K>
struct PairMask {
    alignas(32) static constexpr uint8_t kBytes[32] = {
        2 * K,     2 * K + 1, 2 * K + 1, 2 * K + 2, 2 * K + 2, 2 * K + 3, 2 * K + 3, 2 * K + 4,
        2 * K + 4, 2 * K + 5, 2 * K + 5, 2 * K + 6, 2 * K + 6, 2 * K + 7, 2 * K + 7, 2 * K + 8,
        2 * K,     2 * K + 1, 2 * K + 1, 2 * K + 2, 2 * K + 2, 2 * K + 3, 2 * K + 3, 2 * K + 4,
        2 * K + 4, 2 * K + 5, 2 * K + 5, 2 * K + 6, 2 * K + 6, 2 * K + 7, 2 * K + 7, 2 * K + 8};
};

inline const void* pair_mask(int k) {
    static constexpr const uint8_t* kMasks[4] = {PairMask<0>::kBytes, PairMask<1>::kBytes,
                                                 PairMask<2>::kBytes, PairMask<3>::kBytes};
    return kMasks[k];
}

// Eight 16-bit values in an SSE register.
struct V128 {
    using T = __m128i;
    static constexpr int kN = 8;

    static T set16(int v) { return _mm_set1_epi16(static_cast<int16_t>(v)); }
    static T set32(int v) { return _mm_set1_epi32(v); }
    static T mask(int k) { return _mm_load_si128(static_cast<const __m128i*>(pair_mask(k))); }
    static T add16(T a, T b) { return _mm_add_epi16(a, b); }
    static T adds16(T a, T b) { return _mm_adds_epi16(a, b); }
    static T sub16(T a, T b) { return _mm_sub_epi16(a, b); }
    static T add32(T a, T b) { return _mm_add_epi32(a, b); }
    template <int N>
    static T srai16(T a) {
        return _mm_srai_epi16(a, N);
    }
    template <int N>
    static T srai32(T a) {
        return _mm_srai_epi32(a, N);
    }
    template <int N>
    static T slli16(T a) {
        return _mm_slli_epi16(a, N);
    }
    static T sra32(T a, int n) { return _mm_sra_epi32(a, _mm_cvtsi32_si128(n)); }
    static T min16(T a, T b) { return _mm_min_epi16(a, b); }
    static T max16(T a, T b) { return _mm_max_epi16(a, b); }
    static T mulhrs(T a, T b) { return _mm_mulhrs_epi16(a, b); }
    static T madd(T a, T b) { return _mm_madd_epi16(a, b); }
    static T maddubs(T a, T b) { return _mm_maddubs_epi16(a, b); }
    static T shuffle8(T a, T m) { return _mm_shuffle_epi8(a, m); }
    static T unpacklo8(T a, T b) { return _mm_unpacklo_epi8(a, b); }
    static T unpacklo16(T a, T b) { return _mm_unpacklo_epi16(a, b); }
    static T unpackhi16(T a, T b) { return _mm_unpackhi_epi16(a, b); }
    static T unpacklo32(T a, T b) { return _mm_unpacklo_epi32(a, b); }
    static T unpackhi32(T a, T b) { return _mm_unpackhi_epi32(a, b); }
    static T packs32(T a, T b) { return _mm_packs_epi32(a, b); }

    // 16 bytes from p: the horizontal 8-bit filter's footprint of 8 outputs.
    static T bytes_h(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const T*>(p)); }
    // 8 bytes in the low half, for byte interleaving of two rows.
    static T bytes_row(const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const T*>(p)); }
    // 8 bytes widened to 16 bits.
    static T bytes_wide(const uint8_t* p) { return _mm_cvtepu8_epi16(bytes_row(p)); }
    static T words(const void* p) { return _mm_loadu_si128(static_cast<const T*>(p)); }

    // The first `bytes` (below 16) bytes of v.
    static void store_tail(uint8_t* p, T v, int bytes) {
        if (bytes & 8) {
            _mm_storel_epi64(reinterpret_cast<T*>(p), v);
            v = _mm_srli_si128(v, 8);
            p += 8;
        }
        if (bytes & 4) {
            const int32_t t = _mm_cvtsi128_si32(v);
            std::memcpy(p, &t, 4);
            v = _mm_srli_si128(v, 4);
            p += 4;
        }
        if (bytes & 2) {
            const uint16_t t = static_cast<uint16_t>(_mm_extract_epi16(v, 0));
            std::memcpy(p, &t, 2);
            v = _mm_srli_si128(v, 2);
            p += 2;
        }
        if (bytes & 1)
            *p = static_cast<uint8_t>(_mm_extract_epi8(v, 0));
    }
    // n (1..8) values, narrowed to bytes with unsigned saturation.
    static void store_bytes(uint8_t* p, T v, int n) {
        const T b = _mm_packus_epi16(v, v);
        if (n == kN) {
            _mm_storel_epi64(reinterpret_cast<T*>(p), b);
        } else {
            store_tail(p, b, n);
        }
    }
    // n (1..8) 16-bit values.
    static void store_words(void* p, T v, int n) {
        if (n == kN) {
            _mm_storeu_si128(static_cast<T*>(p), v);
        } else {
            store_tail(static_cast<uint8_t*>(p), v, 2 * n);
        }
    }
    static void copy_bytes(uint8_t* d, const uint8_t* s, int bytes) {
        int i = 0;
        for (; i + 16 <= bytes; i += 16)
            _mm_storeu_si128(reinterpret_cast<T*>(d + i), words(s + i));
        if (i < bytes)
            store_tail(d + i, words(s + i), bytes - i);
    }
};

// Tap pairs of one filter: bytes for the multiply-add of 8-bit samples, 16-bit values for that
// of 16-bit samples and of filtered rows. NT is 8 (luma) or 4 (chroma).
template <class V, int NT>
struct Taps {
    typename V::T b[NT / 2], w[NT / 2], m[NT / 2];  // m: the byte-pairing masks
    // Inlined so that the taps of a direction a kernel does not filter cost nothing.
    [[gnu::always_inline]] explicit Taps(const int8_t* f) {
        for (int k = 0; k < NT / 2; k++) {
            m[k] = V::mask(k);
            b[k] = V::set16((f[2 * k] & 0xFF) | (f[2 * k + 1] & 0xFF) << 8);
            w[k] = V::set32((f[2 * k] & 0xFFFF) |
                            static_cast<int>(static_cast<uint32_t>(f[2 * k + 1]) << 16));
        }
    }
};

// Horizontal filter of 8-bit samples from p (the first tap's sample): the 16-bit sums.
template <class V, int NT>
[[gnu::always_inline]] inline typename V::T hfilter(const uint8_t* p, const Taps<V, NT>& t) {
    const typename V::T s = V::bytes_h(p);
    typename V::T sum = V::maddubs(V::shuffle8(s, t.m[0]), t.b[0]);
    for (int k = 1; k < NT / 2; k++)
        sum = V::add16(sum, V::maddubs(V::shuffle8(s, t.m[k]), t.b[k]));
    return sum;
}

// Horizontal filter of 16-bit samples: even outputs from the loads at even offsets, odd
// outputs from the odd ones, then put in order; the sums shifted right by 2.
template <class V, int NT>
[[gnu::always_inline]] inline typename V::T hfilter(const uint16_t* p, const Taps<V, NT>& t) {
    typename V::T e = V::madd(V::words(p), t.w[0]), o = V::madd(V::words(p + 1), t.w[0]);
    for (int k = 1; k < NT / 2; k++) {
        e = V::add32(e, V::madd(V::words(p + 2 * k), t.w[k]));
        o = V::add32(o, V::madd(V::words(p + 2 * k + 1), t.w[k]));
    }
    return V::packs32(V::template srai32<2>(V::unpacklo32(e, o)),
                      V::template srai32<2>(V::unpackhi32(e, o)));
}

// A luma two-dimensional prediction keeps its filtered rows and results minus kOffsetForm, so
// that every value fits 16 bits; consumers add it back.
constexpr bool offset_form(int nt, int k) {
    return k == 3 && nt == 8;
}

// The prediction of kN values of one row at p, at the standard's 14-bit precision, for the
// kinds without a vertical filter. K: 0 whole sample, 1 horizontal.
template <class V, typename P, int NT, int K>
[[gnu::always_inline]] inline typename V::T predict_row(const P* p, const Taps<V, NT>& hx) {
    if constexpr (K == 1) {
        return hfilter(p - (NT / 2 - 1), hx);
    } else if constexpr (sizeof(P) == 1) {
        return V::template slli16<6>(V::bytes_wide(p));
    } else {
        return V::template slli16<4>(V::words(p));
    }
}

// The prediction of one column strip with a vertical filter, row after row from the top
// (offset form where offset_form says). K: 2 vertical, 3 both. The vertical multiply-adds
// take rows in interleaved pairs; each pair serves every second output row, so a ring keeps
// the pairs (row r, row r + 1) of the last NT rows and each row is interleaved once.
template <class V, typename P, int NT, int K>
class Strip {
public:
    using T = typename V::T;
    static constexpr bool kOffset = offset_form(NT, K);
    // 8-bit samples filtered vertically only: byte pairs, one vector a pair.
    static constexpr bool kBytes = K == 2 && sizeof(P) == 1;

    [[gnu::always_inline]] Strip(const P* src, ptrdiff_t stride, const Taps<V, NT>& hx,
                                 const Taps<V, NT>& vy)
        : row_(src - (NT / 2 - 1) * stride), stride_(stride), hx_(hx), vy_(vy) {
        prev_ = first_pass();
        for (int r = 0; r < NT - 2; r++)
            push(r, first_pass());
    }

    // Output row y (called for y = 0, 1, ...): pairs y, y + 2, ... of the strip's rows
    // counted from its first filtered row.
    [[gnu::always_inline]] T next(int y) {
        push(y + NT - 2, first_pass());
        if constexpr (kBytes) {
            T sum = V::maddubs(lo_[y & kRing], vy_.b[0]);
            for (int k = 1; k < NT / 2; k++)
                sum = V::add16(sum, V::maddubs(lo_[(y + 2 * k) & kRing], vy_.b[k]));
            return sum;
        } else {
            constexpr int kShift = K == 3 ? 6 : 2;
            T lo = V::madd(lo_[y & kRing], vy_.w[0]), hi = V::madd(hi_[y & kRing], vy_.w[0]);
            for (int k = 1; k < NT / 2; k++) {
                lo = V::add32(lo, V::madd(lo_[(y + 2 * k) & kRing], vy_.w[k]));
                hi = V::add32(hi, V::madd(hi_[(y + 2 * k) & kRing], vy_.w[k]));
            }
            return V::packs32(V::template srai32<kShift>(lo), V::template srai32<kShift>(hi));
        }
    }

private:
    static constexpr int kRing = NT - 1;

    // The next row as the vertical pass takes it: filtered (2-D), or the raw samples (8-bit:
    // bytes laid out for interleaving).
    [[gnu::always_inline]] T first_pass() {
        const P* p = row_;
        row_ += stride_;
        if constexpr (K == 3) {
            const T h = hfilter(p - (NT / 2 - 1), hx_);
            return kOffset ? V::sub16(h, V::set16(kOffsetForm)) : h;
        } else if constexpr (sizeof(P) == 1) {
            return V::bytes_row(p);
        } else {
            return V::words(p);
        }
    }

    // Stores pair r: the previous row with `cur`, which becomes the previous row.
    [[gnu::always_inline]] void push(int r, T cur) {
        if constexpr (kBytes) {
            lo_[r & kRing] = V::unpacklo8(prev_, cur);
        } else {
            lo_[r & kRing] = V::unpacklo16(prev_, cur);
            hi_[r & kRing] = V::unpackhi16(prev_, cur);
        }
        prev_ = cur;
    }

    const P* row_;
    ptrdiff_t stride_;
    const Taps<V, NT>& hx_;
    const Taps<V, NT>& vy_;
    T prev_;
    T lo_[NT], hi_[kBytes ? 1 : NT];
};

constexpr int kSecondShift8 = 7, kSecondShift16 = 5;

// Uni-prediction: rounds, shifts and clips into the picture.
template <typename P, bool Offset>
struct UniOut {
    P* dst;
    ptrdiff_t stride;

    template <class V>
    [[gnu::always_inline]] void put(int x, int y, typename V::T v, int n) const {
        P* d = dst + y * stride + x;
        if constexpr (sizeof(P) == 1) {
            v = V::mulhrs(v, V::set16(512));  // (v + 32) >> 6
            if (Offset)
                v = V::add16(v, V::set16(kOffsetForm >> 6));
            V::store_bytes(d, v, n);
        } else {
            v = V::template srai16<4>(V::add16(v, V::set16(8)));
            if (Offset)
                v = V::add16(v, V::set16(kOffsetForm >> 4));
            V::store_words(d, V::max16(V::min16(v, V::set16(1023)), V::set16(0)), n);
        }
    }
};

// First stage: the prediction itself into the intermediate.
struct InterOut {
    int16_t* dst;
    ptrdiff_t stride;

    template <class V>
    [[gnu::always_inline]] void put(int x, int y, typename V::T v, int n) const {
        V::store_words(dst + y * stride + x, v, n);
    }
};

// Second stage: adds the list-0 intermediate, rounds, shifts and clips into the picture.
// `round` holds the rounding term and the offsets of both predictions (at most 16448). The
// sums saturate at 16 bits, which changes no sample: a sum that saturates high shifts to at
// least 32767 >> 7 = 255 (8-bit) or 32767 >> 5 = 1023 (16-bit), the clip maximum; one that
// saturates low stays below -32768 + 16448 and clips to 0.
template <typename P>
struct BiOut {
    P* dst;
    ptrdiff_t stride;
    const int16_t* inter;
    int round;

    template <class V>
    [[gnu::always_inline]] void put(int x, int y, typename V::T v, int n) const {
        const typename V::T sum =
            V::adds16(V::adds16(v, V::words(inter + y * kInterStride + x)), V::set16(round));
        P* d = dst + y * stride + x;
        if constexpr (sizeof(P) == 1) {
            V::store_bytes(d, V::template srai16<kSecondShift8>(sum), n);
        } else {
            v = V::template srai16<kSecondShift16>(sum);
            V::store_words(d, V::max16(V::min16(v, V::set16(1023)), V::set16(0)), n);
        }
    }
};

template <class V, typename P, int NT, int K, class Out>
void strips(const P* src, ptrdiff_t ss, int x0, int x1, int h, const int8_t* fx, const int8_t* fy,
            Out out) {  // a copy: the sample stores cannot alias it
    const Taps<V, NT> hx(fx), vy(fy);
    if constexpr (K <= 1) {
        for (int y = 0; y < h; y++) {
            for (int x = x0; x < x1; x += V::kN) {
                out.template put<V>(x, y, predict_row<V, P, NT, K>(src + y * ss + x, hx),
                                    std::min(V::kN, x1 - x));
            }
        }
    } else {
        for (int x = x0; x < x1; x += V::kN) {
            const int n = std::min(V::kN, x1 - x);
            Strip<V, P, NT, K> s(src + x, ss, hx, vy);
            for (int y = 0; y < h; y++)
                out.template put<V>(x, y, s.next(y), n);
        }
    }
}

// Runs one prediction over the block, the columns split by the instruction set.
template <class Isa, typename P, int NT, int K, class Out>
void predict(const P* src, ptrdiff_t ss, int w, int h, const int8_t* fx, const int8_t* fy,
             const Out& out) {
    if (w <= 0 || h <= 0)
        return;
    Isa::columns(
        w, [&]<class V>(int x0, int x1) { strips<V, P, NT, K>(src, ss, x0, x1, h, fx, fy, out); });
}

constexpr int luma_kind(int e) {
    return ((e >> 2) != 0) | ((e & 3) != 0) << 1;
}

template <typename P>
int bi_round(int offset_form, bool own_offset) {
    const int shift = sizeof(P) == 1 ? kSecondShift8 : kSecondShift16;
    return (1 << (shift - 1)) + (offset_form ? kOffsetForm : 0) + (own_offset ? kOffsetForm : 0);
}

// Whole-sample copy (luma entry 0 and the chroma copy slots).
template <class Isa, typename P>
void copy(P* d, ptrdiff_t ds, const P* s, ptrdiff_t ss, int w, int h, int, int) {
    for (int y = 0; y < h && w > 0; y++) {
        Isa::copy_bytes(reinterpret_cast<uint8_t*>(d + y * ds),
                        reinterpret_cast<const uint8_t*>(s + y * ss),
                        w * static_cast<int>(sizeof(P)));
    }
}

template <class Isa, typename P, int E>
void luma_uni(P* d, ptrdiff_t ds, const P* s, ptrdiff_t ss, int w, int h, int, int) {
    constexpr int kK = luma_kind(E);
    if constexpr (kK == 0) {
        copy<Isa, P>(d, ds, s, ss, w, h, 0, 0);
    } else {
        predict<Isa, P, 8, kK>(s, ss, w, h, kLumaFilter[E >> 2], kLumaFilter[E & 3],
                               UniOut<P, offset_form(8, kK)>{d, ds});
    }
}

template <class Isa, typename P, int E>
void luma_to_inter(int16_t* d, ptrdiff_t ds, const P* s, ptrdiff_t ss, int w, int h, int, int) {
    predict<Isa, P, 8, luma_kind(E)>(s, ss, w, h, kLumaFilter[E >> 2], kLumaFilter[E & 3],
                                     InterOut{d, ds});
}

template <class Isa, typename P, int E>
void luma_bi(P* d, ptrdiff_t ds, const P* s, ptrdiff_t ss, const int16_t* i, int w, int h, int flag,
             int, int) {
    constexpr int kK = luma_kind(E);
    predict<Isa, P, 8, kK>(s, ss, w, h, kLumaFilter[E >> 2], kLumaFilter[E & 3],
                           BiOut<P>{d, ds, i, bi_round<P>(flag, offset_form(8, kK))});
}

// Chroma kernels by which fractions are non-zero (K), the fractions being arguments.
template <class Isa, typename P, int K>
void chroma_uni(P* d, ptrdiff_t ds, const P* s, ptrdiff_t ss, int w, int h, int fx, int fy) {
    if constexpr (K == 0) {
        copy<Isa, P>(d, ds, s, ss, w, h, 0, 0);
    } else {
        predict<Isa, P, 4, K>(s, ss, w, h, kChromaFilter[fx & 7], kChromaFilter[fy & 7],
                              UniOut<P, false>{d, ds});
    }
}

template <class Isa, typename P, int K>
void chroma_to_inter(int16_t* d, ptrdiff_t ds, const P* s, ptrdiff_t ss, int w, int h, int fx,
                     int fy) {
    predict<Isa, P, 4, K>(s, ss, w, h, kChromaFilter[fx & 7], kChromaFilter[fy & 7],
                          InterOut{d, ds});
}

template <class Isa, typename P, int K>
void chroma_bi(P* d, ptrdiff_t ds, const P* s, ptrdiff_t ss, const int16_t* i, int w, int h,
               int flag, int fx, int fy) {
    predict<Isa, P, 4, K>(s, ss, w, h, kChromaFilter[fx & 7], kChromaFilter[fy & 7],
                          BiOut<P>{d, ds, i, bi_round<P>(flag, false)});
}

// Weighted prediction: w0 * s0 + w1 * s1 by one multiply-add of interleaved sources (w1 0
// and s1 = s0 for one source), the rounding term, both offsets and the sources' offset forms folded
// into one 32-bit constant, the shift, then the clip.
template <class V, typename P>
void weighted(int shift, int add, int w0, int w1, P* dst, ptrdiff_t ds, const int16_t* s0,
              const int16_t* s1, ptrdiff_t ss, int x0, int x1, int height) {
    using T = typename V::T;
    const T wt = V::set32((w0 & 0xFFFF) | static_cast<int>(static_cast<uint32_t>(w1) << 16));
    const T a = V::set32(add);
    for (int y = 0; y < height; y++) {
        for (int x = x0; x < x1; x += V::kN) {
            const T v0 = V::words(s0 + y * ss + x);
            const T v1 = V::words(s1 + y * ss + x);
            const T lo = V::sra32(V::add32(V::madd(V::unpacklo16(v0, v1), wt), a), shift);
            const T hi = V::sra32(V::add32(V::madd(V::unpackhi16(v0, v1), wt), a), shift);
            const T v = V::packs32(lo, hi);  // saturation keeps the order for the clip
            const int n = std::min(V::kN, x1 - x);
            P* d = dst + y * ds + x;
            if constexpr (sizeof(P) == 1) {
                V::store_bytes(d, v, n);
            } else {
                V::store_words(d, V::max16(V::min16(v, V::set16(1023)), V::set16(0)), n);
            }
        }
    }
}

template <typename P>
constexpr int kBits = sizeof(P) == 1 ? 8 : 10;

template <class Isa, typename P>
void weighted_uni(int d, int w, int o, P* dst, ptrdiff_t ds, const int16_t* src, ptrdiff_t ss,
                  int width, int height, int flag) {
    const int shift = d + 14 - kBits<P>;
    // o + (x >> shift) == (x + (o << shift)) >> shift
    const int add = (1 << (shift - 1)) + (flag ? w * kOffsetForm : 0) +
                    o * (1 << (kBits<P> - 8)) * (1 << shift);
    if (width <= 0)
        return;
    Isa::columns(width, [&]<class V>(int x0, int x1) {
        weighted<V, P>(shift, add, w, 0, dst, ds, src, src, ss, x0, x1, height);
    });
}

template <class Isa, typename P>
void weighted_bi(int d, int w0, int w1, int o0, int o1, P* dst, ptrdiff_t ds, const int16_t* s0,
                 const int16_t* s1, ptrdiff_t ss, int width, int height, int flag0, int flag1) {
    const int shift = d + 14 - kBits<P>;
    const int add = ((o0 + o1) * (1 << (kBits<P> - 8)) + 1) * (1 << shift) +
                    (flag0 ? w0 * kOffsetForm : 0) + (flag1 ? w1 * kOffsetForm : 0);
    if (width <= 0)
        return;
    Isa::columns(width, [&]<class V>(int x0, int x1) {
        weighted<V, P>(shift + 1, add, w0, w1, dst, ds, s0, s1, ss, x0, x1, height);
    });
}

template <class Isa, typename P, size_t... E>
void fill_luma(H265D_PredFn<P>** u, H265D_PredInterFn<P>** f, H265D_PredBiFn<P>** b,
               std::index_sequence<E...>) {
    ((u[E] = luma_uni<Isa, P, E>), ...);
    ((f[E] = luma_to_inter<Isa, P, E>), ...);
    ((b[E] = luma_bi<Isa, P, E>), ...);
}

template <class Isa, typename P, size_t... K>
void fill_chroma(H265D_PredFn<P>** u, H265D_PredInterFn<P>** f, H265D_PredBiFn<P>** b,
                 std::index_sequence<K...>) {
    ((u[K] = chroma_uni<Isa, P, K>), ...);
    ((f[K] = chroma_to_inter<Isa, P, K>), ...);
    ((b[K] = chroma_bi<Isa, P, K>), ...);
}

// Every slot of one depth: luma and chroma uni-prediction (the whole-sample entries copy),
// both bi-prediction stages and the weighted kernels.
template <class Isa, typename P>
void fill_inter(H265D_KernelTable* t) {
    fill_luma<Isa, P>(t->stLumaUni.of<P>(), t->stLumaBi1.of<P>(), t->stLumaBi2.of<P>(),
                      std::make_index_sequence<16>());
    fill_chroma<Isa, P>(t->stChromaUni.of<P>(), t->stChromaBi1.of<P>(), t->stChromaBi2.of<P>(),
                        std::make_index_sequence<4>());
    t->stWeightedUni.of<P>()[0] = t->stWeightedUniC.of<P>()[0] = weighted_uni<Isa, P>;
    t->stWeightedBi.of<P>()[0] = t->stWeightedBiC.of<P>()[0] = weighted_bi<Isa, P>;
}

}  // namespace
}  // namespace h265d::simd
