/*
 * Derives the motion of prediction units and writes their predicted samples. h265d_derive_motion
 * takes motion from a merge candidate or from a predictor plus a coded difference, resolves
 * reference indices to DPB slots and stores the record in the picture's motion map. Later units
 * read that map as their neighbours, so units must be derived in decoding order.
 * h265d_predict_block then fetches the reference samples through those slots and runs the kernels
 * from the decoder's table, component by component. The slice's reference lists must be built
 * before either step.
 */
#include "player/hevc/recon/h265d_inter.h"

#include <algorithm>
#include <cstdlib>

#include "player/hevc/kernels/h265d_kernel_table.h"

namespace h265d {

namespace {

// A merge candidate. An unused list has ref_idx -1, and the DPB slot is looked up only for the
// candidate finally chosen, in h265d_derive_motion.
struct Cand {
    H265D_Mv mv[2];
    int ref_idx[2];
    int pred_flag;  // bit 0 list 0, bit 1 list 1
};

// Compares only the lists in use, so whatever an unused list's vector holds cannot make two equal
// motions differ.
bool same_motion(const H265D_MotionRecord& a, const H265D_MotionRecord& b) {
    if (a.pred_flag != b.pred_flag)
        return false;
    for (int l = 0; l < 2; l++) {
        if ((a.pred_flag >> l) & 1) {
            if (a.ref_idx[l] != b.ref_idx[l] || a.mv[l].x != b.mv[l].x || a.mv[l].y != b.mv[l].y) {
                return false;
            }
        }
    }
    return true;
}

Cand from_record(const H265D_MotionRecord& m) {
    Cand c = {};
    c.pred_flag = m.pred_flag;
    for (int l = 0; l < 2; l++) {
        c.mv[l] = m.mv[l];
        c.ref_idx[l] = (m.pred_flag >> l) & 1 ? m.ref_idx[l] : -1;
    }
    return c;
}

// Scales a vector by tb / td in fixed point, where a factor of 256 stands for 1. With td 4 and tb
// 2, tx is 4096 and f is 128, so a component of 10 becomes (1280 + 127) >> 8 = 5. A zero td
// returns the vector unchanged, which also keeps the division defined.
H265D_Mv scale_mv(H265D_Mv mv, int td, int tb) {
    td = std::clamp(td, -128, 127);
    tb = std::clamp(tb, -128, 127);
    if (td == 0)
        return mv;
    const int tx = (16384 + (std::abs(td) >> 1)) / td;
    const int f = std::clamp((tb * tx + 32) >> 6, -4096, 4095);
    // The magnitude is rounded and the sign put back afterwards, because a plain shift of a
    // negative product would round the other way: with f 128, 9 gives 4 and -9 gives -4.
    auto one = [f](int v) {
        const int p = f * v;
        const int r = (std::abs(p) + 127) >> 8;
        return static_cast<int16_t>(std::clamp(p < 0 ? -r : r, -32768, 32767));
    };
    return {one(mv.x), one(mv.y)};
}

// Works for one prediction unit (xpb, ypb, w, h) inside one coding block (xcb, ycb, ncbs), all in
// luma samples of the picture. Both merge and amvp read spatial neighbours from the motion map
// through available and at, and must check the first before using the second.
class MotionDeriver {
public:
    MotionDeriver(H265D_SliceCtx* s, int xcb, int ycb, int ncbs, int xpb, int ypb, int w, int h,
                  int part_idx)
        : s_(s),
          obj_(s->obj),
          maps_(s->obj->pstMaps),
          xcb_(xcb),
          ycb_(ycb),
          ncbs_(ncbs),
          xpb_(xpb),
          ypb_(ypb),
          w_(w),
          h_(h),
          part_idx_(part_idx) {}

