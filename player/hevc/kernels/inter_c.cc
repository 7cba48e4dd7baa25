/*
 * Interpolates reference blocks and combines predictions into samples, then registers the kernels
 * in the table. One routine, predict, computes the 14-bit prediction for every fraction and hands
 * each value to a callback; the callers differ only in rounding to samples, storing an
 * intermediate, or averaging with a stored one. Bi-prediction therefore takes two calls: the first
 * fills an intermediate, and the second reads it with the same offset-form flag that its fractions
 * imply. The weighted kernels work from such intermediates alone.
 */
#include "player/hevc/kernels/h265d_mc.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "player/hevc/kernels/h265d_kernel_table.h"

namespace h265d {

namespace {

// Per-depth constants: 8-bit samples, or 16-bit storage of 10-bit samples.
template <typename P>
struct Depth {
    // The sample type alone selects the depth, so uint16_t always means 10 bits here. The shifts
    // keep predictions at 14 bits for both depths: a whole sample is scaled by 64 at 8 bits and by
    // 16 at 10.
    static constexpr int kBits = sizeof(P) == 1 ? 8 : 10;
    static constexpr int kMax = (1 << kBits) - 1;
    static constexpr int kShift1 = kBits - 8;      // after a first filter
    static constexpr int kFullShift = 14 - kBits;  // whole-sample scale
    static constexpr int kUniShift = 14 - kBits;   // intermediate to sample
    static constexpr int kBiShift = 15 - kBits;    // sum of two intermediates to sample
    static P clip(int v) { return static_cast<P>(std::clamp(v, 0, kMax)); }
};

// Here s points at the sample under the first tap, not at the predicted position; step is 1 for a
// row and the stride for a column.
template <int NT>
inline int dot(const int8_t* taps, const auto* s, ptrdiff_t step) {
    int sum = 0;
    for (int k = 0; k < NT; k++)
        sum += taps[k] * s[k * step];
    return sum;
}

// The standard's predSample of every position of the block, handed to put(x, y, value).
// NT taps (8 luma, 4 chroma); a null filter means that direction is whole-sample. With
// `offset`, a two-dimensional prediction is produced minus kOffsetForm.
template <typename P, int NT, typename Put>
inline void predict(const P* src, ptrdiff_t ss, int w, int h, const int8_t* hx, const int8_t* vy,
                    bool offset, Put&& put) {
    using D = Depth<P>;
    // Samples before the predicted position: 3 for luma, 1 for chroma. The filters also read NT /
    // 2 samples after it, so the reference border must cover both.
    constexpr int kBack = NT / 2 - 1;
    if (hx == nullptr && vy == nullptr) {
        for (int y = 0; y < h; y++) {
            const P* s = src + y * ss;
            for (int x = 0; x < w; x++)
                put(x, y, s[x] << D::kFullShift);
        }
    } else if (vy == nullptr) {
        for (int y = 0; y < h; y++) {
            const P* s = src + y * ss - kBack;
            for (int x = 0; x < w; x++)
                put(x, y, dot<NT>(hx, s + x, 1) >> D::kShift1);
        }
    } else if (hx == nullptr) {
        for (int y = 0; y < h; y++) {
            const P* s = src + (y - kBack) * ss;
            for (int x = 0; x < w; x++)
                put(x, y, dot<NT>(vy, s + x, ss) >> D::kShift1);
        }
    } else {
        // Horizontal pass first, over h + NT - 1 rows, so that the vertical filter has its context
        // above and below. The buffer is sized for a 64x64 block, 71 rows for luma, and larger
        // blocks would overrun it.
        int16_t tmp[(64 + NT - 1) * 64];
        const int bias = offset ? kOffsetForm : 0;
        for (int y = 0; y < h + NT - 1; y++) {
            const P* s = src + (y - kBack) * ss - kBack;
            int16_t* t = tmp + y * 64;
            // The bias goes in before the vertical pass and comes out unchanged: the taps sum to
            // 64, so -8192 * 64 >> 6 is again -8192.
            for (int x = 0; x < w; x++)
                t[x] = static_cast<int16_t>((dot<NT>(hx, s + x, 1) >> D::kShift1) - bias);
        }
        for (int y = 0; y < h; y++) {
            for (int x = 0; x < w; x++)
                put(x, y, dot<NT>(vy, tmp + y * 64 + x, 64) >> 6);
        }
    }
}

// Rounds the 14-bit prediction to samples. At 8 bits a sample of 100 is 6400, and (6400 + 32) >> 6
// returns 100.
template <typename P, int NT>
void uni(P* dst, ptrdiff_t ds, const P* src, ptrdiff_t ss, int w, int h, const int8_t* hx,
         const int8_t* vy) {
    using D = Depth<P>;
    constexpr int kRound = 1 << (D::kUniShift - 1);
    predict<P, NT>(src, ss, w, h, hx, vy, false, [&](int x, int y, int v) {
        dst[y * ds + x] = D::clip((v + kRound) >> D::kUniShift);
    });
}

template <typename P, int NT>
void to_inter(int16_t* dst, ptrdiff_t ds, const P* src, ptrdiff_t ss, int w, int h,
              const int8_t* hx, const int8_t* vy) {
    // Luma asks for offset form, but predict applies it only when both directions are fractional.
    // Unfiltered and one-directional luma blocks are stored plain, and their consumer must pass a
    // zero flag.
    predict<P, NT>(src, ss, w, h, hx, vy, NT == 8,
                   [&](int x, int y, int v) { dst[y * ds + x] = static_cast<int16_t>(v); });
}

template <typename P, int NT>
void bi(P* dst, ptrdiff_t ds, const P* src, ptrdiff_t ss, const int16_t* inter, int w, int h,
        int offset_form, const int8_t* hx, const int8_t* vy) {
    using D = Depth<P>;
    // The missing 8192 is put back together with the rounding term. At 8 bits, 6464 from list 1
    // and a stored 6400 give (12864 + 64) >> 7 = 101; in offset form the stored value is -1792 and
    // the added term 8256, with the same result.
    const int round = (1 << (D::kBiShift - 1)) + (offset_form ? kOffsetForm : 0);
    predict<P, NT>(src, ss, w, h, hx, vy, false, [&](int x, int y, int v) {
        dst[y * ds + x] = D::clip((v + inter[y * kInterStride + x] + round) >> D::kBiShift);
    });
}

// A zero fraction becomes a null filter, which makes predict skip that direction instead of
// running a filter with a single tap.
constexpr const int8_t* luma_taps(int frac) {
    return frac ? kLumaFilter[frac] : nullptr;
}

const int8_t* chroma_taps(int frac) {
    return frac ? kChromaFilter[frac] : nullptr;
}

// Luma kernels: the fractions are part of the kernel.
template <typename P, int E>
void luma_uni(P* d, ptrdiff_t ds, const P* s, ptrdiff_t ss, int w, int h, int, int) {
    // The slot number E carries the horizontal fraction in its upper two bits and the vertical one
    // in the lower two: E = 6 is one quarter across and two quarters down.
    uni<P, 8>(d, ds, s, ss, w, h, luma_taps(E >> 2), luma_taps(E & 3));
}
template <typename P, int E>
void luma_to_inter(int16_t* d, ptrdiff_t ds, const P* s, ptrdiff_t ss, int w, int h, int, int) {
    to_inter<P, 8>(d, ds, s, ss, w, h, luma_taps(E >> 2), luma_taps(E & 3));
}
template <typename P, int E>
void luma_bi(P* d, ptrdiff_t ds, const P* s, ptrdiff_t ss, const int16_t* i, int w, int h, int flag,
             int, int) {
    bi<P, 8>(d, ds, s, ss, i, w, h, flag, luma_taps(E >> 2), luma_taps(E & 3));
}

// Whole-sample copy: luma entry 0 and the chroma copy slot.
template <typename P>
void copy(P* d, ptrdiff_t ds, const P* s, ptrdiff_t ss, int w, int h, int, int) {
    // The test on w keeps a negative width from turning into a huge size_t in memcpy.
    for (int y = 0; y < h && w > 0; y++)
        std::memcpy(d + y * ds, s + y * ss, w * sizeof(P));
}

// Chroma kernels by which fractions are non-zero (K: 0 copy, 1 horizontal, 2 vertical,
// 3 both); the fractions themselves are arguments.
template <typename P, int K>
void chroma_uni(P* d, ptrdiff_t ds, const P* s, ptrdiff_t ss, int w, int h, int fx, int fy) {
    // K decides which fractions are looked at, so the caller must choose the slot that matches its
    // fx and fy; a fraction whose bit is clear is ignored.
    uni<P, 4>(d, ds, s, ss, w, h, K & 1 ? chroma_taps(fx) : nullptr,
              K & 2 ? chroma_taps(fy) : nullptr);
}
template <typename P, int K>
void chroma_to_inter(int16_t* d, ptrdiff_t ds, const P* s, ptrdiff_t ss, int w, int h, int fx,
                     int fy) {
    to_inter<P, 4>(d, ds, s, ss, w, h, K & 1 ? chroma_taps(fx) : nullptr,
                   K & 2 ? chroma_taps(fy) : nullptr);
}
template <typename P, int K>
void chroma_bi(P* d, ptrdiff_t ds, const P* s, ptrdiff_t ss, const int16_t* i, int w, int h,
               int flag, int fx, int fy) {
    bi<P, 4>(d, ds, s, ss, i, w, h, flag, K & 1 ? chroma_taps(fx) : nullptr,
             K & 2 ? chroma_taps(fy) : nullptr);
}

template <typename P>
void weighted_uni(int d, int w, int o, P* dst, ptrdiff_t ds, const int16_t* src, ptrdiff_t ss,
                  int width, int height, int flag) {
    using D = Depth<P>;
    const int shift = d + D::kUniShift;
    // Offset form is undone inside the weighted sum, hence 8192 times the weight. The shift is at
    // least 4, so the rounding term is always defined.
    const int add = (1 << (shift - 1)) + (flag ? w * kOffsetForm : 0);
    // Offsets arrive in 8-bit units and are multiplied by 4 for 10-bit samples. They are added
    // after the shift: at 8 bits with d = 6, w = 64 and o = 5, a value of 6400 gives 100 + 5.
    const int off = o << (D::kBits - 8);
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++)
            dst[y * ds + x] = D::clip(off + ((w * src[y * ss + x] + add) >> shift));
    }
}

