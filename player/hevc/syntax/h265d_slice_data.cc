/*
 * Parses the CABAC-coded data of one slice segment and turns it into samples, motion and per-block
 * maps. Control runs from the segment functions to the CTU loop, then down the coding quadtree to
 * coding units, prediction units and the transform tree. Parsing state lives in the slice context,
 * while the picture maps carry what later blocks and the loop filters need from earlier ones. When
 * the context has a log, prediction and residual work is recorded there instead of being done at
 * once. A segment is opened, decoded and closed in that order, and a nonzero return code travels
 * straight up from the block that failed.
 */
#include "player/hevc/syntax/h265d_slice_data.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "player/hevc/base/h265d_slice_ctx.h"
#include "player/hevc/filters/h265d_rows.h"
#include "player/hevc/filters/h265d_strengths.h"
#include "player/hevc/picture/h265d_dpb.h"
#include "player/hevc/recon/h265d_inter.h"
#include "player/hevc/recon/h265d_recon.h"
#include "player/hevc/recon/h265d_recon_log.h"
#include "player/hevc/syntax/h265d_residual.h"

namespace h265d {

namespace {

constexpr int32_t kErr = static_cast<int32_t>(IOLV265D_ERR_SLICE_DATA);

// Bytes of the PCM samples of a coding block.
int32_t pcm_bytes(const H265D_SPS* sps, int log2_size) {
    const int64_t luma = int64_t{1} << (2 * log2_size);
    // The two chroma planes together hold half as many samples as luma (4:2:0). An 8x8 block at 8
    // bits takes 64 * 8 + 32 * 8 = 768 bits, or 96 bytes; a partial last byte is rounded up.
    const int64_t bits = luma * sps->PcmBitDepthY + luma / 2 * sps->PcmBitDepthC;
    return static_cast<int32_t>((bits + 7) >> 3);
}

// Flags the left and top edges of a block in units of 4x4 samples; its right and bottom edges are
// flagged by the blocks that lie there. A 16x8 block at (8, 16) marks rows 4 and 5 of column 2,
// and columns 2 to 5 of row 4.
void mark_edges(H265D_PicMaps* maps, int x0, int y0, int w, int h, bool transform) {
    uint8_t* e = maps->pucEdges;
    const int stride = maps->iStride;
    for (int y = y0 >> 2; y < (y0 + h) >> 2; y++) {
        // The flags are ORed in because a prediction unit and a transform unit may share an edge,
        // and neither may erase what the other has marked.
        e[y * stride + (x0 >> 2)] |= EDGE_VER | (transform ? EDGE_TU_VER : 0);
    }
    for (int x = x0 >> 2; x < (x0 + w) >> 2; x++) {
        e[(y0 >> 2) * stride + x] |= EDGE_HOR | (transform ? EDGE_TU_HOR : 0);
    }
}

// A k-th order Exp-Golomb value of bypass bins, or -1 once its prefix reaches max_prefix
// ones, which no valid stream codes for the element: values stay below 2^(k + max_prefix + 1).
int decode_exp_golomb(H265D_Cabac* c, int k, int max_prefix) {
    int value = 0;
    for (int prefix = 0; h265d_cabac_bypass(c); prefix++) {
        if (prefix + 1 == max_prefix)
            return -1;
        // Each one in the prefix skips the values of the shorter codes and widens the suffix by a
        // bit. With k = 1, the bins 110 give 2 + 4 = 6 and a 3-bit suffix, so the code covers 6 to
        // 13.
        value += 1 << k;
        k++;
    }
    return value + static_cast<int>(h265d_cabac_bypass_bits(c, k));
}

// Recursive parser for one CTU, with P as the sample type of the picture. It holds nothing but
// pointers into the slice context, so all state that must outlive a call, such as the QP predictor
// and the current CU, is kept there.
template <typename P>
class CodingTree {
public:
    explicit CodingTree(H265D_SliceCtx* s)
        : s_(s), c_(&s->cabac), obj_(s->obj), maps_(s->obj->pstMaps) {}

    // Decodes the CTU that ctb_addr_rs, ctb_x and ctb_y of the slice context name; the caller sets
    // all three beforehand.
    int32_t decode_ctu();

private:
    using Recon = H265D_Recon<P>;

    void parse_sao(int rx, int ry);
    int32_t coding_quadtree(int x0, int y0, int log2_size, int depth);
    int32_t coding_unit(int x0, int y0, int log2_size);
    void start_quant_group(int x0, int y0);
    void set_cu_qp();
    void parse_intra_modes(int x0, int y0, int log2_size);
    int32_t prediction_units(int x0, int y0, int log2_size, bool skip);
    int32_t prediction_unit(int x0, int y0, int w, int h, int part_idx, bool skip);
    int32_t transform_tree(int x0, int y0, int xb, int yb, int log2_size, int depth, int blk,
                           int parent_cbf_cb, int parent_cbf_cr);
    int32_t transform_unit(int x0, int y0, int xb, int yb, int log2_size, int depth, int blk,
                           int cbf_luma, int cbf_cb, int cbf_cr);
    int32_t residual(int c, int x, int y, int log2_size);
    int decode_part_mode(int log2_size);
    void predict_intra(int c, int x, int y, int log2_size, int mode);
    void set_cu_flags(uint8_t flags);
    void finish_cu(int x0, int y0, int log2_size);

