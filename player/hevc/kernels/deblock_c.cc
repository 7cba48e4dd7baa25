/*
 * Plain C++ deblocking kernels for 8-bit and wider samples, plus the motion comparison used to
 * judge an edge. A luma or chroma call covers eight lines along one edge as two halves of four,
 * and each half has its own tc and its own no_p and no_q switches. The sample pointer names the
 * first sample on the q side; the p side lies at negative steps from it. One template serves both
 * edge directions by swapping the step across the edge with the step along it. The init function
 * puts the kernels in a table, through which they are called.
 */
#include "player/hevc/kernels/h265d_deblock.h"

#include <algorithm>
#include <cstdlib>

#include "player/hevc/kernels/h265d_kernel_table.h"
#include "player/hevc/kernels/h265d_map_records.h"

namespace h265d {

namespace {

// The sample type picks the limit: 255 for bytes, 1023 (10 bits) for uint16_t.
template <typename P>
P clip(int v) {
    return static_cast<P>(std::clamp(v, 0, sizeof(P) == 1 ? 255 : 1023));
}

// Four lines of a luma edge: the on/off, strong/normal and p1/q1 decisions, then the filter.
template <typename P>
void luma_segment(P* q0p, ptrdiff_t step, ptrdiff_t line, int beta, int tc, bool no_p, bool no_q) {
    auto at = [&](int l, int k) -> P& { return q0p[l * line + k * step]; };  // k<0: p side
    const int dp0 = std::abs(at(0, -3) - 2 * at(0, -2) + at(0, -1));
    const int dp3 = std::abs(at(3, -3) - 2 * at(3, -2) + at(3, -1));
    const int dq0 = std::abs(at(0, 2) - 2 * at(0, 1) + at(0, 0));
    const int dq3 = std::abs(at(3, 2) - 2 * at(3, 1) + at(3, 0));
    // At or above beta the area counts as texture, and the whole segment is left as it is.
    if (dp0 + dq0 + dp3 + dq3 >= beta)
        return;
    // Wants little curvature, flat sides and a small step at the edge. With beta 64 and tc 10 the
    // limits are 2 * dpq < 16, flatness < 8 and step < 25.
    auto strong_line = [&](int l, int dpq) {
        return 2 * dpq < (beta >> 2) &&
               std::abs(at(l, -4) - at(l, -1)) + std::abs(at(l, 0) - at(l, 3)) < (beta >> 3) &&
               std::abs(at(l, -1) - at(l, 0)) < ((5 * tc + 1) >> 1);
    };
    const bool strong = strong_line(0, dp0 + dq0) && strong_line(3, dp3 + dq3);
    // Decides whether p1 is changed too, and deq does the same for q1. With beta 64 the limit is
    // 96 >> 3 = 12.
    const bool dep = dp0 + dp3 < ((beta + (beta >> 1)) >> 3);
    const bool deq = dq0 + dq3 < ((beta + (beta >> 1)) >> 3);
    for (int l = 0; l < 4; l++) {
        // All eight samples are copied first, because the formulas need unfiltered values while
        // at() writes in place.
        const int p0 = at(l, -1), p1 = at(l, -2), p2 = at(l, -3), p3 = at(l, -4);
        const int q0 = at(l, 0), q1 = at(l, 1), q2 = at(l, 2), q3 = at(l, 3);
        if (strong) {
            // No clip to the sample range is needed here: each average lies within it, and the
            // clamp only pulls the result towards the old sample.
            const int tc2 = 2 * tc;
            if (!no_p) {
                at(l, -1) = static_cast<P>(
                    std::clamp((p2 + 2 * p1 + 2 * p0 + 2 * q0 + q1 + 4) >> 3, p0 - tc2, p0 + tc2));
                at(l, -2) =
                    static_cast<P>(std::clamp((p2 + p1 + p0 + q0 + 2) >> 2, p1 - tc2, p1 + tc2));
                at(l, -3) = static_cast<P>(
                    std::clamp((2 * p3 + 3 * p2 + p1 + p0 + q0 + 4) >> 3, p2 - tc2, p2 + tc2));
            }
            if (!no_q) {
                at(l, 0) = static_cast<P>(
                    std::clamp((p1 + 2 * p0 + 2 * q0 + 2 * q1 + q2 + 4) >> 3, q0 - tc2, q0 + tc2));
                at(l, 1) =
                    static_cast<P>(std::clamp((p0 + q0 + q1 + q2 + 2) >> 2, q1 - tc2, q1 + tc2));
                at(l, 2) = static_cast<P>(
                    std::clamp((p0 + q0 + q1 + 3 * q2 + 2 * q3 + 4) >> 3, q2 - tc2, q2 + tc2));
            }
            continue;
        }
        // With p1 = p0 = 60 and q0 = q1 = 68 this is (72 - 24 + 8) >> 4 = 3, so for tc of 3 or
        // more p0 becomes 63 and q0 65.
        int delta = (9 * (q0 - p0) - 3 * (q1 - p1) + 8) >> 4;
        // So large a step is taken for real picture content. This skips the one line, not the
        // segment.
        if (std::abs(delta) >= tc * 10)
            continue;
        delta = std::clamp(delta, -tc, tc);
        if (!no_p)
            at(l, -1) = clip<P>(p0 + delta);
        if (!no_q)
            at(l, 0) = clip<P>(q0 - delta);
        if (dep && !no_p)
            at(l, -2) = clip<P>(
                p1 + std::clamp((((p2 + p0 + 1) >> 1) - p1 + delta) >> 1, -(tc >> 1), tc >> 1));
        if (deq && !no_q)
            at(l, 1) = clip<P>(
                q1 + std::clamp((((q2 + q0 + 1) >> 1) - q1 - delta) >> 1, -(tc >> 1), tc >> 1));
    }
}

// A vertical edge is crossed along the row and followed down the stride; a horizontal edge is the
// reverse. A tc of 0 leaves that half untouched.
template <typename P, bool Vertical>
void luma(P* q0, ptrdiff_t stride, const int32_t beta[2], const int32_t tc[2],
          const int32_t no_p[2], const int32_t no_q[2]) {
    const ptrdiff_t step = Vertical ? 1 : stride, line = Vertical ? stride : 1;
    for (int s = 0; s < 2; s++) {
        if (tc[s] != 0)
            luma_segment<P>(q0 + 4 * s * line, step, line, beta[s], tc[s], no_p[s], no_q[s]);
    }
}

// Has no beta or strength decision and changes just p0 and q0 on each line.
template <typename P, bool Vertical>
void chroma(P* q0, ptrdiff_t stride, const int32_t tc[2], const int32_t no_p[2],
            const int32_t no_q[2]) {
    const ptrdiff_t step = Vertical ? 1 : stride, line = Vertical ? stride : 1;
    for (int s = 0; s < 2; s++) {
        const int t = tc[s];
        if (t == 0)
            continue;
        for (int l = 4 * s; l < 4 * s + 4; l++) {
            P* q = q0 + l * line;
            const int p0 = q[-step], p1 = q[-2 * step], q0v = q[0], q1 = q[step];
            const int delta = std::clamp((((q0v - p0) * 4) + p1 - q1 + 4) >> 3, -t, t);
            if (!no_p[s])
                q[-step] = clip<P>(p0 + delta);
            if (!no_q[s])
                q[0] = clip<P>(q0v - delta);
        }
    }
}

// Returns 1 when the two blocks' motion differs enough to matter, otherwise 0. HEVC vectors count
// quarter luma samples, so the limit of 4 is one whole sample.
uint16_t mv_compare(const H265D_MotionRecord* q, const H265D_MotionRecord* p) {
    auto pic = [](const H265D_MotionRecord* m, int l) {
        return (m->pred_flag >> l) & 1 ? m->ref_slot[l] : -1;
    };
    auto far = [](H265D_Mv a, H265D_Mv b) {
        return std::abs(a.x - b.x) >= 4 || std::abs(a.y - b.y) >= 4;
    };
    // Lists used (pred_flag 1 to 3), without popcount: built without it, a call to libgcc.
    auto lists = [](const H265D_MotionRecord* m) {
        return (m->pred_flag & 1) + (m->pred_flag >> 1);
    };
    const int np = lists(p), nq = lists(q);
    if (np != nq)
        return 1;
    if (np == 1) {
        // Compares the pictures, not the lists: a block using list 0 matches one using list 1 if
        // both point to the same slot.
        const int lp = p->pred_flag == 1 ? 0 : 1, lq = q->pred_flag == 1 ? 0 : 1;
        return pic(p, lp) != pic(q, lq) || far(p->mv[lp], q->mv[lq]);
    }
    const int p0 = pic(p, 0), p1 = pic(p, 1), q0 = pic(q, 0), q1 = pic(q, 1);
    if (!((p0 == q0 && p1 == q1) || (p0 == q1 && p1 == q0)))
        return 1;
    const bool straight = !far(p->mv[0], q->mv[0]) && !far(p->mv[1], q->mv[1]);
    const bool crossed = !far(p->mv[0], q->mv[1]) && !far(p->mv[1], q->mv[0]);
    // Two different pictures leave just one way to pair the vectors. If both references are the
    // same picture, either pairing will do: vectors (0,0),(8,0) against (8,0),(0,0) match crossed.
    if (p0 != p1)
        return p0 == q0 ? !straight : !crossed;
    return !(straight || crossed);
}

// Index 0 is for vertical edges, 1 for horizontal. The Skip entries share the same functions,
// since these test no_p and no_q themselves.
template <typename P>
void fill_depth(H265D_DeblockSet<P>* d) {
    d->apfLuma[0] = d->apfLumaSkip[0] = luma<P, true>;
    d->apfLuma[1] = d->apfLumaSkip[1] = luma<P, false>;
    d->apfChroma[0] = d->apfChromaSkip[0] = chroma<P, true>;
    d->apfChroma[1] = d->apfChromaSkip[1] = chroma<P, false>;
}

}  // namespace

void h265d_init_deblock_kernels_c(H265D_KernelTable* t) {
    fill_depth(&t->stDeblock8);
    fill_depth(&t->stDeblock16);
    t->pfMvCompare = mv_compare;
}

}  // namespace h265d
