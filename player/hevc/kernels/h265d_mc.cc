/*
 * Forms inter prediction in two stages. The interpolation functions turn reference samples into
 * 16-bit intermediates at 14-bit scale, with rows 64 entries apart whatever the block width. The
 * weighting function then rounds one or two such blocks back to picture samples, with default or
 * explicit weights. Both stages must be given the same bit depth, since the second undoes the
 * scaling of the first.
 */
#include "player/hevc/kernels/h265d_mc.h"

#include <algorithm>

namespace h265d {

namespace {

// Indexed by quarter-sample fraction. Each row sums to 64, and row 3 is row 1 mirrored.
constexpr int kLumaTaps[4][8] = {{0, 0, 0, 64, 0, 0, 0, 0},
                                 {-1, 4, -10, 58, 17, -5, 1, 0},
                                 {-1, 4, -11, 40, 40, -11, 4, -1},
                                 {0, 1, -5, 17, 58, -10, 4, -1}};
// Indexed by eighth-sample fraction; each row again sums to 64, and row k mirrors row 8 - k.
constexpr int kChromaTaps[8][4] = {{0, 64, 0, 0},    {-2, 58, 10, -2}, {-4, 54, 16, -2},
                                   {-6, 46, 28, -4}, {-4, 36, 36, -4}, {-4, 28, 46, -6},
                                   {-2, 16, 54, -4}, {-2, 10, 58, -2}};

// Separable interpolation: N taps with the block's sample at tap N / 2 - 1.
template <typename P, int N>
void interp(int16_t* dst, const P* src, ptrdiff_t stride, int w, int h, const int* fx,
            const int* fy, bool hx, bool vy, int bit_depth) {
    // The shifts bring each path to the same scale. An 8-bit sample of 100 becomes 100 << 6 = 6400
    // when copied, and 100 * 64 >> 0 = 6400 when filtered over a flat area. A depth below 8 would
    // make shift1 negative.
    const int shift1 = bit_depth - 8;
    const int shift3 = 14 - bit_depth;
    // The filter reads this many samples before the block and N / 2 after it: 3 and 4 for luma, 1
    // and 2 for chroma. The reference must be readable that far in each filtered direction.
    constexpr int kBack = N / 2 - 1;
    if (!hx && !vy) {
        for (int y = 0; y < h; y++) {
            for (int x = 0; x < w; x++)
                dst[y * 64 + x] = static_cast<int16_t>(src[y * stride + x] << shift3);
        }
        return;
    }
    if (!vy) {
        for (int y = 0; y < h; y++) {
            for (int x = 0; x < w; x++) {
                int sum = 0;
                for (int i = 0; i < N; i++)
                    sum += fx[i] * src[y * stride + x + i - kBack];
                dst[y * 64 + x] = static_cast<int16_t>(sum >> shift1);
            }
        }
        return;
    }
    if (!hx) {
        for (int y = 0; y < h; y++) {
            for (int x = 0; x < w; x++) {
                int sum = 0;
                for (int i = 0; i < N; i++)
                    sum += fy[i] * src[(y + i - kBack) * stride + x];
                dst[y * 64 + x] = static_cast<int16_t>(sum >> shift1);
            }
        }
        return;
    }
    // Sized for blocks up to 64x64 plus the 7 extra rows the eight-tap vertical pass needs.
    int16_t tmp[(64 + 7) * 64];
    for (int y = 0; y < h + N - 1; y++) {
        // Row 0 of tmp holds source row -kBack, which is why the vertical pass indexes y + i
        // without subtracting kBack.
        const P* row = src + (y - kBack) * stride;
        for (int x = 0; x < w; x++) {
            int sum = 0;
            for (int i = 0; i < N; i++)
                sum += fx[i] * row[x + i - kBack];
            tmp[y * 64 + x] = static_cast<int16_t>(sum >> shift1);
        }
    }
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            int sum = 0;
            for (int i = 0; i < N; i++)
                sum += fy[i] * tmp[(y + i) * 64 + x];
            // The first pass already reached 14-bit scale, so only the filter gain of 64 is
            // removed here, whatever the bit depth.
            dst[y * 64 + x] = static_cast<int16_t>(sum >> 6);
        }
    }
}

}  // namespace

template <typename P>
void h265d_interp_luma_c(int16_t* dst, const P* src, ptrdiff_t stride, int w, int h, int fx, int fy,
                         int bit_depth) {
    // The fractions index the tap table directly and must lie in 0 to 3. A zero fraction skips
    // that direction's filter.
    interp<P, 8>(dst, src, stride, w, h, kLumaTaps[fx], kLumaTaps[fy], fx != 0, fy != 0, bit_depth);
}

template <typename P>
void h265d_interp_chroma_c(int16_t* dst, const P* src, ptrdiff_t stride, int w, int h, int fx,
                           int fy, int bit_depth) {
    interp<P, 4>(dst, src, stride, w, h, kChromaTaps[fx], kChromaTaps[fy], fx != 0, fy != 0,
                 bit_depth);
}

template <typename P>
void h265d_weighted_c(P* dst, ptrdiff_t stride, const int16_t* s0, const int16_t* s1, int w, int h,
                      const H265D_Weights* wt, int bit_depth) {
    const int max = (1 << bit_depth) - 1;
    const int shift1 = 14 - bit_depth;
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            const int a = s0[y * 64 + x];
            int v;
            if (!wt->explicit_weights) {
                // A null s1 means prediction from one block. At 8 bits, 6400 gives (6400 + 32) >>
                // 6 = 100; the pair 6400 and 6528 gives 12992 >> 7 = 101.
                v = s1 == nullptr ? (a + (1 << (shift1 - 1))) >> shift1
                                  : (a + s1[y * 64 + x] + (1 << shift1)) >> (shift1 + 1);
            } else {
                const int log2wd = wt->log2_denom + shift1;
                if (s1 == nullptr) {
                    // Without the test, a log2wd of 0 would shift by a negative count. At 8 bits
                    // with log2_denom 6, log2wd is 12, so 6400 with weight 96 gives 150 before the
                    // offset, which is in output sample units.
                    v = log2wd >= 1 ? ((a * wt->w[0] + (1 << (log2wd - 1))) >> log2wd) + wt->o[0]
                                    : a * wt->w[0] + wt->o[0];
                } else {
                    // The offsets join before the shift, which halves their sum along with the two
                    // weighted predictions; the added 1 does the rounding.
                    v = (a * wt->w[0] + s1[y * 64 + x] * wt->w[1] +
                         ((wt->o[0] + wt->o[1] + 1) << log2wd)) >>
                        (log2wd + 1);
                }
            }
            dst[y * stride + x] = static_cast<P>(std::clamp(v, 0, max));
        }
    }
}

#define H265D_INSTANTIATE_MC(P)                                                                   \
    template void h265d_interp_luma_c<P>(int16_t*, const P*, ptrdiff_t, int, int, int, int, int); \
    template void h265d_interp_chroma_c<P>(int16_t*, const P*, ptrdiff_t, int, int, int, int,     \
                                           int);                                                  \
    template void h265d_weighted_c<P>(P*, ptrdiff_t, const int16_t*, const int16_t*, int, int,    \
                                      const H265D_Weights*, int);

// The template bodies live in this source file, so code elsewhere can link only against the sample
// types instantiated here.
H265D_INSTANTIATE_MC(uint8_t)
H265D_INSTANTIATE_MC(uint16_t)

}  // namespace h265d
