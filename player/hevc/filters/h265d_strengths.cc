#include "player/hevc/filters/h265d_strengths.h"

#include <algorithm>
#include <cstring>

#include "player/hevc/base/h265d_slice_ctx.h"

namespace h265d {

namespace {

// Whether the edges on the border between the CTB of `q` (holding the segments' q sides)
// and its neighbour at raster address `rs_p` may be filtered: not when q's slice forbids
// filtering across slices into another slice, or tiles forbid it between two tiles.
bool border_allowed(const IOLV265D_DecObj* obj, const H265D_CtbFilter& q, int rs_q, int rs_p) {
    const H265D_PPS* pps = obj->pstCurPPS;
    if (obj->pstMaps->pstCtbFilter[rs_p].iSliceAddrRs != q.iSliceAddrRs &&
        !q.loop_filter_across_slices)
        return false;
    return pps->loop_filter_across_tiles_enabled_flag ||
           pps->piTileId[pps->piCtbAddrRsToTs[rs_p]] == pps->piTileId[pps->piCtbAddrRsToTs[rs_q]];
}

// Whether the 4x4 blocks p and q (map indices) carry different motion for deblocking: 0
// when they carry the same (as on each side of a transform edge inside a prediction block).
int motion_strength(const IOLV265D_DecObj* obj, int q, int p) {
    const H265D_MotionRecord& mp = obj->pstMaps->pstMotion[p];
    const H265D_MotionRecord& mq = obj->pstMaps->pstMotion[q];
    static_assert(sizeof(H265D_MotionRecord) == 16, "compared as two words");
    uint64_t a[2], b[2];
    std::memcpy(a, &mp, sizeof(a));
    std::memcpy(b, &mq, sizeof(b));
    if (((a[0] ^ b[0]) | (a[1] ^ b[1])) == 0)
        return 0;
    return obj->stKernels.pfMvCompare(&mq, &mp) & 0xFF;
}

constexpr uint64_t kBytes = 0x0101010101010101u;  // bit 0 of every byte

// n (1 to 8) bytes of a map row as one word, the first in the low byte, and back.
uint64_t load(const uint8_t* p, int n) {
    uint64_t w = 0;
    if (n == 8) {
        std::memcpy(&w, p, 8);
    } else {
        for (int b = 0; b < n; b++)
            w |= uint64_t{p[b]} << (8 * b);
    }
    return w;
}

void store(uint8_t* p, int n, uint64_t w) {
    if (n == 8) {
        std::memcpy(p, &w, 8);
    } else {
        for (int b = 0; b < n; b++)
            p[b] = static_cast<uint8_t>(w >> (8 * b));
    }
}

// The strengths of one direction's edge segments of up to eight blocks, a byte each (0, 1
// or 2): `edge` holds each block's flag for an edge on that side in bit 0 (those not to be
// filtered cleared), `tu` its transform-edge flag, `flags` and `coded` the CU flags and edge
// map bytes of the blocks and `flags_p` and `coded_p` those of their neighbours across the
// edge. Intra on either side gives 2, coefficients on either side of a transform edge 1,
// and the remaining segments compare the motion of the blocks at map index `q` + byte and
// `q` + byte - `step`.
[[gnu::always_inline]] inline uint64_t strengths(const IOLV265D_DecObj* obj, uint64_t edge,
                                                 uint64_t tu, uint64_t flags, uint64_t flags_p,
                                                 uint64_t coded, uint64_t coded_p, int q,
                                                 int step) {
    static_assert(CU_INTRA == 1 && EDGE_CODED == 16, "the masks below take these bits");
    const uint64_t intra = (flags | flags_p) & kBytes;
    const uint64_t residual = tu & ((coded | coded_p) >> 4) & kBytes & ~intra;
    uint64_t bs = (edge & intra) << 1 | (edge & residual);
    for (uint64_t motion = edge & ~intra & ~residual; motion != 0; motion &= motion - 1) {
        const int b = __builtin_ctzll(motion) >> 3;
        bs |= static_cast<uint64_t>(motion_strength(obj, q + b, q + b - step)) << (8 * b);
    }
    return bs;
}

}  // namespace

void h265d_deblock_strengths_ctu(IOLV265D_DecObj* obj, int rs) {
    const H265D_SPS* sps = obj->pstCurSPS;
    const int log2 = sps->CtbLog2SizeY, width = sps->PicWidthInCtbsY;
    const int x0 = (rs % width) << log2, y0 = (rs / width) << log2;
    const int w4 = std::min(1 << log2, sps->pic_width_in_luma_samples - x0) >> 2;
    const int h4 = std::min(1 << log2, sps->pic_height_in_luma_samples - y0) >> 2;
    const H265D_PicMaps* maps = obj->pstMaps;
    const H265D_CtbFilter& f = maps->pstCtbFilter[rs];
    const bool on = !f.deblocking_disabled;
    // Edges at the picture's left and top side are none.
    const bool left = on && x0 > 0 && border_allowed(obj, f, rs, rs - 1);
    const bool top = on && y0 > 0 && border_allowed(obj, f, rs, rs - width);
    const int stride = maps->iStride;
    // Only edges on the 8x8 grid are filtered: of even block columns and rows.
    constexpr uint64_t kEvenColumns = 0x0001000100010001u;
    for (int j = 0; j < h4; j++) {
        const int row = (y0 >> 2) + j;
        const bool hor = on && (j & 1) == 0 && (j > 0 || top);
        for (int i = 0; i < w4; i += 8) {
            const int n = std::min(8, w4 - i);
            const int q = row * stride + (x0 >> 2) + i;
            uint8_t* e = maps->pucEdges + q;
            const uint8_t* cf = maps->pucCuFlags + q;
            const uint64_t edges = load(e, n);
            if ((edges & kBytes * (EDGE_VER | EDGE_HOR)) == 0) {
                store(e, n, edges & kBytes * EDGE_CODED);
                continue;
            }
            const uint64_t flags = load(cf, n);
            // The first column's left edge only where the CTB's left border takes filtering.
            const uint64_t ver = on ? edges & kEvenColumns & ~uint64_t{i > 0 || left ? 0u : 1u} : 0;
            uint64_t bs = 0;
            if (ver != 0) {
                const bool has_left = x0 + i > 0;  // the neighbour left of the word's first block
                bs = strengths(obj, ver, edges >> 2, flags, flags << 8 | (has_left ? cf[-1] : 0),
                               edges, edges << 8 | (has_left ? e[-1] : 0), q, 1);
            }
            const uint64_t hor_edges = hor ? (edges >> 1) & kBytes : 0;
            if (hor_edges != 0) {
                bs |= strengths(obj, hor_edges, edges >> 3, flags, load(cf - stride, n), edges,
                                load(e - stride, n), q, stride)
                      << 2;
            }
            store(e, n, bs | (edges & kBytes * EDGE_CODED));
        }
    }
}

}  // namespace h265d
