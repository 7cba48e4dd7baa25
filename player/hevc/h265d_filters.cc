#include "player/hevc/h265d_filters.h"

#include <algorithm>
#include <cstdlib>

#include "player/hevc/h265d_kernel_table.h"
#include "player/hevc/h265d_slice_ctx.h"

namespace h265d {

namespace {

constexpr uint8_t kBeta[52] = {0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
                               0,  0,  0,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                               16, 17, 18, 20, 22, 24, 26, 28, 30, 32, 34, 36, 38,
                               40, 42, 44, 46, 48, 50, 52, 54, 56, 58, 60, 62, 64};
constexpr uint8_t kTc[54] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  0,  0,  0,  0,  0,  0,  0,  0,
                             1, 1, 1, 1, 1, 1, 1, 1, 1, 2,  2,  2,  2,  3,  3,  3,  3,  4,
                             4, 4, 5, 5, 6, 6, 7, 8, 9, 10, 11, 13, 14, 16, 18, 20, 22, 24};

int chroma_qp_table(int qpi) {
    static constexpr int kTable[14] = {29, 30, 31, 32, 33, 33, 34, 34, 35, 35, 36, 36, 37, 37};
    if (qpi < 30)
        return qpi;
    if (qpi > 43)
        return qpi - 6;
    return kTable[qpi - 30];
}

struct Ctx {
    IOLV265D_DecObj* obj;
    const H265D_SPS* sps;
    const H265D_PPS* pps;
    int stride4;
};

const H265D_CtbFilter& ctb_of(const Ctx& c, int x, int y) {
    const int log2 = c.sps->CtbLog2SizeY;
    return c.obj->pstCtbFilter[(y >> log2) * c.sps->PicWidthInCtbsY + (x >> log2)];
}

int tile_of(const Ctx& c, int x, int y) {
    const int log2 = c.sps->CtbLog2SizeY;
    const int rs = (y >> log2) * c.sps->PicWidthInCtbsY + (x >> log2);
    return c.pps->piTileId[c.pps->piCtbAddrRsToTs[rs]];
}

// Boundary strength of the edge between the 4x4 blocks at (xp, yp) and (xq, yq).
int boundary_strength(const Ctx& c, int xp, int yp, int xq, int yq, bool vertical) {
    const IOLV265D_DecObj* obj = c.obj;
    const int ip = h265d_map_index(obj, xp, yp), iq = h265d_map_index(obj, xq, yq);
    const uint8_t edge = obj->pucEdges[iq];
    if (!(edge & (vertical ? EDGE_VER : EDGE_HOR)))
        return 0;
    const H265D_CtbFilter& fq = ctb_of(c, xq, yq);
    const H265D_CtbFilter& fp = ctb_of(c, xp, yp);
    if (fq.deblocking_disabled)
        return 0;
    if (fp.iSliceAddrRs != fq.iSliceAddrRs && !fq.loop_filter_across_slices)
        return 0;
    if (!c.pps->loop_filter_across_tiles_enabled_flag && tile_of(c, xp, yp) != tile_of(c, xq, yq)) {
        return 0;
    }
    if ((obj->pucCuFlags[ip] | obj->pucCuFlags[iq]) & CU_INTRA)
        return 2;
    if ((edge & (vertical ? EDGE_TU_VER : EDGE_TU_HOR)) &&
        ((obj->pucEdges[ip] | edge) & EDGE_CODED)) {
        return 1;
    }
    return obj->stKernels.pfMvCompare(&obj->pstMotion[iq], &obj->pstMotion[ip]) & 0xFF;
}

// The filter parameters of one 4-line luma segment (tc 0: nothing to do) and what its
// chroma edge needs.
struct Segment {
    int32_t beta, tc, no_p, no_q;
    int bs, qpl, tc_offset;
};

Segment segment(const Ctx& c, int x, int y, bool vertical) {
    Segment g = {};
    const int xp = vertical ? x - 1 : x, yp = vertical ? y : y - 1;
    g.bs = boundary_strength(c, xp, yp, x, y, vertical);
    if (g.bs == 0)
        return g;
    const IOLV265D_DecObj* obj = c.obj;
    const int ip = h265d_map_index(obj, xp, yp), iq = h265d_map_index(obj, x, y);
    g.no_p = (obj->pucCuFlags[ip] & CU_BYPASS) != 0;
    g.no_q = (obj->pucCuFlags[iq] & CU_BYPASS) != 0;
    g.qpl = (obj->pcQpY[ip] + obj->pcQpY[iq] + 1) >> 1;
    const H265D_CtbFilter& f = ctb_of(c, x, y);
    g.tc_offset = f.tc_offset;
    const int bd = c.sps->BitDepthY;
    g.beta = kBeta[std::clamp(g.qpl + f.beta_offset, 0, 51)] << (bd - 8);
    g.tc = kTc[std::clamp(g.qpl + 2 * (g.bs - 1) + f.tc_offset, 0, 53)] << (bd - 8);
    return g;
}

int chroma_tc(const Ctx& c, const Segment& g, int cc) {
    if (g.bs != 2)
        return 0;
    const int offset = cc == 1 ? c.pps->pps_cb_qp_offset : c.pps->pps_cr_qp_offset;
    const int qpc = chroma_qp_table(std::clamp(g.qpl + offset, -c.sps->QpBdOffsetC, 57));
    return kTc[std::clamp(qpc + 2 + g.tc_offset, 0, 53)] << (c.sps->BitDepthC - 8);
}

// Whether a picture of this sequence and picture set can have samples the filters skip.
bool skip_possible(const Ctx& c) {
    return (c.sps->pcm_enabled_flag && c.sps->pcm_loop_filter_disabled_flag) ||
           c.pps->transquant_bypass_enabled_flag;
}

// Luma edges 8 lines at a time, chroma edges (on the 16-sample luma grid) 8 chroma lines
// at a time; a chroma segment of 4 lines takes the strength of its first luma segment.
template <typename P>
void deblock(const Ctx& c, bool vertical) {
    IOLV265D_DecObj* obj = c.obj;
    const H265D_DpbPicture* pic = obj->pstCurPic;
    const int w = c.sps->pic_width_in_luma_samples, h = c.sps->pic_height_in_luma_samples;
    P* luma = reinterpret_cast<P*>(pic->pucOrg[0]);
    const ptrdiff_t sy = pic->iStrideY, sc = pic->iStrideC;
    const bool skip = skip_possible(c);
    const H265D_DeblockSet<P>& k = obj->stKernels.deblock<P>();
    const int dir = vertical ? 0 : 1;
    H265D_DeblockLumaFn<P>* luma_fn = skip ? k.apfLumaSkip[dir] : k.apfLuma[dir];
    H265D_DeblockChromaFn<P>* chroma_fn = skip ? k.apfChromaSkip[dir] : k.apfChroma[dir];
    // Edge positions across, and 8-sample runs along the edge.
    const int across = vertical ? w : h, along = vertical ? h : w;
    for (int e = 8; e < across; e += 8) {
        const bool chroma_edge = (e & 15) == 0;
        Segment prev = {};  // segment 0 of the previous run, for chroma runs of 16
        for (int a = 0; a < along; a += 8) {
            Segment g[2];
            for (int i = 0; i < 2; i++) {
                const int pos = a + 4 * i;
                g[i] = segment(c, vertical ? e : pos, vertical ? pos : e, vertical);
            }
            if (g[0].bs != 0 || g[1].bs != 0) {
                const int32_t beta[2] = {g[0].beta, g[1].beta}, tc[2] = {g[0].tc, g[1].tc};
                const int32_t no_p[2] = {g[0].no_p, g[1].no_p}, no_q[2] = {g[0].no_q, g[1].no_q};
                P* q0 = luma + (vertical ? a * sy + e : e * sy + a);
                luma_fn(q0, sy, beta, tc, no_p, no_q);
            }
            if (chroma_edge && (a & 15) == 8) {
                // Chroma lines a/2 - 4 .. a/2 + 3 of this edge.
                for (int cc = 1; cc <= 2; cc++) {
                    const int32_t tc[2] = {chroma_tc(c, prev, cc), chroma_tc(c, g[0], cc)};
                    if (tc[0] == 0 && tc[1] == 0)
                        continue;
                    const int32_t no_p[2] = {prev.no_p, g[0].no_p};
                    const int32_t no_q[2] = {prev.no_q, g[0].no_q};
                    const int ca = a / 2 - 4, ce = e / 2;
                    P* q0 = reinterpret_cast<P*>(pic->pucOrg[cc]) +
                            (vertical ? ca * sc + ce : ce * sc + ca);
                    chroma_fn(q0, sc, tc, no_p, no_q);
                }
            }
            if ((a & 15) == 0)
                prev = g[0];
        }
        if (chroma_edge && (along & 15) == 8) {
            // A last run of 4 chroma lines.
            for (int cc = 1; cc <= 2; cc++) {
                const int32_t tc[2] = {chroma_tc(c, prev, cc), 0};
                if (tc[0] == 0)
                    continue;
                const int32_t no_p[2] = {prev.no_p, 0}, no_q[2] = {prev.no_q, 0};
                const int ca = along / 2 - 4, ce = e / 2;
                P* q0 = reinterpret_cast<P*>(pic->pucOrg[cc]) +
                        (vertical ? ca * sc + ce : ce * sc + ca);
                chroma_fn(q0, sc, tc, no_p, no_q);
            }
        }
    }
}

// Whether the CTB at (rx, ry) may use the samples of the CTB at (nx, ny) for SAO.
bool sao_usable(const Ctx& c, int rx, int ry, int nx, int ny) {
    if (nx < 0 || ny < 0 || nx >= c.sps->PicWidthInCtbsY || ny >= c.sps->PicHeightInCtbsY)
        return false;
    const int w = c.sps->PicWidthInCtbsY;
    const H265D_CtbFilter& here = c.obj->pstCtbFilter[ry * w + rx];
    const H265D_CtbFilter& there = c.obj->pstCtbFilter[ny * w + nx];
    const int here_ts = c.pps->piCtbAddrRsToTs[ry * w + rx];
    const int there_ts = c.pps->piCtbAddrRsToTs[ny * w + nx];
    if (there.iSliceAddrRs != here.iSliceAddrRs) {
        const bool before = there_ts < here_ts;
        if ((before && !here.loop_filter_across_slices) ||
            (!before && !there.loop_filter_across_slices)) {
            return false;
        }
    }
    return c.pps->loop_filter_across_tiles_enabled_flag ||
           c.pps->piTileId[here_ts] == c.pps->piTileId[there_ts];
}

// Whether the CTB whose top-left luma sample is (x, y) holds samples the filters skip.
bool ctb_has_bypass(const Ctx& c, int x, int y) {
    const int size = c.sps->CtbSizeY;
    const int x1 = std::min(x + size, c.sps->pic_width_in_luma_samples);
    const int y1 = std::min(y + size, c.sps->pic_height_in_luma_samples);
    for (int yy = y; yy < y1; yy += 4) {
        for (int xx = x; xx < x1; xx += 4) {
            if (c.obj->pucCuFlags[h265d_map_index(c.obj, xx, yy)] & CU_BYPASS)
                return true;
        }
    }
    return false;
}

// Puts back the deblocked samples of the CTB's transquant-bypass and unfiltered PCM blocks.
template <typename P>
void restore_bypass(const Ctx& c, int x0, int y0, int sub, P* org, ptrdiff_t stride, const P* block,
                    ptrdiff_t bs, int w, int h) {
    const int unit = 4 >> sub;
    for (int y = 0; y < h; y += unit) {
        for (int x = 0; x < w; x += unit) {
            if (!(c.obj->pucCuFlags[h265d_map_index(c.obj, (x0 + x) << sub, (y0 + y) << sub)] &
                  CU_BYPASS)) {
                continue;
            }
            for (int i = 0; i < unit; i++)
                std::copy(block + (y + i) * bs + x, block + (y + i) * bs + x + unit,
                          org + (y + i) * stride + x);
        }
    }
}

// The diagonal classes read one corner sample of a diagonal neighbour: when that CTB may not
// be used, the corner sample keeps its deblocked value.
template <typename P>
void sao_corners(const Ctx& c, int rx, int ry, int eo, P* org, ptrdiff_t stride, const P* block,
                 ptrdiff_t bs, int w, int h) {
    if (eo < 2)
        return;
    const int dx = eo == 2 ? -1 : 1;  // the column side of the upper corner's neighbour
    const int xu = dx < 0 ? 0 : w - 1, xl = w - 1 - xu;
    if (!sao_usable(c, rx, ry, rx + dx, ry - 1))
        org[xu] = block[xu];
    if (!sao_usable(c, rx, ry, rx - dx, ry + 1))
        org[(h - 1) * stride + xl] = block[(h - 1) * bs + xl];
}

// SAO of one component, CTB by CTB in raster order, in place. What a CTB reads of its
// neighbours before they are filtered is kept aside: the last deblocked row of the CTB row
// above (with one sample beyond each side) and the last deblocked column of the CTB to the
// left. Each CTB that uses edge offset is copied with its one-sample ring into a block.
template <typename P>
void sao_plane(const Ctx& c, int cc) {
    IOLV265D_DecObj* obj = c.obj;
    const H265D_KernelTable& k = obj->stKernels;
    const H265D_DpbPicture* pic = obj->pstCurPic;
    const int sub = cc ? 1 : 0;
    const int ctb = c.sps->CtbSizeY >> sub;
    const int pw = c.sps->pic_width_in_luma_samples >> sub;
    const int ph = c.sps->pic_height_in_luma_samples >> sub;
    const ptrdiff_t stride = cc ? pic->iStrideC : pic->iStrideY;
    P* plane = reinterpret_cast<P*>(pic->pucOrg[cc]);
    // Row buffers hold samples -1 .. pw of a picture row.
    P* above = reinterpret_cast<P*>(obj->pucSaoLines) + 1;
    P* next_above = above + c.sps->pic_width_in_luma_samples + 2;
    constexpr ptrdiff_t kBlock = 64 + 2;
    P block[kBlock * kBlock];
    P left[64 + 2], next_left[64 + 2];  // rows -1 .. ctb of a column
    const bool restore = skip_possible(c);
    const int wctb = c.sps->PicWidthInCtbsY;
    for (int ry = 0; ry < c.sps->PicHeightInCtbsY; ry++) {
        const int y0 = ry * ctb, h = std::min(ctb, ph - y0);
        P* row0 = plane + y0 * stride;
        for (int rx = 0; rx < wctb; rx++) {
            const int x0 = rx * ctb, w = std::min(ctb, pw - x0);
            P* org = row0 + x0;
            // Before this CTB changes: its last column (rows -1 .. h) for the next CTB,
            // its last row for the next CTB row (with the sample to its right at the end).
            next_left[0] = ry > 0 ? above[x0 + w - 1] : 0;
            for (int y = 0; y <= h && y0 + y < ph; y++)
                next_left[1 + y] = org[y * stride + w - 1];
            k.stCopy.of<P>()[0](next_above + x0, 0, org + (h - 1) * stride, 0, w, 1);
            if (rx == 0)
                next_above[-1] = next_above[0];  // outside the picture, never filtered from
            if (rx == wctb - 1)
                next_above[pw] = next_above[pw - 1];
            const H265D_SaoParam& sao = obj->pstSao[ry * wctb + rx];
            const H265D_CtbFilter& f = obj->pstCtbFilter[ry * wctb + rx];
            const int type = (cc ? f.sao_chroma : f.sao_luma) ? sao.type_idx[cc] : 0;
            if (type != 0) {
                P* b = block + kBlock + 1;  // sample (0, 0) of the block
                const bool bypass = restore && ctb_has_bypass(c, x0 << sub, y0 << sub);
                if (type == 2 || bypass) {
                    const bool below = y0 + h < ph;
                    k.stCopyLeft.of<P>()[0](b - 1, kBlock, org - 1, stride, w + 2, h + below);
                    if (ry > 0)
                        std::copy(above + x0 - 1, above + x0 + w + 1, b - kBlock - 1);
                    for (int y = -1; y < h + below && rx > 0; y++)
                        b[y * kBlock - 1] = left[1 + y];
                }
                if (type == 1) {
                    k.sao_band<P>()(org, stride, &sao, w, h, cc);
                } else {
                    const int32_t edges[4] = {
                        !sao_usable(c, rx, ry, rx - 1, ry), !sao_usable(c, rx, ry, rx, ry - 1),
                        !sao_usable(c, rx, ry, rx + 1, ry), !sao_usable(c, rx, ry, rx, ry + 1)};
                    k.sao_edge<P>()(org, stride, b, kBlock, &sao, edges, w, h, cc);
                    sao_corners(c, rx, ry, sao.eo_class[cc], org, stride, b, kBlock, w, h);
                }
                if (bypass)
                    restore_bypass(c, x0, y0, sub, org, stride, b, kBlock, w, h);
            }
            std::copy(next_left, next_left + h + 2, left);
        }
        std::swap(above, next_above);
    }
}

template <typename P>
void filter_picture(const Ctx& c) {
    deblock<P>(c, true);
    deblock<P>(c, false);
    if (!c.sps->sample_adaptive_offset_enabled_flag)
        return;
    for (int cc = 0; cc < 3; cc++)
        sao_plane<P>(c, cc);
}

}  // namespace

void h265d_loop_filter_picture(IOLV265D_DecObj* obj) {
    const Ctx c = {obj, obj->pstCurSPS, obj->pstCurPPS, obj->iMapStride};
    if (obj->pstCurPic->iBitDepthY == 8) {
        filter_picture<uint8_t>(c);
    } else {
        filter_picture<uint16_t>(c);
    }
}

}  // namespace h265d