    Cand merge(int merge_idx);
    H265D_Mv amvp(int list, int ref_idx, int mvp_flag);

private:
    // Prediction block availability: z-scan availability, not a later unit of an NxN
    // split, and inter coded.
    bool available(int xn, int yn) const {
        const bool same_cb = xn >= xcb_ && yn >= ycb_ && xn < xcb_ + ncbs_ && yn < ycb_ + ncbs_;
        if (!same_cb) {
            if (!h265d_available(s_, xpb_, ypb_, xn, yn))
                return false;
        } else if ((w_ << 1) == ncbs_ && (h_ << 1) == ncbs_ && part_idx_ == 1 && ycb_ + h_ <= yn &&
                   xcb_ + w_ > xn) {
            // The below-left neighbour of part 1 lies in part 2, which is not decoded yet. In a
            // 16x16 block at (0, 0), part 1 starts at (8, 0) and asks for (7, 8), which is refused
            // here.
            return false;
        }
        return !(maps_->pucCuFlags[h265d_map_index(maps_, xn, yn)] & CU_INTRA);
    }
    const H265D_MotionRecord& at(int x, int y) const {
        return maps_->pstMotion[h265d_map_index(maps_, x, y)];
    }
    int poc_of(int list, int ref_idx) const { return obj_->astRefList[list].aiPoc[ref_idx]; }
    bool long_term(int list, int ref_idx) const {
        return obj_->astRefList[list].aiIsLongTerm[ref_idx] != 0;
    }
    bool temporal(int list, int ref_idx, H265D_Mv* out) const;
    bool temporal_at(int x, int y, int list, int ref_idx, H265D_Mv* out) const;