template <typename P>
void weighted_bi(int d, int w0, int w1, int o0, int o1, P* dst, ptrdiff_t ds, const int16_t* s0,
                 const int16_t* s1, ptrdiff_t ss, int width, int height, int flag0, int flag1) {
    using D = Depth<P>;
    const int shift = d + D::kUniShift;
    // Offsets and rounding are folded in before the common shift of shift + 1, which also halves
    // the sum of the two offsets. With d = 0, unit weights and no offsets at 8 bits this is (a + b
    // + 64) >> 7, the plain average. Each list has its own flag because the two blocks may differ
    // in form.
    const int add = ((((o0 + o1) << (D::kBits - 8)) + 1) << shift) +
                    (flag0 ? w0 * kOffsetForm : 0) + (flag1 ? w1 * kOffsetForm : 0);
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            dst[y * ds + x] =
                D::clip((w0 * s0[y * ss + x] + w1 * s1[y * ss + x] + add) >> (shift + 1));
        }
    }
}

template <typename P, size_t... E>
void fill_luma(H265D_PredFn<P>** u, H265D_PredInterFn<P>** f, H265D_PredBiFn<P>** b,
               std::index_sequence<E...>) {
    ((u[E] = luma_uni<P, E>), ...);
    ((f[E] = luma_to_inter<P, E>), ...);
    ((b[E] = luma_bi<P, E>), ...);
}

