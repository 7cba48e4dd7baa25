#include "player/hevc/h265d_filters.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "player/hevc/h265d_slice_ctx.h"
#include "player/hevc/kernels/h265d_deblock.h"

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

int ctb_ts(const Ctx& c, int x, int y) {
    const int log2 = c.sps->CtbLog2SizeY;
    return c.pps->piCtbAddrRsToTs[(y >> log2) * c.sps->PicWidthInCtbsY + (x >> log2)];
}

bool same_motion_edge(const H265D_MotionRecord& p, const H265D_MotionRecord& q,
                      const IOLV265D_DecObj* obj) {
    // Boundary strength 1 when the two blocks predict from different pictures or with
    // vectors 4 quarter samples or more apart.
    (void)obj;
    auto pic = [&](const H265D_MotionRecord& m, int l) {
        return (m.pred_flag >> l) & 1 ? m.ref_slot[l] : -1;
    };
    auto far = [](H265D_Mv a, H265D_Mv b) {
        return std::abs(a.x - b.x) >= 4 || std::abs(a.y - b.y) >= 4;
    };
    const int np = __builtin_popcount(p.pred_flag), nq = __builtin_popcount(q.pred_flag);
    if (np != nq)
        return false;
    if (np == 1) {
        const int lp = p.pred_flag == 1 ? 0 : 1, lq = q.pred_flag == 1 ? 0 : 1;
        return pic(p, lp) == pic(q, lq) && !far(p.mv[lp], q.mv[lq]);
    }
    const int p0 = pic(p, 0), p1 = pic(p, 1), q0 = pic(q, 0), q1 = pic(q, 1);
    if (!((p0 == q0 && p1 == q1) || (p0 == q1 && p1 == q0)))
        return false;
    if (p0 != p1) {
        if (p0 == q0)
            return !far(p.mv[0], q.mv[0]) && !far(p.mv[1], q.mv[1]);
        return !far(p.mv[0], q.mv[1]) && !far(p.mv[1], q.mv[0]);
    }
    return (!far(p.mv[0], q.mv[0]) && !far(p.mv[1], q.mv[1])) ||
           (!far(p.mv[0], q.mv[1]) && !far(p.mv[1], q.mv[0]));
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
    return same_motion_edge(obj->pstMotion[ip], obj->pstMotion[iq], obj) ? 0 : 1;
}

template <typename P>
P clip(int v, int bd) {
    return static_cast<P>(std::clamp(v, 0, (1 << bd) - 1));
}

template <typename P>
void deblock(const Ctx& c, bool vertical) {
    IOLV265D_DecObj* obj = c.obj;
    const H265D_DpbPicture* pic = obj->pstCurPic;
    const int w = c.sps->pic_width_in_luma_samples, h = c.sps->pic_height_in_luma_samples;
    const int bd = c.sps->BitDepthY, bdc = c.sps->BitDepthC;
    P* luma = reinterpret_cast<P*>(pic->pucOrg[0]);
    const ptrdiff_t sy = pic->iStrideY, sc = pic->iStrideC;
    // Edges lie on the 8x8 grid; each unit is 4 samples along the edge.
    for (int y = vertical ? 0 : 8; y < h; y += vertical ? 4 : 8) {
        for (int x = vertical ? 8 : 0; x < w; x += vertical ? 8 : 4) {
            const int xp = vertical ? x - 1 : x, yp = vertical ? y : y - 1;
            const int bs = boundary_strength(c, xp, yp, x, y, vertical);
            if (bs == 0)
                continue;
            const int ip = h265d_map_index(obj, xp, yp), iq = h265d_map_index(obj, x, y);
            const bool no_p = obj->pucCuFlags[ip] & CU_BYPASS;
            const bool no_q = obj->pucCuFlags[iq] & CU_BYPASS;
            const int qp_p = obj->pcQpY[ip], qp_q = obj->pcQpY[iq];
            const int qpl = (qp_p + qp_q + 1) >> 1;
            const H265D_CtbFilter& f = ctb_of(c, x, y);
            const int beta = kBeta[std::clamp(qpl + f.beta_offset, 0, 51)] << (bd - 8);
            const int tc = kTc[std::clamp(qpl + 2 * (bs - 1) + f.tc_offset, 0, 53)] << (bd - 8);
            P* q0 = luma + y * sy + x;
            h265d_deblock_luma_c<P>(q0, vertical ? 1 : sy, vertical ? sy : 1, beta, tc, no_p, no_q,
                                    bd);
            // Chroma: edges on the 16-sample luma grid with strength 2.
            if (bs != 2 || ((vertical ? x : y) & 15) != 0)
                continue;
            for (int cc = 1; cc <= 2; cc++) {
                const int offset = cc == 1 ? c.pps->pps_cb_qp_offset : c.pps->pps_cr_qp_offset;
                const int qpc = chroma_qp_table(std::clamp(qpl + offset, -c.sps->QpBdOffsetC, 57));
                const int tcc = kTc[std::clamp(qpc + 2 + f.tc_offset, 0, 53)] << (bdc - 8);
                P* cq = reinterpret_cast<P*>(pic->pucOrg[cc]) + (y / 2) * sc + x / 2;
                h265d_deblock_chroma_c<P>(cq, vertical ? 1 : sc, vertical ? sc : 1, 2, tcc, no_p,
                                          no_q, bdc);
            }
        }
    }
}

