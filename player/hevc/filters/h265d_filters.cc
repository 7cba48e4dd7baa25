#include "player/hevc/filters/h265d_filters.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "player/hevc/base/h265d_chroma_qp.h"
#include "player/hevc/base/h265d_slice_ctx.h"
#include "player/hevc/filters/h265d_strengths.h"
#include "player/hevc/kernels/h265d_kernel_table.h"

namespace h265d {

namespace {

constexpr uint8_t kBeta[52] = {0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
                               0,  0,  0,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                               16, 17, 18, 20, 22, 24, 26, 28, 30, 32, 34, 36, 38,
                               40, 42, 44, 46, 48, 50, 52, 54, 56, 58, 60, 62, 64};
constexpr uint8_t kTc[54] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  0,  0,  0,  0,  0,  0,  0,  0,
                             1, 1, 1, 1, 1, 1, 1, 1, 1, 2,  2,  2,  2,  3,  3,  3,  3,  4,
                             4, 4, 5, 5, 6, 6, 7, 8, 9, 10, 11, 13, 14, 16, 18, 20, 22, 24};

struct Ctx {
    IOLV265D_DecObj* obj;
    const H265D_SPS* sps;
    const H265D_PPS* pps;
    const H265D_PicMaps* maps;
    int stride4;
};

const H265D_CtbFilter& ctb_of(const Ctx& c, int x, int y) {
    const int log2 = c.sps->CtbLog2SizeY;
    return c.maps->pstCtbFilter[(y >> log2) * c.sps->PicWidthInCtbsY + (x >> log2)];
}

// The filter parameters of one 4-line luma segment (tc 0: nothing to do) and what its
// chroma edge needs.
struct Segment {
    int32_t beta, tc;
    int16_t qpl;
    int8_t bs, tc_offset;
    bool no_p, no_q;
};

// The filter parameters of a segment of strength bs (not 0) between the 4x4 blocks with map
// indices iq and ip, whose q side is in the CTB of `fq`.
void segment(const Ctx& c, const H265D_CtbFilter& fq, int iq, int ip, int bs, Segment* out) {
    const H265D_PicMaps* maps = c.maps;
    Segment& g = *out;
    g.bs = static_cast<int8_t>(bs);
    g.no_p = (maps->pucCuFlags[ip] & CU_BYPASS) != 0;
    g.no_q = (maps->pucCuFlags[iq] & CU_BYPASS) != 0;
    g.qpl = static_cast<int16_t>((maps->pcQpY[ip] + maps->pcQpY[iq] + 1) >> 1);
    g.tc_offset = fq.tc_offset;
    const int bd = c.sps->BitDepthY;
    g.beta = kBeta[std::clamp(g.qpl + fq.beta_offset, 0, 51)] << (bd - 8);
    g.tc = kTc[std::clamp(g.qpl + 2 * (bs - 1) + fq.tc_offset, 0, 53)] << (bd - 8);
}

int chroma_tc(const Ctx& c, const Segment& g, int cc) {
    if (g.bs != 2)
        return 0;
    const int offset = cc == 1 ? c.pps->pps_cb_qp_offset : c.pps->pps_cr_qp_offset;
    const int qpc = h265d_chroma_qp(std::clamp(g.qpl + offset, -c.sps->QpBdOffsetC, 57));
    return kTc[std::clamp(qpc + 2 + g.tc_offset, 0, 53)] << (c.sps->BitDepthC - 8);
}

// Whether a picture of this sequence and picture set can have samples the filters skip.
bool skip_possible(const Ctx& c) {
    return (c.sps->pcm_enabled_flag && c.sps->pcm_loop_filter_disabled_flag) ||
           c.pps->transquant_bypass_enabled_flag;
}

// The kernels of one direction, with or without skip flags for the whole picture.
template <typename P>
struct EdgeKernels {
    H265D_DeblockLumaFn<P>* luma;
    H265D_DeblockChromaFn<P>* chroma;
    bool vertical;
};

// One run of an edge 16 samples long (8 at the end of a picture side of 8 mod 16) from
// luma sample `a` along edge position `e`: luma 8 lines at a time, and when the edge is on
// the chroma grid, the 8 (or 4) chroma lines of the run, whose segments of 4 take the
// strength of the first luma segment of their 8 luma lines.
template <typename P>
void filter_run(const Ctx& c, const EdgeKernels<P>& k, int e, int a, int lines) {
    const bool vertical = k.vertical;
    const int x = vertical ? e : a, y = vertical ? a : e;
    // Runs are aligned to 16 samples, so all of a run lies in one CTB.
    const H265D_CtbFilter& fq = ctb_of(c, x, y);
    Segment g[4] = {};
    const int iq0 = h265d_map_index(c.maps, x, y);
    const int along = vertical ? c.stride4 : 1, across = vertical ? 1 : c.stride4;
    for (int i = 0; i < lines / 4; i++) {
        const int iq = iq0 + i * along;
        const uint8_t edge = c.maps->pucEdges[iq];
        if (const int bs = vertical ? h265d_bs_ver(edge) : h265d_bs_hor(edge); bs != 0)
            segment(c, fq, iq, iq - across, bs, &g[i]);
    }
    const H265D_DpbPicture* pic = c.obj->pstCurPic;
    const ptrdiff_t sy = pic->iStrideY, sc = pic->iStrideC;
    for (int i = 0; i < lines / 4; i += 2) {
        const int32_t tc[2] = {g[i].tc, g[i + 1].tc};
        if ((tc[0] | tc[1]) == 0)
            continue;
        const int32_t beta[2] = {g[i].beta, g[i + 1].beta};
        const int32_t no_p[2] = {g[i].no_p, g[i + 1].no_p}, no_q[2] = {g[i].no_q, g[i + 1].no_q};
        const int l = a + 4 * i;
        k.luma(reinterpret_cast<P*>(pic->pucOrg[0]) + (vertical ? l * sy + e : e * sy + l), sy,
               beta, tc, no_p, no_q);
    }
    if ((e & 15) != 0 || (g[0].bs != 2 && g[2].bs != 2))
        return;
    for (int cc = 1; cc <= 2; cc++) {
        const int32_t tc[2] = {chroma_tc(c, g[0], cc), chroma_tc(c, g[2], cc)};
        if ((tc[0] | tc[1]) == 0)
            continue;
        const int32_t no_p[2] = {g[0].no_p, g[2].no_p}, no_q[2] = {g[0].no_q, g[2].no_q};
        const int ca = a / 2, ce = e / 2;
        k.chroma(reinterpret_cast<P*>(pic->pucOrg[cc]) + (vertical ? ca * sc + ce : ce * sc + ca),
                 sc, tc, no_p, no_q);
    }
}

template <typename P>
EdgeKernels<P> edge_kernels(const Ctx& c, bool vertical) {
    const bool skip = skip_possible(c);
    const H265D_DeblockSet<P>& set = c.obj->stKernels.deblock<P>();
    const int dir = vertical ? 0 : 1;
    return {skip ? set.apfLumaSkip[dir] : set.apfLuma[dir],
            skip ? set.apfChromaSkip[dir] : set.apfChroma[dir], vertical};
}

// The edge map bytes of the 4x4 blocks in 32 luma columns from x0 (8 bytes of a map row, those
// right of the picture 0), OR-ed over the map rows of `lines` luma rows from y.
uint64_t edge_word(const Ctx& c, int x0, int y, int lines) {
    const uint8_t* e = c.maps->pucEdges + h265d_map_index(c.maps, x0, y);
    const int bytes = std::min(8, (c.sps->pic_width_in_luma_samples - x0) >> 2);
    uint64_t any = 0;
    for (int i = 0; i < lines / 4; i++) {
        uint64_t word = 0;
        if (bytes == 8) {
            std::memcpy(&word, e + i * c.stride4, 8);
        } else {
            std::memcpy(&word, e + i * c.stride4, bytes);
        }
        any |= word;
    }
    return any;
}

// Deblocking of luma rows y_begin .. y_end - 1 (whole CTU rows, the rows above done
// already), band by band of 16 luma rows while the band is in the cache: its vertical
// edges, then the horizontal edges at its top and middle, whose lines above reach back into
// the band before, finished already. Edges of one direction do not overlap, so this order
// gives the result of all vertical edges before all horizontal ones. Most positions of the
// 8x8 grid are no edge: the edge map is read 32 columns at a time, and only runs with an
// edge flag are looked at.
template <typename P>
void deblock(const Ctx& c, int y_begin, int y_end) {
    const EdgeKernels<P> ver = edge_kernels<P>(c, true), hor = edge_kernels<P>(c, false);
    const int w = c.sps->pic_width_in_luma_samples;
    for (int y0 = y_begin; y0 < y_end; y0 += 16) {
        const int lines = std::min(16, y_end - y0);
        for (int x0 = 0; x0 < w; x0 += 32) {
            const uint64_t flags = edge_word(c, x0, y0, lines);
            for (int i = x0 > 0 ? 0 : 2; i < 8; i += 2) {  // edges at x0 + 4 i, from x = 8 on
                if ((flags >> (8 * i)) & EDGE_BS_VER)
                    filter_run<P>(c, ver, x0 + 4 * i, y0, lines);
            }
        }
        for (int y = std::max(y0, 8); y < y0 + lines; y += 8) {
            for (int x0 = 0; x0 < w; x0 += 32) {
                const uint64_t flags = edge_word(c, x0, y, 4);
                for (int half = 0; half < 2 && x0 + 16 * half < w; half++) {
                    if ((flags >> (32 * half)) & (0x01010101u * EDGE_BS_HOR)) {
                        const int x = x0 + 16 * half;
                        filter_run<P>(c, hor, y, x, std::min(16, w - x));
                    }
                }
            }
        }
    }
}

// Whether the CTB at (rx, ry) may use the samples of the CTB at (nx, ny) for SAO.
bool sao_usable(const Ctx& c, int rx, int ry, int nx, int ny) {
    if (nx < 0 || ny < 0 || nx >= c.sps->PicWidthInCtbsY || ny >= c.sps->PicHeightInCtbsY)
        return false;
    const int w = c.sps->PicWidthInCtbsY;
    const H265D_CtbFilter& here = c.maps->pstCtbFilter[ry * w + rx];
    const H265D_CtbFilter& there = c.maps->pstCtbFilter[ny * w + nx];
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
            if (c.maps->pucCuFlags[h265d_map_index(c.maps, xx, yy)] & CU_BYPASS)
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
            if (!(c.maps->pucCuFlags[h265d_map_index(c.maps, (x0 + x) << sub, (y0 + y) << sub)] &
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

// The two line buffers of component cc, each holding samples -1 .. pw of a picture row:
// line (ry & 1) takes the last deblocked row of CTU row ry for row ry + 1.
template <typename P>
P* sao_line(const Ctx& c, int cc, int ry) {
    const int luma = c.sps->pic_width_in_luma_samples + 2;
    const int chroma = (c.sps->pic_width_in_luma_samples >> 1) + 2;
    const int first = cc == 0 ? 0 : 2 * luma + (cc - 1) * 2 * chroma;
    return reinterpret_cast<P*>(c.maps->pucSaoLines) + first + (ry & 1) * (cc ? chroma : luma) + 1;
}

// SAO of one component in CTU row ry, CTB by CTB, in place; the rows before it are done and
// the row below is deblocked. What a CTB reads of its neighbours before they are filtered is
// kept aside: the last deblocked row of the CTU row above (with one sample beyond each side)
// and the last deblocked column of the CTB to the left. Each CTB that uses edge offset is
// copied with its one-sample ring into a block.
template <typename P>
void sao_row(const Ctx& c, int cc, int ry) {
    IOLV265D_DecObj* obj = c.obj;
    const H265D_KernelTable& k = obj->stKernels;
    const H265D_DpbPicture* pic = obj->pstCurPic;
    const int sub = cc ? 1 : 0;
    const int ctb = c.sps->CtbSizeY >> sub;
    const int pw = c.sps->pic_width_in_luma_samples >> sub;
    const int ph = c.sps->pic_height_in_luma_samples >> sub;
    const ptrdiff_t stride = cc ? pic->iStrideC : pic->iStrideY;
    const P* above = sao_line<P>(c, cc, ry + 1);
    P* next_above = sao_line<P>(c, cc, ry);
    constexpr ptrdiff_t kBlock = 64 + 2;
    P block[kBlock * kBlock];
    P left[64 + 2], next_left[64 + 2];  // rows -1 .. ctb of a column
    const bool restore = skip_possible(c);
    const int wctb = c.sps->PicWidthInCtbsY;
    const int y0 = ry * ctb, h = std::min(ctb, ph - y0);
    P* row0 = reinterpret_cast<P*>(pic->pucOrg[cc]) + y0 * stride;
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
        const H265D_SaoParam& sao = c.maps->pstSao[ry * wctb + rx];
        const H265D_CtbFilter& f = c.maps->pstCtbFilter[ry * wctb + rx];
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
}

template <typename P>
void deblock_row(const Ctx& c, int ry) {
    const int size = c.sps->CtbSizeY;
    deblock<P>(c, ry * size, std::min((ry + 1) * size, c.sps->pic_height_in_luma_samples));
}

template <typename P>
void sao_rows(const Ctx& c, int ry) {
    if (!c.sps->sample_adaptive_offset_enabled_flag)
        return;
    for (int cc = 0; cc < 3; cc++)
        sao_row<P>(c, cc, ry);
}

Ctx context_of(IOLV265D_DecObj* obj) {
    return {obj, obj->pstCurSPS, obj->pstCurPPS, obj->pstMaps, obj->pstMaps->iStride};
}

}  // namespace

size_t h265d_sao_lines_bytes(int width, int bit_depth) {
    const size_t samples = 2 * (static_cast<size_t>(width) + 2) + 4 * ((width >> 1) + 2);
    return samples * (bit_depth > 8 ? 2 : 1);
}

void h265d_deblock_ctu_row(IOLV265D_DecObj* obj, int row) {
    if (obj->pstCurPic->iBitDepthY == 8) {
        deblock_row<uint8_t>(context_of(obj), row);
    } else {
        deblock_row<uint16_t>(context_of(obj), row);
    }
}

void h265d_sao_ctu_row(IOLV265D_DecObj* obj, int row) {
    if (obj->pstCurPic->iBitDepthY == 8) {
        sao_rows<uint8_t>(context_of(obj), row);
    } else {
        sao_rows<uint16_t>(context_of(obj), row);
    }
}

void h265d_loop_filter_picture(IOLV265D_DecObj* obj) {
    const int rows = obj->pstCurSPS->PicHeightInCtbsY;
    for (int r = 0; r < rows; r++) {
        h265d_deblock_ctu_row(obj, r);
        if (r > 0)
            h265d_sao_ctu_row(obj, r - 1);
    }
    h265d_sao_ctu_row(obj, rows - 1);
}

}  // namespace h265d