    H265D_SliceCtx* s_;
    IOLV265D_DecObj* obj_;
    const H265D_PicMaps* maps_;
    int xcb_, ycb_, ncbs_, xpb_, ypb_, w_, h_, part_idx_;
};

bool MotionDeriver::temporal_at(int x, int y, int list, int ref_idx, H265D_Mv* out) const {
    const H265D_SliceHeader* sh = s_->sh;
    const int col_list = (sh->slice_type == 0 && !sh->collocated_from_l0_flag) ? 1 : 0;
    // The slot is not -1 once the lists are built, since build_lists fails the slice on an entry
    // without a decoded picture.
    const int slot = obj_->astRefList[col_list].acDpbIdx[sh->collocated_ref_idx];
    const H265D_DpbPicture& col = obj_->astDpb[slot];
    // Must round up exactly as store_col_motion does when it writes these records: a width of 1000
    // gives 63 per row, and any other count would read the wrong block.
    const int w16 = (col.iWidth + 15) >> 4;
    const H265D_ColMotion& m = col.pstColMotion[(y >> 4) * w16 + (x >> 4)];
    if (m.pred_flag == 0)
        return false;
    int l;
    if (!(m.pred_flag & 1)) {
        l = 1;
    } else if (m.pred_flag == 1) {
        l = 0;
    } else {
        // Both lists: with no backward references take the list asked for, else the one
        // the collocated picture does not come from.
        bool no_backward = true;
        // In a P slice list 1 counts as empty, because build_lists resets both lists and then
        // fills only list 0.
        for (int k = 0; k < 2; k++) {
            for (int i = 0; i < obj_->astRefList[k].iNumPic; i++) {
                if (obj_->astRefList[k].aiPoc[i] > obj_->iCurPoc)
                    no_backward = false;
            }
        }
        l = no_backward ? list : sh->collocated_from_l0_flag;
    }
    const bool col_lt = (m.long_term >> l) & 1;
    // A long-term and a short-term reference are never mixed, as POC distance means nothing for a
    // long-term one.
    if (col_lt != long_term(list, ref_idx))
        return false;
    // If the collocated picture has POC 8 and refers to POC 4, while the current POC 6 refers to
    // 4, the distances are 4 and 2 and the vector is halved.
    const int col_diff = col.iPoc - m.ref_poc[l];
    const int cur_diff = obj_->iCurPoc - poc_of(list, ref_idx);
    *out = (col_lt || col_diff == cur_diff) ? m.mv[l] : scale_mv(m.mv[l], col_diff, cur_diff);
    return true;
}

bool MotionDeriver::temporal(int list, int ref_idx, H265D_Mv* out) const {
    if (!s_->sh->slice_temporal_mvp_enabled_flag)
        return false;
    const H265D_SPS* sps = s_->sps;
    // The block diagonally below right is tried first, then the centre if that one is out of
    // bounds or has no usable motion. The first is skipped when it falls in the next CTB row: with
    // 64x64 CTBs, a unit 16 high at y 48 has ybr 64. Positions are rounded down to the 16x16 grid
    // on which collocated motion is kept.
    const int xbr = xpb_ + w_, ybr = ypb_ + h_;
    if ((ypb_ >> sps->CtbLog2SizeY) == (ybr >> sps->CtbLog2SizeY) &&
        ybr < sps->pic_height_in_luma_samples && xbr < sps->pic_width_in_luma_samples &&
        temporal_at((xbr >> 4) << 4, (ybr >> 4) << 4, list, ref_idx, out)) {
        return true;
    }
    const int xc = xpb_ + (w_ >> 1), yc = ypb_ + (h_ >> 1);
    return temporal_at((xc >> 4) << 4, (yc >> 4) << 4, list, ref_idx, out);
}

// Builds the candidates in their fixed order and returns as soon as entry merge_idx exists.
// Stopping early is sound because later steps only append. merge_idx must be below 5, the room in
// list.
Cand MotionDeriver::merge(int merge_idx) {
    const H265D_SliceHeader* sh = s_->sh;
    const int plevel = s_->pps->Log2ParMrgLevel;
    Cand list[5];
    int n = 0;
    const int part = s_->cu.part_mode;
    // Neighbours in the unit's own parallel merge region count as missing, so units of one region
    // do not depend on each other. At level 4, an 8x8 unit at (8, 8) may not use (7, 15), as both
    // lie in the same 16x16 region.
    auto same_region = [&](int xn, int yn) {
        return (xpb_ >> plevel) == (xn >> plevel) && (ypb_ >> plevel) == (yn >> plevel);
    };
    auto usable = [&](int xn, int yn) { return !same_region(xn, yn) && available(xn, yn); };
    const int xa1 = xpb_ - 1, ya1 = ypb_ + h_ - 1;
    // The right part of a vertical split may not copy the left part's motion: the two would then
    // equal one undivided unit. The next test does the same for the lower part of a horizontal
    // split.
    const bool a1 =
        usable(xa1, ya1) &&
        !(part_idx_ == 1 && (part == PART_Nx2N || part == PART_nLx2N || part == PART_nRx2N));
    const int xb1 = xpb_ + w_ - 1, yb1 = ypb_ - 1;
    const bool b1 =
        usable(xb1, yb1) &&
        !(part_idx_ == 1 && (part == PART_2NxN || part == PART_2NxnU || part == PART_2NxnD));
    // Pruning compares with the neighbours' availability, not with what was added.
    if (a1)
        list[n++] = from_record(at(xa1, ya1));
    if (b1 && !(a1 && same_motion(at(xa1, ya1), at(xb1, yb1))))
        list[n++] = from_record(at(xb1, yb1));
    const int xb0 = xpb_ + w_, yb0 = ypb_ - 1;
    // A b1 left out as a duplicate of a1 is still set, so b0 is compared with it all the same.
    if (usable(xb0, yb0) && !(b1 && same_motion(at(xb1, yb1), at(xb0, yb0)))) {
        list[n++] = from_record(at(xb0, yb0));
    }
    const int xa0 = xpb_ - 1, ya0 = ypb_ + h_;
    if (usable(xa0, ya0) && !(a1 && same_motion(at(xa1, ya1), at(xa0, ya0)))) {
        list[n++] = from_record(at(xa0, ya0));
    }
    // The above-left corner is only a substitute for one of the four others, so there are at most
    // four spatial candidates.
    if (n < 4) {
        const int xb2 = xpb_ - 1, yb2 = ypb_ - 1;
        if (usable(xb2, yb2) && !(a1 && same_motion(at(xa1, ya1), at(xb2, yb2))) &&
            !(b1 && same_motion(at(xb1, yb1), at(xb2, yb2)))) {
            list[n++] = from_record(at(xb2, yb2));
        }
    }
    if (n > merge_idx)
        return list[merge_idx];
    Cand col = {};
    col.ref_idx[0] = col.ref_idx[1] = -1;
    // The temporal candidate always refers to index 0. Each list is tried separately, so in a B
    // slice it may end up using one list or both.
    if (temporal(0, 0, &col.mv[0])) {
        col.pred_flag |= 1;
        col.ref_idx[0] = 0;
    }
    if (sh->slice_type == 0 && temporal(1, 0, &col.mv[1])) {
        col.pred_flag |= 2;
        col.ref_idx[1] = 0;
    }
    if (col.pred_flag)
        list[n++] = col;
    if (n > merge_idx)
        return list[merge_idx];
    const int orig = n;
    if (sh->slice_type == 0 && orig > 1 && orig < sh->MaxNumMergeCand) {
        static constexpr int kL0[12] = {0, 1, 0, 2, 1, 2, 0, 3, 1, 3, 2, 3};
        static constexpr int kL1[12] = {1, 0, 2, 0, 2, 1, 3, 0, 3, 1, 3, 2};
        // Pairs list 0 motion of one candidate with list 1 motion of another. The first orig *
        // (orig - 1) table entries use only indices below orig: 2 candidates give the pairs (0, 1)
        // and (1, 0), and 4 give all 12.
        for (int k = 0; k < orig * (orig - 1) && n < sh->MaxNumMergeCand; k++) {
            const Cand& c0 = list[kL0[k]];
            const Cand& c1 = list[kL1[k]];
            if (!(c0.pred_flag & 1) || !(c1.pred_flag & 2))
                continue;
            // Skips a pair that would predict the same block twice. Slots are compared because one
            // picture can have different indices in the two lists.
            if (poc_of(0, c0.ref_idx[0]) == poc_of(1, c1.ref_idx[1]) &&
                obj_->astRefList[0].acDpbIdx[c0.ref_idx[0]] ==
                    obj_->astRefList[1].acDpbIdx[c1.ref_idx[1]] &&
                c0.mv[0].x == c1.mv[1].x && c0.mv[0].y == c1.mv[1].y) {
                continue;
            }
            Cand c = {};
            c.pred_flag = 3;
            c.mv[0] = c0.mv[0];
            c.ref_idx[0] = c0.ref_idx[0];
            c.mv[1] = c1.mv[1];
            c.ref_idx[1] = c1.ref_idx[1];
            list[n++] = c;
        }
    }
    if (n > merge_idx)
        return list[merge_idx];
    const int refs = sh->slice_type == 1
                         ? sh->num_ref_idx_active[0]
                         : std::min(sh->num_ref_idx_active[0], sh->num_ref_idx_active[1]);
    // Zero vectors fill the list up to merge_idx, stepping through the reference indices valid in
    // each list used and then staying at 0. With 3 and 2 active references, the indices run 0, 1,
    // 0.
    for (int zero = 0; n <= merge_idx; zero++) {
        Cand c = {};
        const int r = zero < refs ? zero : 0;
        c.ref_idx[0] = r;
        c.ref_idx[1] = sh->slice_type == 0 ? r : -1;
        c.pred_flag = sh->slice_type == 0 ? 3 : 1;
        list[n++] = c;
    }
    return list[merge_idx];
}

// Collects up to two predictors, one from the left (a) and one from above (b), with the temporal
// one filling a gap, and returns the one mvp_flag selects.
H265D_Mv MotionDeriver::amvp(int x, int ref_idx, int mvp_flag) {
    const int y = 1 - x;
    const int target_poc = poc_of(x, ref_idx);
    const int target_slot = obj_->astRefList[x].acDpbIdx[ref_idx];
    const bool target_lt = long_term(x, ref_idx);
    // Same picture, no scaling.
    auto exact = [&](const H265D_MotionRecord& m, H265D_Mv* out) {
        // Matches by DPB slot, not by reference index, since the neighbour may belong to a slice
        // with other lists, and its vector from either list will do.
        if ((m.pred_flag >> x) & 1 && m.ref_slot[x] == target_slot) {
            *out = m.mv[x];
            return true;
        }
        if ((m.pred_flag >> y) & 1 && m.ref_slot[y] == target_slot) {
            *out = m.mv[y];
            return true;
        }
        return false;
    };
    // Any reference of the same long-term kind, scaled by POC distance when short-term.
    auto scaled = [&](const H265D_MotionRecord& m, H265D_Mv* out) {
        for (int l : {x, y}) {
            if (!((m.pred_flag >> l) & 1) || (((m.long_term >> l) & 1) != 0) != target_lt)
                continue;
            const int ref_poc = obj_->astDpb[m.ref_slot[l]].iPoc;
            *out = target_lt
                       ? m.mv[l]
                       : scale_mv(m.mv[l], obj_->iCurPoc - ref_poc, obj_->iCurPoc - target_poc);
            return true;
        }
        return false;
    };
    const int xa[2] = {xpb_ - 1, xpb_ - 1}, ya[2] = {ypb_ + h_, ypb_ + h_ - 1};
    bool avail_a[2];
    for (int k = 0; k < 2; k++)
        avail_a[k] = available(xa[k], ya[k]);
    // Records whether a left neighbour exists, even if it yields no vector. If one does, the
    // candidates above are not scaled.
    const bool is_scaled = avail_a[0] || avail_a[1];
    H265D_Mv mva = {}, mvb = {};
    bool a = false, b = false;
    // Both positions are tried for an exact match before either is scaled, so an unscaled vector
    // at the second wins over a scaled one at the first.
    for (int k = 0; k < 2 && !a; k++) {
        if (avail_a[k])
            a = exact(at(xa[k], ya[k]), &mva);
    }
    for (int k = 0; k < 2 && !a; k++) {
        if (avail_a[k])
            a = scaled(at(xa[k], ya[k]), &mva);
    }
    const int xb[3] = {xpb_ + w_, xpb_ + w_ - 1, xpb_ - 1}, yb[3] = {ypb_ - 1, ypb_ - 1, ypb_ - 1};
    bool avail_b[3];
    for (int k = 0; k < 3; k++)
        avail_b[k] = available(xb[k], yb[k]);
    for (int k = 0; k < 3 && !b; k++) {
        if (avail_b[k])
            b = exact(at(xb[k], yb[k]), &mvb);
    }
    // Without left neighbours, the exact match from above takes the left one's place, and b is
    // searched again with scaling allowed. That search can return the same vector, which the
    // comparison below drops.
    if (!is_scaled && b) {
        a = true;
        mva = mvb;
    }
    if (!is_scaled) {
        b = false;
        for (int k = 0; k < 3 && !b; k++) {
            if (avail_b[k])
                b = scaled(at(xb[k], yb[k]), &mvb);
        }
    }
    // Starts as zero vectors, so mvp_flag may select an entry that no neighbour filled.
    H265D_Mv list[2] = {};
    int n = 0;
    if (a)
        list[n++] = mva;
    if (b && !(a && mva.x == mvb.x && mva.y == mvb.y))
        list[n++] = mvb;
    if (n < 2) {
        H265D_Mv col;
        if (temporal(x, ref_idx, &col))
            list[n++] = col;
    }
    return list[mvp_flag];
}

template <typename P>
struct Predictor {
    static void block(H265D_SliceCtx* s, const H265D_MotionRecord& m, int x0, int y0, int w, int h);
};

// Points src at (x, y) of a reference plane, or builds the needed area with clamped
// coordinates in `tmp` when it reaches beyond the padding.
template <typename P>
const P* fetch(const P* plane, ptrdiff_t stride, int pw, int ph, int pad_x, int pad_y, int x, int y,
               int w, int h, int taps, P* tmp, ptrdiff_t* out_stride) {
    // The area covers the filter's reach around the block: 8 taps need 3 samples before it and 4
    // after, 4 taps need 1 and 2. It is checked in full even for a whole-sample vector.
    const int back = taps / 2 - 1;
    const int x0 = x - back, y0 = y - back, x1 = x + w + taps / 2, y1 = y + h + taps / 2;
    if (x0 >= -pad_x && y0 >= -pad_y && x1 <= pw + pad_x && y1 <= ph + pad_y) {
        *out_stride = stride;
        return plane + y * stride + x;
    }
    // A 64-sample block with 8 taps needs 72 rows and columns, which fits the 80x80 buffer.
    // Clamping repeats the picture's edge samples, as if the padding had no end.
    const int tw = w + taps, th = h + taps;
    for (int j = 0; j < th; j++) {
        const int sy = std::clamp(y0 + j, 0, ph - 1);
        for (int i = 0; i < tw; i++) {
            tmp[j * 80 + i] = plane[sy * stride + std::clamp(x0 + i, 0, pw - 1)];
        }
    }
    *out_stride = 80;
    // Skips the margin, so that the kernel can read back samples before the returned pointer.
    return tmp + back * 80 + back;
}

// One component's reference block of one list, ready for the kernels.
template <typename P>
struct RefBlock {
    // May point into the caller's temporary buffer, so it is valid only while the current
    // component is predicted.
    const P* src;
    ptrdiff_t stride;
    int fx, fy;  // quarter-sample (luma) or eighth-sample (chroma) fractions
    int entry;   // luma slot entry 4 * fx + fy, or chroma kind (bit 0 fx, bit 1 fy)
    int offset;  // a first stage from here writes the offset form
};

template <typename P>
void Predictor<P>::block(H265D_SliceCtx* s, const H265D_MotionRecord& m, int x0, int y0, int w,
                         int h) {
    IOLV265D_DecObj* obj = s->obj;
    const H265D_SliceHeader* sh = s->sh;
    const H265D_SPS* sps = s->sps;
    const H265D_KernelTable& k = obj->stKernels;
    // The flag depends on the slice type, not on the unit: in a B slice a unit using one list also
    // follows weighted_bipred_flag.
    const bool weighted =
        sh->slice_type == 1 ? s->pps->weighted_pred_flag : s->pps->weighted_bipred_flag;
    H265D_DpbPicture* cur = obj->pstCurPic;
    alignas(16) int16_t inter[2][64 * kInterStride];
    // One buffer per list, because both reference blocks of a bi-predicted unit are needed at the
    // same time.
    P tmp[2][80 * 80];
    for (int c = 0; c < 3; c++) {
        const int sub = c ? 1 : 0;
        const int bw = w >> sub, bh = h >> sub;
        // This stride also serves to read the references, which holds because build_lists refuses
        // a picture of another format.
        const ptrdiff_t stride = c ? cur->iStrideC : cur->iStrideY;
        const int pw = sps->pic_width_in_luma_samples >> sub,
                  ph = sps->pic_height_in_luma_samples >> sub;
        RefBlock<P> ref[2];
        int used[2], n = 0;
        for (int l = 0; l < 2; l++) {
            if (!((m.pred_flag >> l) & 1))
                continue;
            const P* plane = reinterpret_cast<const P*>(obj->astDpb[m.ref_slot[l]].pucOrg[c]);
            const int mvx = m.mv[l].x, mvy = m.mv[l].y;
            RefBlock<P>& r = ref[n];
            if (c == 0) {
                // The shift rounds down and the mask keeps a non-negative fraction: -5 quarter
                // samples give position -2 and fraction 3, which is -1.25.
                r.src = fetch<P>(plane, stride, pw, ph, kPadX, kPadY, x0 + (mvx >> 2),
                                 y0 + (mvy >> 2), bw, bh, 8, tmp[n], &r.stride);
                r.fx = mvx & 3;
                r.fy = mvy & 3;
                r.entry = 4 * r.fx + r.fy;
                r.offset = r.fx != 0 && r.fy != 0;
            } else {
                // The same vector counts in eighths on the half-size chroma planes: -5 gives
                // position -1 and fraction 3, which is -0.625 chroma samples or -1.25 luma
                // samples.
                r.src =
                    fetch<P>(plane, stride, pw, ph, kPadX / 2, kPadY / 2, (x0 >> 1) + (mvx >> 3),
                             (y0 >> 1) + (mvy >> 3), bw, bh, 4, tmp[n], &r.stride);
                r.fx = mvx & 7;
                r.fy = mvy & 7;
                r.entry = (r.fx != 0) | (r.fy != 0) << 1;
                r.offset = 0;
            }
            used[n++] = l;
        }
        P* dst = reinterpret_cast<P*>(cur->pucOrg[c]) + (y0 >> sub) * stride + (x0 >> sub);
        auto first_stage = [&](int i) {
            const RefBlock<P>& r = ref[i];
            auto* fn = c ? k.stChromaBi1.of<P>()[r.entry] : k.stLumaBi1.of<P>()[r.entry];
            fn(inter[i], kInterStride, r.src, r.stride, bw, bh, r.fx, r.fy);
        };
        if (!weighted) {
            // The last block gathered: the only one for one list, the second for two. m must use
            // at least one list. With two, the first goes to inter[0] as 16-bit intermediates and
            // the second-stage kernel joins it with this block.
            const RefBlock<P>& r = ref[n - 1];
            if (n == 1) {
                auto* fn = c ? k.stChromaUni.of<P>()[r.entry] : k.stLumaUni.of<P>()[r.entry];
                fn(dst, stride, r.src, r.stride, bw, bh, r.fx, r.fy);
            } else {
                first_stage(0);
                auto* fn = c ? k.stChromaBi2.of<P>()[r.entry] : k.stLumaBi2.of<P>()[r.entry];
                fn(dst, stride, r.src, r.stride, inter[0], bw, bh, ref[0].offset, r.fx, r.fy);
            }
            continue;
        }
        const H265D_PredWeight& pwt = sh->pwt;
        const int d = c ? pwt.ChromaLog2WeightDenom : pwt.luma_log2_weight_denom;
        int wt[2], off[2];
        for (int i = 0; i < n; i++) {
            // Weights follow the reference index while samples follow the slot, so one picture
            // listed twice can carry different weights.
            const int l = used[i], ri = m.ref_idx[l];
            wt[i] = c ? pwt.ChromaWeight[l][ri][c - 1] : pwt.LumaWeight[l][ri];
            off[i] = c ? pwt.ChromaOffset[l][ri][c - 1] : pwt.LumaOffset[l][ri];
            // Weighting works on the intermediates, so even a whole-sample block goes through the
            // first stage here.
            first_stage(i);
        }
        if (n == 1) {
            auto* fn = c ? k.stWeightedUniC.of<P>()[0] : k.stWeightedUni.of<P>()[0];
            fn(d, wt[0], off[0], dst, stride, inter[0], kInterStride, bw, bh, ref[0].offset);
        } else {
            auto* fn = c ? k.stWeightedBiC.of<P>()[0] : k.stWeightedBi.of<P>()[0];
            fn(d, wt[0], wt[1], off[0], off[1], dst, stride, inter[0], inter[1], kInterStride, bw,
               bh, ref[0].offset, ref[1].offset);
        }
    }
}

}  // namespace

// Fills out and copies it over the unit's area of the motion map. On an error return the map is
// left as it was.
int32_t h265d_derive_motion(H265D_SliceCtx* s, const H265D_PuSyntax* pu, int x0, int y0, int w,
                            int h, int part_idx, H265D_MotionRecord* out) {
    IOLV265D_DecObj* obj = s->obj;
    const H265D_CuState& cu = s->cu;
    const int ncbs = 1 << cu.log2_size;
    H265D_MotionRecord& m = *out;
    m = {};
    m.ref_idx[0] = m.ref_idx[1] = -1;
    if (pu->merge_flag) {
        // With a parallel merge level above 4x4, the units of an 8x8 CU share the CU's list.
        const bool single = s->pps->Log2ParMrgLevel > 2 && ncbs == 8;
        // Shared lists are derived as for part 0 of the whole block, which also turns off the
        // exclusions for a second part.
        MotionDeriver d(s, cu.x0, cu.y0, ncbs, single ? cu.x0 : x0, single ? cu.y0 : y0,
                        single ? ncbs : w, single ? ncbs : h, single ? 0 : part_idx);
        Cand c = d.merge(pu->merge_idx);
        // Tests the unit's own size, even when the list was derived for the whole 8x8 block.
        if (c.pred_flag == 3 && w + h == 12) {
            c.pred_flag = 1;  // 8x4 and 4x8 units are not bi-predicted
            c.ref_idx[1] = -1;
        }
        m.pred_flag = static_cast<uint8_t>(c.pred_flag);
        for (int l = 0; l < 2; l++) {
            if ((c.pred_flag >> l) & 1) {
                m.mv[l] = c.mv[l];
                m.ref_idx[l] = static_cast<int8_t>(c.ref_idx[l]);
            }
        }
    } else {
        MotionDeriver d(s, cu.x0, cu.y0, ncbs, x0, y0, w, h, part_idx);
        for (int l = 0; l < 2; l++) {
            // An inter_pred_idc of 0 uses list 0 alone, 1 uses list 1 alone, and other values use
            // both.
            if (pu->inter_pred_idc == (l == 0 ? 1 : 0))
                continue;
            const H265D_Mv p = d.amvp(l, pu->ref_idx[l], pu->mvp_flag[l]);
            m.pred_flag |= static_cast<uint8_t>(1 << l);
            m.ref_idx[l] = static_cast<int8_t>(pu->ref_idx[l]);
            // The sum wraps to 16 bits: 32760 + 10 becomes -32766.
            m.mv[l].x = static_cast<int16_t>(p.x + pu->mvd[l].x);
            m.mv[l].y = static_cast<int16_t>(p.y + pu->mvd[l].y);
        }
    }
    for (int l = 0; l < 2; l++) {
        if (!((m.pred_flag >> l) & 1))
            continue;
        if (m.ref_idx[l] < 0 || m.ref_idx[l] >= obj->astRefList[l].iNumPic) {
            return static_cast<int32_t>(IOLV265D_ERR_SLICE_DATA);
        }
        // Slot and long-term bit are kept with the index because lists change between slices,
        // while later units, prediction and store_col_motion still read this record.
        m.ref_slot[l] = obj->astRefList[l].acDpbIdx[m.ref_idx[l]];
        m.long_term |= static_cast<uint8_t>(obj->astRefList[l].aiIsLongTerm[m.ref_idx[l]] << l);
    }
    h265d_fill_map(obj->pstMaps, obj->pstMaps->pstMotion, x0, y0, w, h, m);
    return 0;
}

// P must match the sample size the slots were laid out with, two bytes when either bit depth
// exceeds 8, since the planes are reinterpreted as P.
template <typename P>
void h265d_predict_block(H265D_SliceCtx* s, const H265D_MotionRecord& m, int x0, int y0, int w,
                         int h) {
    Predictor<P>::block(s, m, x0, y0, w, h);
}

// The template's body is visible only here, so callers elsewhere can link against these two sample
// types alone.
template void h265d_predict_block<uint8_t>(H265D_SliceCtx*, const H265D_MotionRecord&, int, int,
                                           int, int);
template void h265d_predict_block<uint16_t>(H265D_SliceCtx*, const H265D_MotionRecord&, int, int,
                                            int, int);

}  // namespace h265d