template <typename P, size_t... K>
void fill_chroma(H265D_PredFn<P>** u, H265D_PredInterFn<P>** f, H265D_PredBiFn<P>** b,
                 std::index_sequence<K...>) {
    ((u[K] = chroma_uni<P, K>), ...);
    ((f[K] = chroma_to_inter<P, K>), ...);
    ((b[K] = chroma_bi<P, K>), ...);
}

template <typename P>
void fill_depth(H265D_KernelTable* t) {
    // The sequences generate one kernel per slot, 16 for luma and 4 for chroma. This must precede
    // the assignments below, which replace some of these entries.
    fill_luma<P>(t->stLumaUni.of<P>(), t->stLumaBi1.of<P>(), t->stLumaBi2.of<P>(),
                 std::make_index_sequence<16>());
    fill_chroma<P>(t->stChromaUni.of<P>(), t->stChromaBi1.of<P>(), t->stChromaBi2.of<P>(),
                   std::make_index_sequence<4>());
    // One whole-sample copy serves luma and chroma, one copy into the intermediate too.
    t->stLumaUni.of<P>()[0] = copy<P>;
    t->stChromaUni.of<P>()[0] = copy<P>;
    // Sharing is possible because a whole-sample block uses no taps and is never in offset form,
    // so the luma and chroma results are identical.
    t->stChromaBi1.of<P>()[0] = t->stLumaBi1.of<P>()[0];
    t->stWeightedUni.of<P>()[0] = weighted_uni<P>;
    t->stWeightedBi.of<P>()[0] = weighted_bi<P>;
    t->stWeightedUniC.of<P>()[0] = weighted_uni<P>;
    t->stWeightedBiC.of<P>()[0] = weighted_bi<P>;
}

}  // namespace

// Fills the slots of both sample types; kernels meant to replace these have to be installed
// afterwards.
void h265d_init_inter_kernels_c(H265D_KernelTable* t) {
    fill_depth<uint8_t>(t);
    fill_depth<uint16_t>(t);
}

}  // namespace h265d
