/*
 * Predicts a square block from its neighbouring samples, held in one array centred on the corner:
 * ref[0] is the corner, ref[1 + x] the top row and ref[-1 - y] the left column. Smoothing rewrites
 * that array in place, so it has to run before the predictor that reads it. The planar, DC and
 * angular predictors share one parameter list and leave the ones they don't need unnamed. The
 * angular one copies its references into a local array, so ref stays untouched.
 */
#include "player/hevc/kernels/h265d_intra.h"

#include <algorithm>
#include <cstdlib>

namespace h265d {

namespace {

// Displacement per row (per column for modes below 18) in 1/32 sample, indexed by mode. Entries 0
// and 1 are fillers, since those modes have no angle.
constexpr int kAngle[35] = {0,  0,  32,  26,  21,  17,  13,  9,   5,   2,   0,   -2,
                            -5, -9, -13, -17, -21, -26, -32, -26, -21, -17, -13, -9,
                            -5, -2, 0,   2,   5,   9,   13,  17,  21,  26,  32};
// Roughly 8192 / angle, used to project the side reference: angle -32 gives -256. It is filled for
// the negative angles, modes 11 to 25; the entries after them are zero.
constexpr int kInvAngle[35] = {0,    0,    0,     0,     0,    0,    0,     0,    0,
                               0,    0,    -4096, -1638, -910, -630, -482,  -390, -315,
                               -256, -315, -390,  -482,  -630, -910, -1638, -4096};

template <typename P>
P clip(int v, int bit_depth) {
    return static_cast<P>(std::clamp(v, 0, (1 << bit_depth) - 1));
}

}  // namespace

template <typename P>
void h265d_intra_smooth_c(P* ref, int log2_size, bool strong, int bit_depth) {
    (void)bit_depth;
    const int n = 1 << log2_size;
    P tmp[4 * 64 + 1];
    P* t = tmp + 2 * n;  // t[i] mirrors ref[i] for i in -2n..2n
    // The weights sum to 64, so the ramp meets the kept end samples only when 2n is 64, that is
    // for 32x32 blocks. With corner 100 and top 164, i = 31 gives 132.
    if (strong) {
        const int corner = ref[0], top = ref[2 * n], left = ref[-2 * n];
        t[0] = ref[0];
        for (int i = 0; i < 2 * n - 1; i++) {
            t[1 + i] = static_cast<P>(((63 - i) * corner + (i + 1) * top + 32) >> 6);
            t[-1 - i] = static_cast<P>(((63 - i) * corner + (i + 1) * left + 32) >> 6);
        }
        t[2 * n] = ref[2 * n];
        t[-2 * n] = ref[-2 * n];
    } else {
        // Works through tmp because each result needs its unsmoothed neighbours. The run passes
        // through the corner, joining left column and top row; the two end samples lack an outer
        // neighbour and are copied.
        for (int i = -2 * n + 1; i < 2 * n; i++) {
            t[i] = static_cast<P>((ref[i - 1] + 2 * ref[i] + ref[i + 1] + 2) >> 2);
        }
        t[2 * n] = ref[2 * n];
        t[-2 * n] = ref[-2 * n];
    }
    for (int i = -2 * n; i <= 2 * n; i++)
        ref[i] = t[i];
}

template <typename P>
void h265d_intra_planar_c(P* dst, ptrdiff_t stride, const P* ref, int log2_size, int, int, int) {
    const int n = 1 << log2_size;
    const int top_right = ref[1 + n], bottom_left = ref[-1 - n];
    for (int y = 0; y < n; y++) {
        for (int x = 0; x < n; x++) {
            // Sum of a horizontal and a vertical linear blend, with weights totalling 2n. For n =
            // 4 the first sample weighs left and top by 3 and the two far corners by 1.
            dst[y * stride + x] =
                static_cast<P>(((n - 1 - x) * ref[-1 - y] + (x + 1) * top_right +
                                (n - 1 - y) * ref[1 + x] + (y + 1) * bottom_left + n) >>
                               (log2_size + 1));
        }
    }
}

template <typename P>
void h265d_intra_dc_c(P* dst, ptrdiff_t stride, const P* ref, int log2_size, int, int edge_filters,
                      int) {
    const int n = 1 << log2_size;
    // Starting at n, half the divisor 2n, rounds the mean to nearest.
    int sum = n;
    for (int i = 0; i < n; i++)
        sum += ref[1 + i] + ref[-1 - i];
    const int dc = sum >> (log2_size + 1);
    for (int y = 0; y < n; y++) {
        for (int x = 0; x < n; x++)
            dst[y * stride + x] = static_cast<P>(dc);
    }
    // Softens the step to the references along the first row and column: dc 100 beside a reference
    // of 120 becomes 105. The corner sample mixes both sides, so the loops start at 1.
    if (edge_filters) {
        dst[0] = static_cast<P>((ref[-1] + 2 * dc + ref[1] + 2) >> 2);
        for (int x = 1; x < n; x++)
            dst[x] = static_cast<P>((ref[1 + x] + 3 * dc + 2) >> 2);
        for (int y = 1; y < n; y++) {
            dst[y * stride] = static_cast<P>((ref[-1 - y] + 3 * dc + 2) >> 2);
        }
    }
}

template <typename P>
void h265d_intra_angular_c(P* dst, ptrdiff_t stride, const P* ref, int log2_size, int mode,
                           int edge_filters, int bit_depth) {
    const int n = 1 << log2_size;
    const int angle = kAngle[mode];
    P buf[3 * 64 + 1];
    P* r = buf + 64;  // r[i] for i in -n..2n
    const bool vertical = mode >= 18;
    // Main reference: the top row for vertical modes, the left column otherwise.
    auto main = [&](int i) { return vertical ? ref[i == 0 ? 0 : i] : ref[i == 0 ? 0 : -i]; };
    auto side = [&](int i) { return vertical ? ref[-i] : ref[i]; };
    for (int i = 0; i <= 2 * n; i++)
        r[i] = main(i);
    // The lowest index read below is ((n * angle) >> 5) + 1, so at -1 the corner suffices and
    // nothing is projected. In mode 18 with n = 4, r[-4] takes side(4).
    if (angle < 0 && ((n * angle) >> 5) < -1) {
        for (int x = (n * angle) >> 5; x <= -1; x++) {
            r[x] = side((x * kInvAngle[mode] + 128) >> 8);
        }
    }
    for (int y = 0; y < n; y++) {
        // The shift rounds down and the mask keeps the remainder positive, so the split also works
        // for negative angles: -5 becomes index -1 and fraction 27.
        const int pos = (y + 1) * angle;
        const int idx = pos >> 5;
        const int fact = pos & 31;
        for (int x = 0; x < n; x++) {
            // A zero fraction must not touch the second sample: at angle 32 the last one would be
            // r[2n + 1], beyond the filled part.
            int v = fact ? ((32 - fact) * r[x + idx + 1] + fact * r[x + idx + 2] + 16) >> 5
                         : r[x + idx + 1];
            if (vertical) {
                dst[y * stride + x] = static_cast<P>(v);
            } else {
                dst[x * stride + y] = static_cast<P>(v);
            }
        }
    }
    if (edge_filters && angle == 0) {
        // Mode 26 smooths the left column, mode 10 the top row, towards the side reference.
        for (int i = 0; i < n; i++) {
            // Adds half the side's change from the corner: r[1] = 250 with a side 40 above the
            // corner makes 270, hence the clip.
            const int v = r[1] + ((side(1 + i) - r[0]) >> 1);
            if (vertical) {
                dst[i * stride] = clip<P>(v, bit_depth);
            } else {
                dst[i] = clip<P>(v, bit_depth);
            }
        }
    }
}

#define H265D_INSTANTIATE_INTRA(P)                                                      \
    template void h265d_intra_smooth_c<P>(P*, int, bool, int);                          \
    template void h265d_intra_planar_c<P>(P*, ptrdiff_t, const P*, int, int, int, int); \
    template void h265d_intra_dc_c<P>(P*, ptrdiff_t, const P*, int, int, int, int);     \
    template void h265d_intra_angular_c<P>(P*, ptrdiff_t, const P*, int, int, int, int);

H265D_INSTANTIATE_INTRA(uint8_t)
H265D_INSTANTIATE_INTRA(uint16_t)

}  // namespace h265d
