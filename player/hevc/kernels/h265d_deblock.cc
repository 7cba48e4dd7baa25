/*
 * Smooths the samples on both sides of a block edge, for either edge direction and for 8-bit or
 * 16-bit storage. The caller passes the first q-side sample and two strides: step crosses the edge
 * and line runs along it, so p samples sit at negative multiples of step. The luma kernel judges a
 * four-line segment from its first and last lines, then applies the strong or the normal filter to
 * the segment. The chroma kernel makes no such decision and changes at most one sample per side.
 */
#include "player/hevc/kernels/h265d_deblock.h"

#include <algorithm>
#include <cstdlib>

namespace h265d {

namespace {

template <typename P>
P clip(int v, int bd) {
    return static_cast<P>(std::clamp(v, 0, (1 << bd) - 1));
}

}  // namespace

template <typename P>
void h265d_deblock_luma_c(P* q0p, ptrdiff_t step, ptrdiff_t line, int beta, int tc, bool no_p,
                          bool no_q, int bd) {
    auto at = [&](int l, int k) -> P& { return q0p[l * line + k * step]; };  // k<0: p side
    // Second differences measure how far a side is from a straight ramp: 10, 12, 14 gives 0, while
    // 10, 10, 20 gives 10.
    const int dp0 = std::abs(at(0, -3) - 2 * at(0, -2) + at(0, -1));
    const int dp3 = std::abs(at(3, -3) - 2 * at(3, -2) + at(3, -1));
    const int dq0 = std::abs(at(0, 2) - 2 * at(0, 1) + at(0, 0));
    const int dq3 = std::abs(at(3, 2) - 2 * at(3, 1) + at(3, 0));
    const int d = dp0 + dq0 + dp3 + dq3;
    if (d >= beta)
        return;
    auto strong_line = [&](int l, int dpq) {
        return 2 * dpq < (beta >> 2) &&
               std::abs(at(l, -4) - at(l, -1)) + std::abs(at(l, 0) - at(l, 3)) < (beta >> 3) &&
               std::abs(at(l, -1) - at(l, 0)) < ((5 * tc + 1) >> 1);
    };
    // Settled before the first write, so filtered samples never feed the decision. With beta 64
    // and tc 4, a line needs 2 * dpq below 16, flatness below 8 and a step below 10.
    const bool strong = strong_line(0, dp0 + dq0) && strong_line(3, dp3 + dq3);
    const bool dep = dp0 + dp3 < ((beta + (beta >> 1)) >> 3);
    const bool deq = dq0 + dq3 < ((beta + (beta >> 1)) >> 3);
    for (int l = 0; l < 4; l++) {
        // Local copies keep the unfiltered values, which later formulas still need after the first
        // stores.
        const int p0 = at(l, -1), p1 = at(l, -2), p2 = at(l, -3), p3 = at(l, -4);
        const int q0 = at(l, 0), q1 = at(l, 1), q2 = at(l, 2), q3 = at(l, 3);
        if (strong) {
            if (!no_p) {
                // The average and p0 are both in sample range, so limiting one to the
                // neighbourhood of the other needs no bit-depth clip.
                at(l, -1) = static_cast<P>(std::clamp((p2 + 2 * p1 + 2 * p0 + 2 * q0 + q1 + 4) >> 3,
                                                      p0 - 2 * tc, p0 + 2 * tc));
                at(l, -2) = static_cast<P>(
                    std::clamp((p2 + p1 + p0 + q0 + 2) >> 2, p1 - 2 * tc, p1 + 2 * tc));
                at(l, -3) = static_cast<P>(std::clamp((2 * p3 + 3 * p2 + p1 + p0 + q0 + 4) >> 3,
                                                      p2 - 2 * tc, p2 + 2 * tc));
            }
            if (!no_q) {
                at(l, 0) = static_cast<P>(std::clamp((p1 + 2 * p0 + 2 * q0 + 2 * q1 + q2 + 4) >> 3,
                                                     q0 - 2 * tc, q0 + 2 * tc));
                at(l, 1) = static_cast<P>(
                    std::clamp((p0 + q0 + q1 + q2 + 2) >> 2, q1 - 2 * tc, q1 + 2 * tc));
                at(l, 2) = static_cast<P>(std::clamp((p0 + q0 + q1 + 3 * q2 + 2 * q3 + 4) >> 3,
                                                     q2 - 2 * tc, q2 + 2 * tc));
            }
            continue;
        }
        // With p1 = p0 = 100, q0 = q1 = 108 and tc 2, delta is 56 >> 4 = 3, limited to 2, which
        // stores 102 and 106.
        int delta = (9 * (q0 - p0) - 3 * (q1 - p1) + 8) >> 4;
        if (std::abs(delta) >= tc * 10)
            continue;
        delta = std::clamp(delta, -tc, tc);
        if (!no_p)
            at(l, -1) = clip<P>(p0 + delta, bd);
        if (!no_q)
            at(l, 0) = clip<P>(q0 - delta, bd);
        if (dep && !no_p) {
            const int dp =
                std::clamp((((p2 + p0 + 1) >> 1) - p1 + delta) >> 1, -(tc >> 1), tc >> 1);
            at(l, -2) = clip<P>(p1 + dp, bd);
        }
        if (deq && !no_q) {
            const int dq =
                std::clamp((((q2 + q0 + 1) >> 1) - q1 - delta) >> 1, -(tc >> 1), tc >> 1);
            at(l, 1) = clip<P>(q1 + dq, bd);
        }
    }
}

template <typename P>
void h265d_deblock_chroma_c(P* q0p, ptrdiff_t step, ptrdiff_t line, int lines, int tc, bool no_p,
                            bool no_q, int bd) {
    for (int l = 0; l < lines; l++) {
        P* q = q0p + l * line;
        const int p0 = q[-step], p1 = q[-2 * step], q0 = q[0], q1 = q[step];
        // The same four samples give 28 >> 3 = 3 here; tc 0 writes the samples back unchanged.
        const int delta = std::clamp((((q0 - p0) * 4) + p1 - q1 + 4) >> 3, -tc, tc);
        if (!no_p)
            q[-step] = clip<P>(p0 + delta, bd);
        if (!no_q)
            q[0] = clip<P>(q0 - delta, bd);
    }
}

#define H265D_INSTANTIATE_DEBLOCK(P)                                                            \
    template void h265d_deblock_luma_c<P>(P*, ptrdiff_t, ptrdiff_t, int, int, bool, bool, int); \
    template void h265d_deblock_chroma_c<P>(P*, ptrdiff_t, ptrdiff_t, int, int, bool, bool, int);

H265D_INSTANTIATE_DEBLOCK(uint8_t)
H265D_INSTANTIATE_DEBLOCK(uint16_t)

}  // namespace h265d