// SAO of one CTB and component from the deblocked copy into the picture.
template <typename P>
void sao_ctb(const Ctx& c, int rx, int ry, int cc) {
    IOLV265D_DecObj* obj = c.obj;
    const H265D_SaoParam& sao = obj->pstSao[ry * c.sps->PicWidthInCtbsY + rx];
    const int type = sao.type_idx[cc];
    if (type == 0)
        return;
    const H265D_DpbPicture* pic = obj->pstCurPic;
    const int sub = cc ? 1 : 0;
    const int ctb = c.sps->CtbSizeY >> sub;
    const int pw = c.sps->pic_width_in_luma_samples >> sub;
    const int ph = c.sps->pic_height_in_luma_samples >> sub;
    const int x0 = rx * ctb, y0 = ry * ctb;
    const int w = std::min(ctb, pw - x0), h = std::min(ctb, ph - y0);
    const ptrdiff_t stride = cc ? pic->iStrideC : pic->iStrideY;
    const ptrdiff_t plane_off = pic->pucOrg[cc] - pic->pucBuf;
    P* dst = reinterpret_cast<P*>(pic->pucOrg[cc]) + y0 * stride + x0;
    const P* src = reinterpret_cast<const P*>(obj->pucDeblocked + plane_off) + y0 * stride + x0;
    const int bd = cc ? c.sps->BitDepthC : c.sps->BitDepthY;
    const H265D_CtbFilter& here = obj->pstCtbFilter[ry * c.sps->PicWidthInCtbsY + rx];
    const int here_ts = c.pps->piCtbAddrRsToTs[ry * c.sps->PicWidthInCtbsY + rx];
    auto skipped = [&](int x, int y) {
        return obj->pucCuFlags[h265d_map_index(obj, (x0 + x) << sub, (y0 + y) << sub)] & CU_BYPASS;
    };
    if (type == 1) {
        int table[32] = {};
        for (int k = 0; k < 4; k++)
            table[(k + sao.band_position[cc]) & 31] = k + 1;
        const int shift = bd - 5;
        for (int y = 0; y < h; y++) {
            for (int x = 0; x < w; x++) {
                const int v = src[y * stride + x];
                const int band = table[v >> shift];
                if (band && !skipped(x, y)) {
                    dst[y * stride + x] = clip<P>(v + sao.offset_val[cc][band - 1], bd);
                }
            }
        }
        return;
    }
    static constexpr int kDx[4][2] = {{-1, 1}, {0, 0}, {-1, 1}, {1, -1}};
    static constexpr int kDy[4][2] = {{0, 0}, {-1, 1}, {-1, 1}, {-1, 1}};
    const int eo = sao.eo_class[cc];
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            bool usable = true;
            int n[2];
            for (int k = 0; k < 2 && usable; k++) {
                const int xn = x0 + x + kDx[eo][k], yn = y0 + y + kDy[eo][k];
                if (xn < 0 || yn < 0 || xn >= pw || yn >= ph) {
                    usable = false;
                    break;
                }
                const int lx = xn << sub, ly = yn << sub;
                const H265D_CtbFilter& there = ctb_of(c, lx, ly);
                if (there.iSliceAddrRs != here.iSliceAddrRs) {
                    const bool before = ctb_ts(c, lx, ly) < here_ts;
                    if ((before && !here.loop_filter_across_slices) ||
                        (!before && !there.loop_filter_across_slices)) {
                        usable = false;
                        break;
                    }
                }
                if (!c.pps->loop_filter_across_tiles_enabled_flag &&
                    tile_of(c, lx, ly) != tile_of(c, (x0 + x) << sub, (y0 + y) << sub)) {
                    usable = false;
                    break;
                }
                n[k] = src[(y + kDy[eo][k]) * stride + x + kDx[eo][k]];
            }
            if (!usable || skipped(x, y))
                continue;
            const int v = src[y * stride + x];
            auto sign = [](int d) { return d > 0 ? 1 : d < 0 ? -1 : 0; };
            int idx = 2 + sign(v - n[0]) + sign(v - n[1]);
            if (idx == 2)
                continue;
            idx = idx < 2 ? idx + 1 : idx;  // 0 -> 1, 1 -> 2, 3 -> 3, 4 -> 4
            dst[y * stride + x] = clip<P>(v + sao.offset_val[cc][idx - 1], bd);
        }
    }
}

template <typename P>
void filter_picture(const Ctx& c) {
    IOLV265D_DecObj* obj = c.obj;
    deblock<P>(c, true);
    deblock<P>(c, false);
    if (!c.sps->sample_adaptive_offset_enabled_flag)
        return;
    const H265D_DpbPicture* pic = obj->pstCurPic;
    // SAO reads the deblocked samples, including those of neighbouring CTBs.
    const size_t bytes = static_cast<size_t>(pic->pucOrg[2] - pic->pucBuf) +
                         static_cast<size_t>(pic->iStrideC) * (pic->iHeight / 2 + 1) * sizeof(P);
    std::memcpy(obj->pucDeblocked, pic->pucBuf, bytes);
    for (int ry = 0; ry < c.sps->PicHeightInCtbsY; ry++) {
        for (int rx = 0; rx < c.sps->PicWidthInCtbsY; rx++) {
            const H265D_CtbFilter& f = obj->pstCtbFilter[ry * c.sps->PicWidthInCtbsY + rx];
            if (f.sao_luma)
                sao_ctb<P>(c, rx, ry, 0);
            if (f.sao_chroma) {
                sao_ctb<P>(c, rx, ry, 1);
                sao_ctb<P>(c, rx, ry, 2);
            }
        }
    }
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