    H265D_SliceCtx* s_;
    H265D_Cabac* c_;
    IOLV265D_DecObj* obj_;
    H265D_PicMaps* maps_;
};

// Fills the SAO record of the current CTB, either as a full copy of the left or upper neighbour's
// record or from newly parsed values. The left merge flag comes first in the stream, and the upper
// one is read only when the left one did not apply.
template <typename P>
void CodingTree<P>::parse_sao(int rx, int ry) {
    const H265D_SliceHeader* sh = s_->sh;
    const H265D_PPS* pps = s_->pps;
    const int w = s_->sps->PicWidthInCtbsY;
    const int rs = s_->ctb_addr_rs;
    H265D_SaoParam* sao = &maps_->pstSao[rs];
    if (rx > 0) {
        const bool in_slice = rs - 1 >= s_->slice_addr_rs;  // left CTB in the slice segment's slice
        const bool in_tile =
            pps->piTileId[s_->ctb_addr_ts] == pps->piTileId[pps->piCtbAddrRsToTs[rs - 1]];
        if (in_slice && in_tile && h265d_cabac_decode(c_, CTX_SAO_MERGE)) {
            *sao = maps_->pstSao[rs - 1];
            return;
        }
    }
    if (ry > 0) {
        // Addresses are in raster order. With 10 CTBs per row and a slice that starts at 12, CTB
        // 21 has CTB 11 above it, outside the slice, so no merge flag is read; CTB 22 has CTB 12
        // above it and may merge.
        const bool in_slice = rs - w >= s_->slice_addr_rs;
        const bool in_tile =
            pps->piTileId[s_->ctb_addr_ts] == pps->piTileId[pps->piCtbAddrRsToTs[rs - w]];
        if (in_slice && in_tile && h265d_cabac_decode(c_, CTX_SAO_MERGE)) {
            *sao = maps_->pstSao[rs - w];
            return;
        }
    }
    // Clearing first leaves type 0 and zero offsets for a component whose slice flag is off,
    // instead of values from an earlier picture.
    std::memset(sao, 0, sizeof(*sao));
    for (int c = 0; c < 3; c++) {
        if (!(c == 0 ? sh->slice_sao_luma_flag : sh->slice_sao_chroma_flag))
            continue;
        // Cr has no type or edge class of its own in the stream and takes those of Cb, which the
        // previous pass of the loop has parsed. Its offsets and band position are still read
        // separately.
        if (c == 2) {
            sao->type_idx[2] = sao->type_idx[1];
            sao->eo_class[2] = sao->eo_class[1];
        } else {
            int type = 0;
            // Type 0 means no offset, 1 a band offset and 2 an edge offset.
            if (h265d_cabac_decode(c_, CTX_SAO_TYPE))
                type = h265d_cabac_bypass(c_) ? 2 : 1;
            sao->type_idx[c] = static_cast<int8_t>(type);
        }
        if (sao->type_idx[c] == 0)
            continue;
        const int bit_depth = c ? s_->sps->BitDepthC : s_->sps->BitDepthY;
        // Largest offset magnitude, which also ends the unary code without a closing zero: 7 at 8
        // bits, 31 at 10 bits and above.
        const int cmax = (1 << (std::min(bit_depth, 10) - 5)) - 1;
        int abs[4];
        for (int& a : abs) {
            a = 0;
            while (a < cmax && h265d_cabac_bypass(c_))
                a++;
        }
        if (sao->type_idx[c] == 1) {
            for (int i = 0; i < 4; i++) {
                // All four magnitudes precede the signs, and a zero magnitude has no sign bin.
                if (abs[i] && h265d_cabac_bypass(c_))
                    abs[i] = -abs[i];
            }
            sao->band_position[c] = static_cast<int8_t>(h265d_cabac_bypass_bits(c_, 5));
            for (int i = 0; i < 4; i++)
                sao->offset_val[c][i] = static_cast<int8_t>(abs[i]);
        } else {
            // Edge offsets carry no sign bins: the first two are positive by definition and the
            // last two negative.
            sao->offset_val[c][0] = static_cast<int8_t>(abs[0]);
            sao->offset_val[c][1] = static_cast<int8_t>(abs[1]);
            sao->offset_val[c][2] = static_cast<int8_t>(-abs[2]);
            sao->offset_val[c][3] = static_cast<int8_t>(-abs[3]);
            if (c == 0)
                sao->eo_class[0] = static_cast<int8_t>(h265d_cabac_bypass_bits(c_, 2));
            if (c == 1)
                sao->eo_class[1] = static_cast<int8_t>(h265d_cabac_bypass_bits(c_, 2));
        }
    }
}

// Opens a quantization group: forgets the delta of the previous group and predicts the luma QP
// from the left and upper neighbours. It has to run before the first coding unit of the group is
// decoded, while last_qp_y still belongs to the previous coding unit in decoding order.
template <typename P>
void CodingTree<P>::start_quant_group(int x0, int y0) {
    s_->is_cu_qp_delta_coded = 0;
    s_->cu_qp_delta_val = 0;
    const int ctb_mask = ~((1 << s_->sps->CtbLog2SizeY) - 1);
    const int prev = s_->last_qp_y;
    auto neighbour = [&](int xn, int yn) {
        // A neighbour counts only inside the current CTB; otherwise the last QP in decoding order
        // stands in. With 64x64 CTBs and x0 = 64, the left neighbour at 63 is in another CTB. No
        // slice or tile test is needed, since both consist of whole CTBs.
        if (xn < 0 || yn < 0 || (xn & ctb_mask) != (x0 & ctb_mask) ||
            (yn & ctb_mask) != (y0 & ctb_mask)) {
            return prev;
        }
        return static_cast<int>(maps_->pcQpY[h265d_map_index(maps_, xn, yn)]);
    };
    // The average rounds up: 30 and 33 give 32.
    s_->qp_y_pred = (neighbour(x0 - 1, y0) + neighbour(x0, y0 - 1) + 1) >> 1;
}

template <typename P>
void CodingTree<P>::set_cu_qp() {
    const int off = s_->sps->QpBdOffsetY;
    // Wraps the sum into -QpBdOffsetY to 51; the added 52 + 2 * off keeps the dividend of % from
    // going negative. At 8 bits, a prediction of 50 with a delta of 5 becomes 107 % 52 = 3. This
    // runs at the start of each coding unit and again once a delta has been parsed.
    s_->cu.qp_y = ((s_->qp_y_pred + s_->cu_qp_delta_val + 52 + 2 * off) % (52 + off)) - off;
}

// Descends recursively to the coding units of a block in z-order and stops at the first error. The
// depth map written at the leaves supplies the split contexts of later blocks.
template <typename P>
int32_t CodingTree<P>::coding_quadtree(int x0, int y0, int log2_size, int depth) {
    const H265D_SPS* sps = s_->sps;
    const int size = 1 << log2_size;
    int split;
    if (x0 + size <= sps->pic_width_in_luma_samples &&
        y0 + size <= sps->pic_height_in_luma_samples && log2_size > sps->MinCbLog2SizeY) {
        // The context index, 0 to 2, counts the available left and upper neighbours that were
        // split deeper than this block.
        int ctx = 0;
        if (h265d_available(s_, x0, y0, x0 - 1, y0) &&
            maps_->pucCtDepth[h265d_map_index(maps_, x0 - 1, y0)] > depth) {
            ctx++;
        }
        if (h265d_available(s_, x0, y0, x0, y0 - 1) &&
            maps_->pucCtDepth[h265d_map_index(maps_, x0, y0 - 1)] > depth) {
            ctx++;
        }
        split = h265d_cabac_decode(c_, CTX_SPLIT_CU + ctx);
    } else {
        // No flag is coded for a block that crosses the picture border or already has the minimum
        // size. With a height of 1080 and 8x8 minimum units, a 64x64 block at y = 1024 would reach
        // 1088, so it splits without a flag, while a minimum-size block never splits.
        split = log2_size > sps->MinCbLog2SizeY;
    }
    if (!s_->pps->cu_qp_delta_enabled_flag) {
        // Without coded deltas no group is ever opened, so the slice QP serves as the prediction
        // for each block.
        s_->qp_y_pred = s_->sh->SliceQpY;
    } else if (log2_size >= s_->log2_min_cu_qp_delta_size) {
        // A node at or above the group size opens a group, and smaller nodes share the one of
        // their ancestor. A larger node that splits opens one again for its first child, with the
        // same result, as nothing was decoded in between.
        start_quant_group(x0, y0);
    }
    if (!split) {
        // This must precede coding_unit, because prediction_unit picks the context of its
        // bi-prediction bin from this map.
        h265d_fill_map<uint8_t>(maps_, maps_->pucCtDepth, x0, y0, size, size,
                                static_cast<uint8_t>(depth));
        return coding_unit(x0, y0, log2_size);
    }
    const int half = size >> 1;
    for (int i = 0; i < 4; i++) {
        const int x = x0 + (i & 1) * half, y = y0 + (i >> 1) * half;
        // Quadrants that start outside the picture have no syntax at all and are passed over.
        if (x < sps->pic_width_in_luma_samples && y < sps->pic_height_in_luma_samples) {
            if (int32_t rc = coding_quadtree(x, y, log2_size - 1, depth + 1); rc != 0)
                return rc;
        }
    }
    return 0;
}

// Decodes the partition shape from its variable-length bins. Which shapes can occur depends on the
// prediction mode, the block size and the asymmetric partition flag, so the same bins mean
// different things in different branches.
template <typename P>
int CodingTree<P>::decode_part_mode(int log2_size) {
    const H265D_SPS* sps = s_->sps;
    if (h265d_cabac_decode(c_, CTX_PART_MODE))
        return PART_2Nx2N;
    // The caller asks for an intra shape only at the minimum coding block size, where a zero bin
    // can only mean four parts.
    if (s_->cu.pred_intra)
        return PART_NxN;
    if (log2_size == sps->MinCbLog2SizeY) {
        if (h265d_cabac_decode(c_, CTX_PART_MODE + 1))
            return PART_2NxN;
        // An 8x8 inter block may not be cut into four 4x4 parts, so the bin that would tell Nx2N
        // from NxN is not in the stream.
        if (log2_size == 3)
            return PART_Nx2N;
        return h265d_cabac_decode(c_, CTX_PART_MODE + 2) ? PART_Nx2N : PART_NxN;
    }
    if (!sps->amp_enabled_flag) {
        return h265d_cabac_decode(c_, CTX_PART_MODE + 1) ? PART_2NxN : PART_Nx2N;
    }
    // This bin gives the direction of the cut, the next one tells an even cut (1) from an
    // asymmetric one (0), and a bypass bin then picks the side of the narrow part. Counting the
    // leading 0 read above, 011 is 2NxN, 0100 is 2NxnU and 0101 is 2NxnD.
    if (h265d_cabac_decode(c_, CTX_PART_MODE + 1)) {
        if (h265d_cabac_decode(c_, CTX_PART_MODE + 3))
            return PART_2NxN;
        return h265d_cabac_bypass(c_) ? PART_2NxnD : PART_2NxnU;
    }
    if (h265d_cabac_decode(c_, CTX_PART_MODE + 3))
        return PART_Nx2N;
    return h265d_cabac_bypass(c_) ? PART_nRx2N : PART_nLx2N;
}

// Parses the luma mode of one or four parts and the single chroma mode. Each luma mode is coded
// against three candidates built from the left and upper neighbours, so the mode map has to be up
// to date before the next part is handled.
template <typename P>
void CodingTree<P>::parse_intra_modes(int x0, int y0, int log2_size) {
    const int parts = s_->cu.part_mode == PART_NxN ? 4 : 1;
    const int pb = parts == 4 ? (1 << log2_size) / 2 : 1 << log2_size;
    int prev_flag[4];
    // The stream holds the flags of all parts before the first mode index, hence two loops.
    for (int i = 0; i < parts; i++)
        prev_flag[i] = h265d_cabac_decode(c_, CTX_PREV_INTRA_LUMA);
    for (int i = 0; i < parts; i++) {
        const int x = x0 + (i & 1) * pb, y = y0 + (i >> 1) * pb;
        auto cand_at = [&](int xn, int yn, bool above) {
            if (!h265d_available(s_, x, y, xn, yn))
                return 1;
            const int idx = h265d_map_index(maps_, xn, yn);
            // DC (mode 1) stands in for a neighbour that is unavailable, not intra coded or PCM.
            // PCM units leave before any mode is written, so the map holds no mode of theirs.
            if (!(maps_->pucCuFlags[idx] & CU_INTRA) || (maps_->pucCuFlags[idx] & CU_PCM))
                return 1;
            // Modes from the CTB row above are never used: with 64x64 CTBs, a part at y = 64
            // treats its upper neighbour at y = 63 as DC.
            if (above && yn < ((y >> s_->sps->CtbLog2SizeY) << s_->sps->CtbLog2SizeY))
                return 1;
            return static_cast<int>(maps_->pucIntraMode[idx]);
        };
        const int a = cand_at(x - 1, y, false);
        const int b = cand_at(x, y - 1, true);
        int cand[3];
        if (a == b) {
            // Planar (0) and DC (1) have no adjacent angle, so the fixed set planar, DC and
            // vertical (26) is used.
            if (a < 2) {
                cand[0] = 0;
                cand[1] = 1;
                cand[2] = 26;
            } else {
                cand[0] = a;
                // The other two candidates are the adjacent angles, wrapped within the angular
                // range. Mode 10 gives 9 and 11, and mode 2 gives 2 + 31 % 32 = 33 and 3.
                cand[1] = 2 + ((a + 29) % 32);
                cand[2] = 2 + ((a - 2 + 1) % 32);
            }
        } else {
            cand[0] = a;
            cand[1] = b;
            // The third candidate is the first of planar, DC and vertical that neither neighbour
            // uses: 5 and 7 give 0, 0 and 10 give 1, 0 and 1 give 26.
            cand[2] = (a != 0 && b != 0) ? 0 : (a != 1 && b != 1) ? 1 : 26;
        }
        int mode;
        if (prev_flag[i]) {
            int idx = 0;
            if (h265d_cabac_bypass(c_))
                idx = h265d_cabac_bypass(c_) ? 2 : 1;
            mode = cand[idx];
        } else {
            mode = static_cast<int>(h265d_cabac_bypass_bits(c_, 5));
            // The 5-bit code numbers the 32 modes that are not candidates. Stepping over the
            // candidates works only in ascending order: with 0, 1 and 26, code 24 becomes 25, then
            // 26, then 27.
            std::sort(cand, cand + 3);
            for (int k = 0; k < 3; k++) {
                if (mode >= cand[k])
                    mode++;
            }
        }
        s_->cu.intra_luma_mode[i] = mode;
        // Written inside the loop because the next part of the same coding unit may have this one
        // as its left or upper neighbour.
        h265d_fill_map<uint8_t>(maps_, maps_->pucIntraMode, x, y, pb, pb,
                                static_cast<uint8_t>(mode));
    }
    if (parts == 1) {
        for (int i = 1; i < 4; i++)
            s_->cu.intra_luma_mode[i] = s_->cu.intra_luma_mode[0];
    }
    int chroma = 4;
    if (h265d_cabac_decode(c_, CTX_INTRA_CHROMA))
        chroma = static_cast<int>(h265d_cabac_bypass_bits(c_, 2));
    // Chroma follows the first luma part, even when the unit has four of them.
    const int luma = s_->cu.intra_luma_mode[0];
    static constexpr int kModes[4] = {0, 26, 10, 1};
    // Index 4 copies the luma mode. A table mode equal to the luma mode would code the same thing
    // twice, so mode 34 takes its place: index 1 means 26, or 34 when luma is 26.
    s_->cu.intra_chroma_mode = chroma == 4 ? luma : (kModes[chroma] == luma ? 34 : kModes[chroma]);
}

template <typename P>
void CodingTree<P>::set_cu_flags(uint8_t flags) {
    const int size = 1 << s_->cu.log2_size;
    h265d_fill_map<uint8_t>(maps_, maps_->pucCuFlags, s_->cu.x0, s_->cu.y0, size, size, flags);
}

// Publishes the results of a coding unit once its syntax has been read. It has to come after the
// transform tree, because a QP delta parsed there changes qp_y.
template <typename P>
void CodingTree<P>::finish_cu(int x0, int y0, int log2_size) {
    const int size = 1 << log2_size;
    h265d_fill_map<int8_t>(maps_, maps_->pcQpY, x0, y0, size, size,
                           static_cast<int8_t>(s_->cu.qp_y));
    // The next quantization group predicts from this value, and a dependent slice segment may take
    // it over as well.
    s_->last_qp_y = s_->cu.qp_y;
    // The outline of a coding unit is a transform edge too. Skipped and PCM units never reach
    // transform_unit, so their edges are marked here.
    mark_edges(maps_, x0, y0, size, size, true);
    uint32_t* stats = s_->cu_stats;
    const int size_idx = log2_size - 3;  // 8x8 .. 64x64
    // One counter per kind and size: entry 0 counts the parts of split intra units, four at a
    // time, 1 onwards whole intra units, 6 onwards PCM, 10 onwards inter and 14 onwards skipped
    // ones. A skipped 32x32 unit has size index 2 and goes to entry 16.
    if (s_->cu.pcm) {
        stats[6 + size_idx]++;
    } else if (s_->cu.pred_intra) {
        if (s_->cu.part_mode == PART_NxN) {
            stats[0] += 4;
        } else {
            stats[1 + size_idx]++;
        }
    } else if (s_->cu.skip) {
        stats[14 + size_idx]++;
    } else {
        stats[10 + size_idx]++;
    }
}

// Parses one coding unit: skip flag, prediction mode, partition, then PCM samples or prediction
// data, and last the residual tree. Except on an error, each path ends in finish_cu, which later
// blocks rely on for the QP and edge maps.
template <typename P>
int32_t CodingTree<P>::coding_unit(int x0, int y0, int log2_size) {
    const H265D_SPS* sps = s_->sps;
    const H265D_PPS* pps = s_->pps;
    const int size = 1 << log2_size;
    H265D_CuState& cu = s_->cu;
    cu = {};
    cu.x0 = x0;
    cu.y0 = y0;
    cu.log2_size = log2_size;
    // Starts from the delta already parsed in this quantization group, so a unit without one of
    // its own still gets the group's QP.
    set_cu_qp();
    if (pps->transquant_bypass_enabled_flag) {
        cu.transquant_bypass = h265d_cabac_decode(c_, CTX_TRANSQUANT_BYPASS);
    }
    const uint8_t bypass = cu.transquant_bypass ? CU_BYPASS : 0;
    bool skip = false;
    // Slice type 2 is I, which has no skip or prediction mode flag; each of its units is intra.
    if (s_->sh->slice_type != 2) {
        int ctx = 0;
        if (h265d_available(s_, x0, y0, x0 - 1, y0) &&
            (maps_->pucCuFlags[h265d_map_index(maps_, x0 - 1, y0)] & CU_SKIP)) {
            ctx++;
        }
        if (h265d_available(s_, x0, y0, x0, y0 - 1) &&
            (maps_->pucCuFlags[h265d_map_index(maps_, x0, y0 - 1)] & CU_SKIP)) {
            ctx++;
        }
        skip = h265d_cabac_decode(c_, CTX_SKIP + ctx);
    }
    if (skip) {
        cu.skip = 1;
        set_cu_flags(CU_SKIP | bypass);
        if (int32_t rc = prediction_units(x0, y0, log2_size, true); rc != 0)
            return rc;
        finish_cu(x0, y0, log2_size);
        return 0;
    }
    cu.pred_intra = s_->sh->slice_type == 2 ? 1 : h265d_cabac_decode(c_, CTX_PRED_MODE);
    cu.part_mode = PART_2Nx2N;
    // An intra unit can be split into four parts only at the minimum size, so above it no shape is
    // coded and 2Nx2N holds.
    if (!cu.pred_intra || log2_size == sps->MinCbLog2SizeY) {
        cu.part_mode = decode_part_mode(log2_size);
    }
    cu.intra_split = cu.pred_intra && cu.part_mode == PART_NxN;
    // Merge candidates and constrained intra prediction inside the CU read its flags.
    set_cu_flags((cu.pred_intra ? CU_INTRA : 0) | bypass);
    if (cu.pred_intra) {
        // The motion map is not cleared between pictures, so an intra unit must overwrite whatever
        // motion an earlier picture left in its area.
        h265d_fill_map<H265D_MotionRecord>(maps_, maps_->pstMotion, x0, y0, size, size,
                                           H265D_MotionRecord{});
        if (cu.part_mode == PART_2Nx2N && sps->pcm_enabled_flag &&
            log2_size >= sps->Log2MinIpcmCbSizeY &&
            log2_size <=
                sps->Log2MinIpcmCbSizeY + sps->log2_diff_max_min_pcm_luma_coding_block_size) {
            // The PCM flag is a terminate bin, so the arithmetic decoder is finished at this point
            // and raw bytes can follow.
            cu.pcm = h265d_cabac_terminate(c_);
        }
        if (cu.pcm) {
            // PCM samples count as bypassed for the loop filters when either the unit or the SPS
            // asks for it.
            set_cu_flags(CU_INTRA | CU_PCM |
                         (bypass || sps->pcm_loop_filter_disabled_flag ? CU_BYPASS : 0));
            int32_t pos = h265d_cabac_byte_pos(c_);
            // Tested before any sample is read or logged, so that the block cannot run past the
            // end of the data. The sum is formed in 64 bits so that it cannot overflow.
            if (int64_t{pos} + pcm_bytes(sps, log2_size) > s_->size) {
                h265d_log(obj_, 0, "IOLV265D_Decode : the pcm is enable but it is empty!\n");
                return kErr;
            }
            // With a log only the byte position is recorded, so pos has to be moved past the
            // samples by hand.
            if (s_->log != nullptr) {
                h265d_log_pcm(s_->log, x0, y0, log2_size, pos);
                pos += pcm_bytes(sps, log2_size);
            } else {
                Recon::pcm(s_, x0, y0, log2_size, &pos);
            }
            // Arithmetic decoding resumes at the byte after the samples. No contexts are
            // initialised or synchronised here, unlike at a new tile or wavefront row.
            h265d_cabac_start(c_, s_->data, s_->size, pos);
            finish_cu(x0, y0, log2_size);
            return 0;
        }
        parse_intra_modes(x0, y0, log2_size);
    } else if (int32_t rc = prediction_units(x0, y0, log2_size, false); rc != 0) {
        return rc;
    }
    int root_cbf = 1;
    // A merged 2Nx2N unit without a residual would have been coded as skipped, so the flag is left
    // out for it and 1 is inferred.
    if (!cu.pred_intra && !(cu.part_mode == PART_2Nx2N && cu.merge_2Nx2N)) {
        root_cbf = h265d_cabac_decode(c_, CTX_RQT_ROOT_CBF);
    }
    if (root_cbf) {
        // Four intra parts force one split at depth 0, and the extra level keeps that split from
        // using up the depth the SPS allows.
        cu.max_trafo_depth = cu.pred_intra
                                 ? sps->max_transform_hierarchy_depth_intra + cu.intra_split
                                 : sps->max_transform_hierarchy_depth_inter;
        if (int32_t rc = transform_tree(x0, y0, x0, y0, log2_size, 0, 0, 0, 0); rc != 0) {
            return rc;
        }
    }
    finish_cu(x0, y0, log2_size);
    return 0;
}

// Cuts the unit into its one, two or four prediction units and handles them in coding order.
// Rectangles are relative to the unit: for n = 32, 2NxnU gives 32x8 at the top and 32x24 from y =
// 8.
template <typename P>
int32_t CodingTree<P>::prediction_units(int x0, int y0, int log2_size, bool skip) {
    const int n = 1 << log2_size;
    const int h = n / 2, q = n / 4;
    struct Pu {
        int x, y, w, h;
    };
    Pu pus[4];
    int count = 1;
    switch (skip ? PART_2Nx2N : s_->cu.part_mode) {
        case PART_2Nx2N:
            pus[0] = {0, 0, n, n};
            break;
        case PART_2NxN:
            pus[0] = {0, 0, n, h}, pus[1] = {0, h, n, h}, count = 2;
            break;
        case PART_Nx2N:
            pus[0] = {0, 0, h, n}, pus[1] = {h, 0, h, n}, count = 2;
            break;
        case PART_2NxnU:
            pus[0] = {0, 0, n, q}, pus[1] = {0, q, n, n - q}, count = 2;
            break;
        case PART_2NxnD:
            pus[0] = {0, 0, n, n - q}, pus[1] = {0, n - q, n, q}, count = 2;
            break;
        case PART_nLx2N:
            pus[0] = {0, 0, q, n}, pus[1] = {q, 0, n - q, n}, count = 2;
            break;
        case PART_nRx2N:
            pus[0] = {0, 0, n - q, n}, pus[1] = {n - q, 0, q, n}, count = 2;
            break;
        default:
            pus[0] = {0, 0, h, h}, pus[1] = {h, 0, h, h}, pus[2] = {0, h, h, h},
            pus[3] = {h, h, h, h}, count = 4;
            break;
    }
    for (int i = 0; i < count; i++) {
        // A boundary between prediction units need not be a transform boundary, so just the plain
        // edge flags are set; transform_unit adds the transform ones where they apply.
        mark_edges(maps_, x0 + pus[i].x, y0 + pus[i].y, pus[i].w, pus[i].h, false);
        if (int32_t rc = prediction_unit(x0 + pus[i].x, y0 + pus[i].y, pus[i].w, pus[i].h, i, skip);
            rc != 0) {
            return rc;
        }
    }
    return 0;
}

// Parses the motion syntax of one prediction unit, derives its final motion and predicts or logs
// its samples. The syntax record starts zeroed, so whatever the stream leaves out, such as a
// reference index with a single active picture, stays 0.
template <typename P>
int32_t CodingTree<P>::prediction_unit(int x0, int y0, int w, int h, int part_idx, bool skip) {
    const H265D_SliceHeader* sh = s_->sh;
    H265D_PuSyntax pu = {};
    pu.merge_flag = skip ? 1 : h265d_cabac_decode(c_, CTX_MERGE_FLAG);
    if (pu.merge_flag) {
        if (sh->MaxNumMergeCand > 1 && h265d_cabac_decode(c_, CTX_MERGE_IDX)) {
            // The first bin has a context and the rest are bypass bins, with no closing zero at
            // the maximum. With five candidates, 1110 means index 3 and 1111 means index 4.
            pu.merge_idx = 1;
            while (pu.merge_idx < sh->MaxNumMergeCand - 1 && h265d_cabac_bypass(c_))
                pu.merge_idx++;
        }
        // Remembered for coding_unit, which then infers the root residual flag instead of reading
        // it.
        if (part_idx == 0 && (skip || s_->cu.part_mode == PART_2Nx2N))
            s_->cu.merge_2Nx2N = 1;
    } else {
        pu.inter_pred_idc = 0;  // 0 L0, 1 L1, 2 BI
        if (sh->slice_type == 0) {
            // Units of 8x4 and 4x8 may not be bi-predicted, so they have no bin for it and go
            // straight to the choice between the lists.
            if (w + h != 12) {
                const int depth = maps_->pucCtDepth[h265d_map_index(maps_, x0, y0)];
                if (h265d_cabac_decode(c_, CTX_INTER_PRED_IDC + depth)) {
                    pu.inter_pred_idc = 2;
                }
            }
            if (pu.inter_pred_idc != 2)
                pu.inter_pred_idc = h265d_cabac_decode(c_, CTX_INTER_PRED_IDC + 4);
        }
        for (int l = 0; l < 2; l++) {
            // Leaves out the list that is not in use: L1 when the value is 0, L0 when it is 1.
            // With 2 both lists are read.
            if (pu.inter_pred_idc == (l == 0 ? 1 : 0))
                continue;
            const int max = sh->num_ref_idx_active[l] - 1;
            if (max > 0) {
                int idx = 0;
                while (idx < max && (idx < 2 ? h265d_cabac_decode(c_, CTX_REF_IDX + idx)
                                             : h265d_cabac_bypass(c_))) {
                    idx++;
                }
                pu.ref_idx[l] = idx;
            }
            // The stream carries no L1 difference in this case, but the predictor flag below is
            // still coded.
            if (l == 1 && sh->mvd_l1_zero_flag && pu.inter_pred_idc == 2) {
                pu.mvd[1] = {0, 0};
            } else {
                int gt0[2], gt1[2] = {0, 0};
                // The order of bins is fixed: both greater-than-0 flags, both greater-than-1
                // flags, then the rest and sign of the horizontal part, followed by those of the
                // vertical part.
                gt0[0] = h265d_cabac_decode(c_, CTX_MVD_GT0);
                gt0[1] = h265d_cabac_decode(c_, CTX_MVD_GT0);
                if (gt0[0])
                    gt1[0] = h265d_cabac_decode(c_, CTX_MVD_GT1);
                if (gt0[1])
                    gt1[1] = h265d_cabac_decode(c_, CTX_MVD_GT1);
                int v[2] = {0, 0};
                for (int k = 0; k < 2; k++) {
                    if (!gt0[k])
                        continue;
                    int abs = 1;
                    if (gt1[k]) {
                        // abs_mvd_minus2: a prefix of 15 ones would exceed 16 bits.
                        const int minus2 = decode_exp_golomb(c_, 1, 15);
                        abs = minus2 < 0 ? INT_MAX : minus2 + 2;
                    }
                    // INT_MAX marks an overlong code; no sign is read for it, and the range check
                    // below turns it into an error. The sign has to be applied before that check,
                    // because 32768 is valid only as a negative value.
                    v[k] = abs != INT_MAX && h265d_cabac_bypass(c_) ? -abs : abs;
                    if (v[k] < -32768 || v[k] > 32767) {
                        // The vertical one's message names 0 as its lower bound; both are
                        // checked alike.
                        h265d_log(obj_, 0,
                                  k == 0 ? "IOLV265D_Decode : the value of stMvd is %d,it should "
                                           "be in the range of -32768~32767!\n"
                                         : "IOLV265D_Decode : the value of stMvd is %d,it should "
                                           "be in the range of 0~32767!\n",
                                  v[k]);
                        return kErr;
                    }
                }
                pu.mvd[l] = {v[0], v[1]};
            }
            pu.mvp_flag[l] = h265d_cabac_decode(c_, CTX_MVP_FLAG);
        }
    }
    H265D_MotionRecord m;
    if (int32_t rc = h265d_derive_motion(s_, &pu, x0, y0, w, h, part_idx, &m); rc != 0)
        return rc;
    // Motion is derived during parsing in either mode; the log just replaces the prediction of the
    // samples.
    if (s_->log != nullptr) {
        h265d_log_inter(s_->log, m, x0, y0, w, h);
    } else {
        h265d_predict_block<P>(s_, m, x0, y0, w, h);
    }
    return 0;
}

// Splits a residual block down to its transform units. (xb, yb) is the origin of the parent block
// and blk the index among its four children; both are needed for 4x4 luma blocks, whose chroma is
// coded once for the parent.
template <typename P>
int32_t CodingTree<P>::transform_tree(int x0, int y0, int xb, int yb, int log2_size, int depth,
                                      int blk, int parent_cbf_cb, int parent_cbf_cr) {
    const H265D_SPS* sps = s_->sps;
    const H265D_CuState& cu = s_->cu;
    int split;
    if (log2_size <= sps->MaxTbLog2SizeY && log2_size > sps->MinTbLog2SizeY &&
        depth < cu.max_trafo_depth && !(cu.intra_split && depth == 0)) {
        // The context depends on the size: 0 for 32x32, 1 for 16x16 and 2 for 8x8.
        split = h265d_cabac_decode(c_, CTX_SPLIT_TRANSFORM + 5 - log2_size);
    } else {
        // When the SPS allows no inter transform depth, a unit with several prediction units is
        // still split once, without a flag.
        const bool inter_split = sps->max_transform_hierarchy_depth_inter == 0 && !cu.pred_intra &&
                                 cu.part_mode != PART_2Nx2N && depth == 0;
        split = log2_size > sps->MaxTbLog2SizeY || (cu.intra_split && depth == 0) || inter_split;
    }
    int cbf_cb = 0, cbf_cr = 0;
    if (log2_size > 2) {
        // A chroma flag is coded only if the parent's was set, as a zero there already rules out
        // coefficients in its children.
        if (depth == 0 || parent_cbf_cb)
            cbf_cb = h265d_cabac_decode(c_, CTX_CBF_CHROMA + depth);
        if (depth == 0 || parent_cbf_cr)
            cbf_cr = h265d_cabac_decode(c_, CTX_CBF_CHROMA + depth);
    } else if (depth > 0) {
        // Chroma is not divided below 4x4, so 4x4 luma blocks take over the parent's flags, and
        // transform_unit uses them at the last of the four.
        cbf_cb = parent_cbf_cb;
        cbf_cr = parent_cbf_cr;
    }
    if (split) {
        const int half = 1 << (log2_size - 1);
        for (int i = 0; i < 4; i++) {
            if (int32_t rc = transform_tree(x0 + (i & 1) * half, y0 + (i >> 1) * half, x0, y0,
                                            log2_size - 1, depth + 1, i, cbf_cb, cbf_cr);
                rc != 0) {
                return rc;
            }
        }
        return 0;
    }
    int cbf_luma = 1;
    // An unsplit inter unit without chroma coefficients must have luma ones, or there would be no
    // residual to code, so the flag is left out and 1 is inferred.
    if (cu.pred_intra || depth != 0 || cbf_cb || cbf_cr) {
        cbf_luma = h265d_cabac_decode(c_, CTX_CBF_LUMA + (depth == 0 ? 1 : 0));
    }
    return transform_unit(x0, y0, xb, yb, log2_size, depth, blk, cbf_luma, cbf_cb, cbf_cr);
}

// Parses the coefficients of one block and adds them to the prediction, or logs them. Coordinates
// are luma positions even for chroma and are halved here, while log2_size is already that of the
// component.
template <typename P>
int32_t CodingTree<P>::residual(int c, int x, int y, int log2_size) {
    int tskip = 0;
    if (int32_t rc = h265d_parse_residual(s_, x, y, log2_size, c, &tskip); rc != 0)
        return rc;
    const int xc = c ? x / 2 : x, yc = c ? y / 2 : y;
    const bool intra_luma4 = c == 0 && log2_size == 2 && s_->cu.pred_intra;
    if (s_->log != nullptr) {
        h265d_log_residual(s_->log, s_, c, xc, yc, log2_size, tskip, intra_luma4);
    } else {
        Recon::add_residual(s_, c, xc, yc, log2_size, tskip, intra_luma4);
    }
    return 0;
}

// Handles a leaf of the transform tree: the QP delta if one is due, then prediction and residual
// of luma, Cb and Cr. For intra units each prediction must come right before its own residual,
// because the next block predicts from the finished samples.
template <typename P>
int32_t CodingTree<P>::transform_unit(int x0, int y0, int xb, int yb, int log2_size, int depth,
                                      int blk, int cbf_luma, int cbf_cb, int cbf_cr) {
    (void)depth;
    const H265D_CuState& cu = s_->cu;
    const int size = 1 << log2_size;
    mark_edges(maps_, x0, y0, size, size, true);
    // The delta is coded once per quantization group, in its first transform unit with any
    // coefficients. It must be read before the residuals, which need the final QP.
    if ((cbf_luma || cbf_cb || cbf_cr) && s_->pps->cu_qp_delta_enabled_flag &&
        !s_->is_cu_qp_delta_coded) {
        int abs = 0;
        while (abs < 5 && h265d_cabac_decode(c_, CTX_CU_QP_DELTA + (abs > 0 ? 1 : 0)))
            abs++;
        if (abs == 5) {
            // A suffix prefix of 5 ones gives at least 36, beyond every bit depth's range.
            const int suffix = decode_exp_golomb(c_, 0, 5);
            // Magnitudes below 5 are given by the prefix alone, and from 5 on the suffix is added:
            // five ones and the suffix 100 give 5 + 1 = 6. An overlong suffix becomes INT_MAX and
            // fails the range check.
            abs = suffix < 0 ? INT_MAX : abs + suffix;
        }
        // CuQpDeltaVal reaches 26 + QpBdOffsetY / 2 at 10 bits; the message names 8 bits'.
        const int off = s_->sps->QpBdOffsetY;
        if (abs > 26 + off / 2) {
            h265d_log(obj_, 0,
                      "IOLV265D_Decode : the value of cu_qp_delta is %d, it should be in the range "
                      "of 0~26!\n",
                      abs);
            return kErr;
        }
        s_->cu_qp_delta_val = abs && h265d_cabac_bypass(c_) ? -abs : abs;
        s_->is_cu_qp_delta_coded = 1;
        set_cu_qp();
    }
    const int half = (1 << cu.log2_size) >> 1;
    // Finds the intra part that contains this block. In an 8x8 unit at (16, 16) split into four,
    // the block at (20, 16) belongs to part 1.
    const int part =
        cu.intra_split ? ((y0 - cu.y0 >= half) ? 2 : 0) + ((x0 - cu.x0 >= half) ? 1 : 0) : 0;
    s_->cu.tu_luma_mode = cu.intra_luma_mode[part];
    if (cu.pred_intra)
        predict_intra(0, x0, y0, log2_size, cu.intra_luma_mode[part]);
    if (cbf_luma) {
        if (int32_t rc = residual(0, x0, y0, log2_size); rc != 0)
            return rc;
        // Marks each 4x4 unit of a transform block that has luma coefficients; chroma coefficients
        // do not set this flag.
        for (int y = y0 >> 2; y < (y0 + size) >> 2; y++) {
            for (int x = x0 >> 2; x < (x0 + size) >> 2; x++)
                maps_->pucEdges[y * maps_->iStride + x] |= EDGE_CODED;
        }
    }
    if (log2_size > 2) {
        for (int c = 1; c <= 2; c++) {
            if (cu.pred_intra) {
                // Prediction takes chroma coordinates, whereas residual below takes luma ones and
                // halves them itself.
                predict_intra(c, x0 / 2, y0 / 2, log2_size - 1, cu.intra_chroma_mode);
            }
            if (c == 1 ? cbf_cb : cbf_cr) {
                if (int32_t rc = residual(c, x0, y0, log2_size - 1); rc != 0)
                    return rc;
            }
        }
    } else if (blk == 3) {
        for (int c = 1; c <= 2; c++) {
            if (cu.pred_intra)
                predict_intra(c, xb / 2, yb / 2, 2, cu.intra_chroma_mode);
            if (c == 1 ? cbf_cb : cbf_cr) {
                if (int32_t rc = residual(c, xb, yb, 2); rc != 0)
                    return rc;
            }
        }
    }
    return 0;
}

template <typename P>
void CodingTree<P>::predict_intra(int c, int x, int y, int log2_size, int mode) {
    if (s_->log != nullptr) {
        h265d_log_intra(s_->log, c, x, y, log2_size, mode);
    } else {
        Recon::intra_predict(s_, c, x, y, log2_size, mode);
    }
}

// Stores the filter settings of the CTU, parses its SAO values and decodes its quadtree.
template <typename P>
int32_t CodingTree<P>::decode_ctu() {
    const H265D_SPS* sps = s_->sps;
    const H265D_SliceHeader* sh = s_->sh;
    const int rs = s_->ctb_addr_rs;
    // The settings are copied for each CTB because slices of one picture may differ in them, and
    // the slice header is replaced when the next slice is parsed.
    H265D_CtbFilter& f = maps_->pstCtbFilter[rs];
    f.iSliceAddrRs = s_->slice_addr_rs;
    f.deblocking_disabled = static_cast<int8_t>(sh->slice_deblocking_filter_disabled_flag);
    f.beta_offset = static_cast<int8_t>(sh->slice_beta_offset);
    f.tc_offset = static_cast<int8_t>(sh->slice_tc_offset);
    f.loop_filter_across_slices =
        static_cast<int8_t>(sh->slice_loop_filter_across_slices_enabled_flag);
    f.sao_luma = static_cast<int8_t>(sh->slice_sao_luma_flag);
    f.sao_chroma = static_cast<int8_t>(sh->slice_sao_chroma_flag);
    f.decoded = 1;
    if (sh->slice_sao_luma_flag || sh->slice_sao_chroma_flag) {
        parse_sao(s_->ctb_x, s_->ctb_y);
    } else {
        // The SAO records are not cleared at the start of a picture, so old values must be wiped
        // here.
        std::memset(&maps_->pstSao[rs], 0, sizeof(H265D_SaoParam));
    }
    return coding_quadtree(s_->ctb_x << sps->CtbLog2SizeY, s_->ctb_y << sps->CtbLog2SizeY,
                           sps->CtbLog2SizeY, 0);
}

int init_type(const H265D_SliceHeader* sh) {
    if (sh->slice_type == 2)
        return 0;
    if (sh->slice_type == 1)
        return sh->cabac_init_flag ? 2 : 1;
    return sh->cabac_init_flag ? 1 : 2;
}

void init_contexts(H265D_SliceCtx* s) {
    h265d_cabac_init_contexts(&s->cabac, init_type(s->sh), s->sh->SliceQpY);
}

// The contexts a wavefront row starts with: those after the second CTU of the row above when
// that CTU is available, else the initial ones.
void sync_wpp_contexts(H265D_SliceCtx* s) {
    const int log2 = s->sps->CtbLog2SizeY;
    const int y = s->ctb_y;
    // Reads ctb_y from the context, so callers must set it for the new row first.
    if (h265d_available(s, 0, y << log2, 1 << log2, (y - 1) << log2)) {
        std::memcpy(s->cabac.aucState, s->obj->pstMaps->pucWppCtx + (y - 1) * CTX_COUNT, CTX_COUNT);
    } else {
        init_contexts(s);
    }
}

// Decodes CTUs in tile scan order until the segment ends, stop_ts is reached or an error occurs.
// At each new tile or wavefront row it restarts the arithmetic decoder, the contexts and the QP
// predictor.
template <typename P>
int32_t decode_ctus(H265D_SliceCtx* s, int32_t stop_ts, bool* segment_end) {
    IOLV265D_DecObj* obj = s->obj;
    const H265D_SPS* sps = s->sps;
    const H265D_PPS* pps = s->pps;
    const int pic_ctbs = sps->PicWidthInCtbsY * sps->PicHeightInCtbsY;
    const bool wpp = pps->entropy_coding_sync_enabled_flag;
    CodingTree<P> tree(s);
    *segment_end = false;
    for (;;) {
        s->ctb_x = s->ctb_addr_rs % sps->PicWidthInCtbsY;
        s->ctb_y = s->ctb_addr_rs / sps->PicWidthInCtbsY;
        if (s->log != nullptr)
            h265d_log_ctu(s->log, s);
        if (int32_t rc = tree.decode_ctu(); rc != 0)
            return rc;
        // Comes after the whole CTU is parsed, when its edge flags, QPs and motion are in the
        // maps.
        h265d_deblock_strengths_ctu(obj, s->ctb_addr_rs);
        if (s->count_rows)
            h265d_rows_reconstructed(obj, s->ctb_y, 1);
        // The row below starts from the contexts as they stand after the second CTU of this row,
        // so they are saved here, in a slot for each CTB row.
        if (wpp && s->ctb_x == 1) {
            std::memcpy(obj->pstMaps->pucWppCtx + s->ctb_y * CTX_COUNT, s->cabac.aucState,
                        CTX_COUNT);
        }
        const int end = h265d_cabac_terminate(&s->cabac);
        s->ctb_addr_ts++;
        // Checked before the scan tables are read, since there is no CTB after the last one.
        // Whether a full picture without an end flag is accepted is decided in
        // h265d_close_segment.
        if (s->ctb_addr_ts >= pic_ctbs) {
            *segment_end = true;
            return end ? 0 : kPictureFullWithoutEnd;
        }
        s->ctb_addr_rs = pps->piCtbAddrTsToRs[s->ctb_addr_ts];
        if (end) {
            *segment_end = true;
            return 0;
        }
        const bool new_tile = pps->piTileId[s->ctb_addr_ts] != pps->piTileId[s->ctb_addr_ts - 1];
        const bool new_row = wpp && s->ctb_addr_rs % sps->PicWidthInCtbsY == 0;
        if (new_tile || new_row) {
            if (!h265d_cabac_terminate(&s->cabac))
                return kErr;  // end_of_subset_one_bit
            s->substream_at = h265d_cabac_byte_pos(&s->cabac);
            h265d_cabac_start(&s->cabac, s->data, s->size, s->substream_at);
            // The first quantization group of a tile or wavefront row predicts from the slice QP,
            // not from the last unit of the previous substream.
            s->last_qp_y = s->sh->SliceQpY;
            // A new tile takes precedence over a new row and always starts with initial contexts.
            if (new_row && !new_tile) {
                // The loop sets the position only at its top, too late for the synchronisation,
                // which already needs it.
                s->ctb_x = 0;
                s->ctb_y = s->ctb_addr_rs / sps->PicWidthInCtbsY;
                sync_wpp_contexts(s);
            } else {
                init_contexts(s);
            }
        }
        // Tested last, so that on return the context is fully prepared for the CTU at stop_ts.
        if (s->ctb_addr_ts == stop_ts)
            return 0;
    }
}

// A slice that fills the picture without end_of_slice_segment_flag: the picture ends all the
// same, with a warning, when a single SPS slot holds a set; with several the slice is refused
// (told at level 0).
bool full_picture_ends(const IOLV265D_DecObj* obj, const H265D_SliceCtx* s) {
    // Counts the SPS slots that hold a valid set.
    int sets = 0;
    for (int i = 0; i < obj->iMaxSPSNum; i++)
        sets += obj->apstSPS[i] != nullptr && obj->apstSPS[i]->iValid;
    const int ctbs = s->sps->PicWidthInCtbsY * s->sps->PicHeightInCtbsY;
    h265d_log(obj, sets > 1 ? 0 : 1,
              "IOLV265D_Decode : the iCtbAddrTs is %d,it should not be bigger than %d!\n",
              s->ctb_addr_ts, ctbs - 1);
    return sets <= 1;
}

}  // namespace

// Prepares the shared maps for a new picture of the current SPS; it also clears the decoded mark
// of each CTB.
void h265d_reset_picture_maps(IOLV265D_DecObj* obj) {
    const H265D_SPS* sps = obj->pstCurSPS;
    const int ctbs = sps->PicWidthInCtbsY * sps->PicHeightInCtbsY;
    H265D_PicMaps* maps = obj->pstMaps;
    std::memset(maps->pstCtbFilter, 0, sizeof(H265D_CtbFilter) * ctbs);
    // The height is rounded up to whole 4x4 rows: 1080 gives 270.
    const size_t blocks =
        static_cast<size_t>(maps->iStride) * ((sps->pic_height_in_luma_samples + 3) >> 2);
    // Edge flags accumulate; the flag and motion maps are written by every coding unit before
    // anything reads them (neighbours only once decoded, the filters and the collocated
    // motion only in complete rows and pictures), so they are not cleared.
    std::memset(maps->pucEdges, 0, blocks);
    h265d_rows_reset(obj);
}

// Checks that the segment continues the picture and sets up the slice context for its first CTU.
// The slice header, the parameter sets and the current picture must already be in place.
int32_t h265d_open_segment(IOLV265D_DecObj* obj, H265D_SliceCtx* s, H265D_Bitstream* bs) {
    if (obj->stSlice.first_slice_segment_in_pic_flag) {
        obj->iLcuCnt = 0;
    }
    // Each slice segment starts where the previous one of the picture ended: a missing,
    // repeated or reordered one leaves the picture incomplete, and it is not output.
    const int32_t start_ts = obj->pstCurPPS->piCtbAddrRsToTs[obj->stSlice.slice_segment_address];
    if (start_ts != obj->iLcuCnt) {
        h265d_log(obj, 0,
                  "IOLV265D_Decode : the Curcent iCtbAddrTs is %d,the last decode LcuCnt is %d!\n",
                  start_ts, obj->iLcuCnt);
        return kErr;
    }
    s->obj = obj;
    s->sps = obj->pstCurSPS;
    s->pps = obj->pstCurPPS;
    s->sh = &obj->stSlice;
    const H265D_SliceHeader* sh = s->sh;
    h265d_bs_skip_bits(bs, 1);  // alignment_bit_equal_to_one
    h265d_bs_byte_align(bs);
    s->data = bs->pucData;
    s->size = bs->iSize;
    s->ctb_addr_rs = sh->slice_segment_address;
    s->ctb_addr_ts = s->pps->piCtbAddrRsToTs[s->ctb_addr_rs];
    s->slice_addr_rs = sh->SliceAddrRs;
    // For example, 64x64 CTBs (6) with a depth of 2 give groups of 16x16 (4).
    s->log2_min_cu_qp_delta_size = s->sps->CtbLog2SizeY - s->pps->diff_cu_qp_delta_depth;
    // Without coded deltas no quantization group resets these: a delta of an earlier
    // picture must not carry over.
    s->is_cu_qp_delta_coded = 0;
    s->cu_qp_delta_val = 0;
    s->coeffs_dirty = 32 * 32;
    // By default blocks are reconstructed at once and rows are counted; both fields can be changed
    // before decoding starts.
    s->log = nullptr;
    s->count_rows = 1;
    s->cu_stats = obj->pstCurPic->puiCuStats;
    h265d_cabac_start(&s->cabac, s->data, s->size, bs->iBitPos >> 3);
    const bool wpp = s->pps->entropy_coding_sync_enabled_flag;
    const int ctb_x = s->ctb_addr_rs % s->sps->PicWidthInCtbsY;
    // The first CTB is tested separately, because it has no predecessor whose tile could be
    // compared.
    const bool tile_start = s->ctb_addr_ts == 0 || s->pps->piTileId[s->ctb_addr_ts] !=
                                                       s->pps->piTileId[s->ctb_addr_ts - 1];
    if (!sh->dependent_slice_segment_flag || tile_start) {
        init_contexts(s);
        s->last_qp_y = sh->SliceQpY;
    } else if (wpp && ctb_x == 0) {
        // A dependent segment at the start of a wavefront row takes its contexts from the row
        // above, not from the previous segment.
        s->ctb_y = s->ctb_addr_rs / s->sps->PicWidthInCtbsY;
        s->last_qp_y = sh->SliceQpY;
        sync_wpp_contexts(s);
    } else {
        // Any other dependent segment carries on with the contexts and QP that h265d_close_segment
        // saved from the segment before it.
        std::memcpy(s->cabac.aucState, obj->aucDependentCtx, CTX_COUNT);
        s->last_qp_y = obj->iDependentQpY;
    }
    return 0;
}

// Places the context at the start of row ctb_y, which the caller has set, with pos as the byte
// offset of its data. Raster and tile scan addresses are taken as equal, which holds for a picture
// with a single tile.
void h265d_start_wpp_row(H265D_SliceCtx* s, int32_t pos) {
    s->ctb_x = 0;
    s->ctb_addr_ts = s->ctb_addr_rs = s->ctb_y * s->sps->PicWidthInCtbsY;
    s->last_qp_y = s->sh->SliceQpY;
    h265d_cabac_start(&s->cabac, s->data, s->size, pos);
    sync_wpp_contexts(s);
}

int32_t h265d_decode_ctus(H265D_SliceCtx* s, int32_t stop_ts, bool* segment_end) {
    return s->obj->pstCurPic->iBitDepthY == 8 ? decode_ctus<uint8_t>(s, stop_ts, segment_end)
                                              : decode_ctus<uint16_t>(s, stop_ts, segment_end);
}

// Ends a segment, given the result of its decoding; it is called after errors too. Only a segment
// that succeeded moves the CTB count on and affects the picture type.
int32_t h265d_close_segment(IOLV265D_DecObj* obj, H265D_SliceCtx* s, int32_t rc) {
    std::memcpy(obj->aucDependentCtx, s->cabac.aucState, CTX_COUNT);
    obj->iDependentQpY = s->last_qp_y;
    if (rc == kPictureFullWithoutEnd) {
        if (!full_picture_ends(obj, s))
            return kErr;
        rc = 0;
    }
    if (rc != 0)
        return rc;  // told where it was found, if its syntax has a message
    // The next segment has to start exactly here. A failed one leaves the count alone, so a
    // segment that begins further on is refused by h265d_open_segment.
    obj->iLcuCnt = s->ctb_addr_ts;
    // The picture's type comes from the segments it keeps: one refused, at its header, its
    // start or its data (or once the picture is complete), leaves it alone, whenever the
    // picture leaves.
    H265D_DpbPicture* pic = obj->pstCurPic;
    pic->iMinSliceType = std::min(pic->iMinSliceType, obj->stSlice.slice_type);
    return 0;
}

// Decodes a whole segment in one go and finishes the picture once its last CTB is done.
int32_t h265d_decode_slice_data(IOLV265D_DecObj* obj, H265D_Bitstream* bs) {
    H265D_SliceCtx* s = obj->pstSliceCtx;
    if (int32_t rc = h265d_open_segment(obj, s, bs); rc != 0)
        return rc;
    const int32_t pic_ctbs = s->sps->PicWidthInCtbsY * s->sps->PicHeightInCtbsY;
    bool segment_end = false;
    const int32_t rc = h265d_decode_ctus(s, pic_ctbs, &segment_end);
    // Called even when decoding failed, since a full picture without an end flag is settled here
    // and other errors are passed back.
    if (int32_t closed = h265d_close_segment(obj, s, rc); closed != 0)
        return closed;
    if (s->ctb_addr_ts >= pic_ctbs) {
        h265d_finish_picture(obj);
    }
    return 0;
}

}  // namespace h265d
