/*
 * Parses one slice segment header into obj->stSlice and, for the first segment of a picture,
 * activates the parameter sets it names and starts the picture. h265d_parse_slice_header drives
 * the helpers in bitstream order, because whether an element is coded depends on the ones before
 * it. The helpers share state through obj: activation sets the current PPS and SPS, the reference
 * sets give iCurPoc and astRps, and the inter fields count references from those. A dependent
 * segment reuses what the preceding independent one left in stSlice. iFirstSliceValid,
 * iIndepSliceValid and iSkipPicture carry the outcome to later calls, so segments must come in
 * picture order.
 */
#include "player/hevc/syntax/h265d_slice_header.h"

#include <cstdint>
#include <cstring>

#include "player/hevc/picture/h265d_dpb.h"
#include "player/hevc/picture/h265d_inter_layer.h"
#include "player/hevc/syntax/h265d_layer_header.h"
#include "player/hevc/syntax/h265d_pic_maps.h"
#include "player/hevc/syntax/h265d_pps.h"
#include "player/hevc/syntax/h265d_sps.h"

namespace h265d {

namespace {

// The general failure code of this parser. Width, height and reference-count violations return
// codes of their own, so callers up the chain must pass rc on rather than replace it with this
// one.
constexpr int32_t kErr = static_cast<int32_t>(IOLV265D_ERR_SLICE);

// Logs and leaves the enclosing function, which must return int32_t and have the decoder object in
// scope under the name obj.
#define SH_FAIL(...)                    \
    do {                                \
        h265d_log(obj, 0, __VA_ARGS__); \
        return kErr;                    \
    } while (0)

// The range includes 22 and 23, reserved IRAP types in HEVC, so no_output_of_prior_pics_flag is
// read for them as well and the elements after it stay aligned.
bool is_irap(int type) {
    return type >= 16 && type <= 23;
}
bool is_idr(int type) {
    return type == 19 || type == 20;
}

// The valid PPS of slice_pic_parameter_set_id into *pps: 0 or 0xF0404005.
int32_t find_pps(IOLV265D_DecObj* obj, uint32_t pps_id, H265D_PPS** pps) {
    // The unsigned comparison also refuses the all-ones value that a ue(v) read gives when the
    // data ends, so the array below is never indexed with it.
    if (pps_id >= static_cast<uint32_t>(obj->iMaxPPSNum)) {
        SH_FAIL(
            "IOLV265D_Decode : the value of slice_pic_parameter_set_id is %d, it should be in the "
            "range of 0~(iMaxPPSNum - 1)!\n",
            static_cast<int>(pps_id));
    }
    *pps = obj->apstPPS[pps_id];
    if (*pps == nullptr || !(*pps)->iValid) {
        SH_FAIL(
            "IOLV265D_Decode : The ID of PPS that current SliceHeader refered is %d, which is not "
            "exist!\n",
            static_cast<int>(pps_id));
    }
    return 0;
}

// Makes the PPS, and the SPS and VPS it leads to, the current ones for a new picture. The checks
// come before the pointers change, so a refused set leaves the previous ones current; the tile
// tables and maps are built afterwards and can still fail with their own code. It runs for first
// segments only, as later ones must stay on the same sets.
int32_t activate(IOLV265D_DecObj* obj, H265D_PPS* pps) {
    H265D_SPS* sps = obj->apstSPS[pps->pps_seq_parameter_set_id];
    if (sps == nullptr || !sps->iValid) {
        SH_FAIL(
            "IOLV265D_Decode : The ID of SPS that current Slice refered is %d, which is not "
            "exist!\n",
            pps->pps_seq_parameter_set_id);
    }
    const H265D_VPS* vps = obj->apstVPS[sps->sps_video_parameter_set_id];
    if (vps == nullptr || !vps->iValid) {
        SH_FAIL(
            "IOLV265D_Decode : The ID of VPS that current Slice refered is %d, which is not "
            "exist!\n",
            sps->sps_video_parameter_set_id);
    }
    // The current SPS is taken to have one sample depth for luma and chroma, so a stream that
    // mixes them stops here.
    if (sps->BitDepthY != sps->BitDepthC) {
        SH_FAIL("IOLV265D_Decode : luma and chroma of different bit depths are not supported!\n");
    }
    if (sps->pic_width_in_luma_samples > obj->iMaxWidth) {
        h265d_log(
            obj, 0,
            "IOLV265D_Decode : PicWidthInSamplesY is %d, should be less than or equal to %d!\n",
            sps->pic_width_in_luma_samples, obj->iMaxWidth);
        return static_cast<int32_t>(IOLV265D_ERR_WIDTH);
    }
    if (sps->pic_height_in_luma_samples > obj->iMaxHeight) {
        h265d_log(
            obj, 0,
            "IOLV265D_Decode : PicHeightInSamplesY is %d, should be less than or equal to %d!\n",
            sps->pic_height_in_luma_samples, obj->iMaxHeight);
        return static_cast<int32_t>(IOLV265D_ERR_HEIGHT);
    }
    // The PPS carries tables laid out in CTBs. If its SPS ID now leads to an SPS of another
    // picture size, those tables would be indexed with the wrong dimensions, so the pair is
    // refused.
    if (pps->iTablePicWidthInCtbs != sps->PicWidthInCtbsY ||
        pps->iTablePicHeightInCtbs != sps->PicHeightInCtbsY) {
        SH_FAIL("IOLV265D_Decode : the PPS was built for another picture size!\n");
    }
    obj->pstCurPPS = pps;
    obj->pstCurSPS = sps;
    obj->pstCurVPS = obj->apstVPS[sps->sps_video_parameter_set_id];
    obj->iHighestTid = sps->sps_max_sub_layers_minus1;
    // What the picture's sets describe is sized when a picture uses them, not before.
    if (int32_t rc = h265d_build_tile_tables(obj, sps, pps); rc != 0) {
        return rc;
    }
    return h265d_fit_pic_maps(obj);
}

// Rebuilds the full picture order count from its coded low bits by choosing the MSB part that
// lands nearest to iPrevTid0Poc. With 4 LSB bits and a previous POC of 30 (MSB 16, LSB 14), a
// coded 2 has wrapped upwards and gives 32 + 2 = 34. With a previous POC of 33 (LSB 1), a coded 15
// lies before it and gives 16 + 15 = 31. NoRaslOutputFlag and iPrevTid0Poc must already be up to
// date for this picture.
int32_t derive_poc(IOLV265D_DecObj* obj, int type, int tid, int32_t lsb) {
    const H265D_SPS* sps = obj->pstCurSPS;
    const int32_t max_lsb = 1 << sps->log2_max_pic_order_cnt_lsb;
    // An IRAP picture that starts a sequence has no earlier picture to count from, so its MSB part
    // is 0.
    if (is_irap(type) && obj->NoRaslOutputFlag) {
        return lsb;
    }
    (void)tid;
    // The mask also works for a negative previous POC: with 16 LSB values, -3 has LSB 13 and MSB
    // -16.
    const int32_t prev_lsb = obj->iPrevTid0Poc & (max_lsb - 1);
    const int32_t prev_msb = obj->iPrevTid0Poc - prev_lsb;
    int32_t msb = prev_msb;
    if (lsb < prev_lsb && prev_lsb - lsb >= max_lsb / 2) {
        msb = prev_msb + max_lsb;
    } else if (lsb > prev_lsb && lsb - prev_lsb > max_lsb / 2) {
        msb = prev_msb - max_lsb;
    }
    return msb + lsb;
}

// Fills lt with the long-term references of the slice: first n_sps entries picked from the
// candidates in the SPS, then n_pics entries coded in the header itself. poc is the current
// picture's full POC, so it has to be derived before this runs. Returns 0 or kErr.
int32_t parse_long_term(IOLV265D_DecObj* obj, H265D_Bitstream* bs, H265D_LtEntries* lt,
                        int32_t poc) {
    const H265D_SPS* sps = obj->pstCurSPS;
    H265D_SliceHeader& sh = obj->stSlice;
    uint32_t n_sps = 0;
    if (sps->num_long_term_ref_pics_sps > 0) {
        n_sps = h265d_bs_read_ue(bs);
        if (n_sps > static_cast<uint32_t>(sps->num_long_term_ref_pics_sps)) {
            SH_FAIL(
                "IOLV265D_Decode : the value of num_long_term_sps is %d, it should be in the range "
                "of 0~num_long_term_ref_pics_sps!\n",
                static_cast<int>(n_sps));
        }
    }
    uint32_t n_pics = h265d_bs_read_ue(bs);
    // sps_max_dec_pic_buffering_minus1 of the highest sub-layer.
    const uint32_t room =
        static_cast<uint32_t>(sps->order[sps->sps_max_sub_layers_minus1].max_dec_pic_buffering - 1);
    // Tested alone before the sum below: an all-ones n_pics added to n_sps would wrap round to a
    // small number and pass.
    if (n_pics > room) {
        SH_FAIL(
            "IOLV265D_Decode : the value of num_long_term_pics is %d, it should not be bigger than "
            "sps_max_dec_pic_buffering_minus1[sps_max_sub_layers_minus1]!\n",
            static_cast<int>(n_pics));
    }
    if (n_sps + n_pics > room) {
        SH_FAIL(
            "IOLV265D_Decode : the value of uiNumLtRps is %d, it should not be bigger than "
            "sps_max_dec_pic_buffering_minus1[sps_max_sub_layers_minus1]!\n",
            static_cast<int>(n_sps + n_pics));
    }
    sh.num_long_term_sps = static_cast<int32_t>(n_sps);
    sh.num_long_term_pics = static_cast<int32_t>(n_pics);
    lt->iCount = static_cast<int32_t>(n_sps + n_pics);
    const int32_t max_lsb = 1 << sps->log2_max_pic_order_cnt_lsb;
    int32_t msb_cycle = 0;
    for (int i = 0; i < lt->iCount; i++) {
        int32_t poc_lsb = 0;
        if (i < static_cast<int>(n_sps)) {
            uint32_t idx = 0;
            if (sps->num_long_term_ref_pics_sps > 1) {
                // The index takes ceil(log2(n)) bits, which can code more values than there are
                // candidates: 3 candidates need 2 bits, and the code 3 has to be refused below.
                idx = h265d_bs_read_bits(bs, h265d_ceil_log2(sps->num_long_term_ref_pics_sps));
            }
            if (idx >= static_cast<uint32_t>(sps->num_long_term_ref_pics_sps)) {
                SH_FAIL(
                    "IOLV265D_Decode : the value of lt_idx_sps is %d, it should be in the range of "
                    "0~num_long_term_ref_pics_sps-1!\n",
                    static_cast<int>(idx));
            }
            poc_lsb = sps->lt_ref_pic_poc_lsb_sps[idx];
            lt->aiUsedByCurr[i] = sps->used_by_curr_pic_lt_sps_flag[idx];
        } else {
            poc_lsb = static_cast<int32_t>(h265d_bs_read_bits(bs, sps->log2_max_pic_order_cnt_lsb));
            lt->aiUsedByCurr[i] = static_cast<int32_t>(h265d_bs_read_bit(bs));
        }
        lt->aiMsbPresent[i] = static_cast<int32_t>(h265d_bs_read_bit(bs));
        // The MSB cycles are coded as differences from the entry before, separately for the SPS
        // entries and the explicit ones, so the running sum restarts where the second group
        // begins. Coded values 1 and 2 within a group mean cycles 1 and 3. An entry without an MSB
        // leaves the sum as it is.
        if (i == 0 || i == static_cast<int>(n_sps)) {
            msb_cycle = 0;
        }
        if (lt->aiMsbPresent[i]) {
            const uint32_t d = h265d_bs_read_ue(bs);
            // The cap refuses the end-of-data value and keeps the running sum within 32 bits for
            // the few entries a picture buffer has room for.
            if (d > (1u << 24)) {
                SH_FAIL("IOLV265D_Decode : the value of delta_poc_msb_cycle_lt is error!\n");
            }
            // The cycle counts whole LSB periods back from the current picture's MSB part. With 16
            // LSB values, POC 37, cycle 1 and coded LSB 3, the result is 37 - 16 - 5 + 3 = 19.
            msb_cycle += static_cast<int32_t>(d);
            // In 64 bits: the cycles may reach far below any POC of the stream.
            const int64_t lt_poc =
                int64_t{poc} - int64_t{msb_cycle} * max_lsb - (poc & (max_lsb - 1)) + poc_lsb;
            if (lt_poc < INT32_MIN || lt_poc > INT32_MAX) {
                SH_FAIL(
                    "IOLV265D_Decode : the value of delta_poc_msb_cycle_lt is %d, the long-term "
                    "picture order count is out of range!\n",
                    static_cast<int>(d));
            }
            lt->aiPoc[i] = static_cast<int32_t>(lt_poc);
        } else {
            // Without an MSB the entry holds just the low bits, so aiPoc must be read together
            // with aiMsbPresent: a full POC when that is set, LSBs otherwise.
            lt->aiPoc[i] = poc_lsb;
        }
    }
    return 0;
}

// Reads the POC and the reference picture sets, sets obj->iCurPoc and has h265d_derive_rps fill
// obj->astRps from them. It writes to obj for later slices of a picture too, which is why
// parse_independent saves and restores both around the call.
int32_t parse_ref_sets(IOLV265D_DecObj* obj, H265D_Bitstream* bs, int type, int tid) {
    H265D_SPS* sps = obj->pstCurSPS;
    H265D_SliceHeader& sh = obj->stSlice;
    const H265D_StRps* st = nullptr;
    H265D_LtEntries lt = {};
    if (is_idr(type)) {
        // A second layer's IDR picture codes its POC LSBs unless the VPS says it does not;
        // they are its POC (PicOrderCntMsb 0), the POC of the base picture it goes with.
        const int32_t layer = obj->stNal.iNuhLayerId;
        obj->iCurPoc = 0;
        if (layer > 0 && !obj->pstCurVPS->ext.poc_lsb_not_present_flag[layer]) {
            obj->iCurPoc =
                static_cast<int32_t>(h265d_bs_read_bits(bs, sps->log2_max_pic_order_cnt_lsb));
        }
        sh.slice_pic_order_cnt_lsb = obj->iCurPoc;
        // An IDR picture refers to no earlier picture of its layer and codes no sets, so none are
        // passed.
        h265d_derive_rps(obj, sps, 0, nullptr, nullptr);
        return 0;
    }
    sh.slice_pic_order_cnt_lsb =
        static_cast<int32_t>(h265d_bs_read_bits(bs, sps->log2_max_pic_order_cnt_lsb));
    // Has to precede the long-term entries, which are coded relative to this POC.
    obj->iCurPoc = derive_poc(obj, type, tid, sh.slice_pic_order_cnt_lsb);
    sh.short_term_ref_pic_set_sps_flag = static_cast<int32_t>(h265d_bs_read_bit(bs));
    // A set coded in the slice header is parsed into the slot just after the SPS's own sets, at
    // index num_short_term_ref_pic_sets. The SPS array therefore needs one spare element, and what
    // st points to there lasts until another slice header codes its own set.
    if (!sh.short_term_ref_pic_set_sps_flag) {
        if (h265d_parse_st_rps(obj, sps, bs, sps->num_short_term_ref_pic_sets) != 0) {
            return kErr;
        }
        st = &sps->st_rps[sps->num_short_term_ref_pic_sets];
    } else {
        if (sps->num_short_term_ref_pic_sets == 0) {
            // The message names colour_plane_id for the flag: it is the text logs know.
            SH_FAIL(
                "IOLV265D_Decode : the value of colour_plane_id is %d, it should be equal to 0 "
                "when num_short_term_ref_pic_sets is equal to 0!\n",
                sh.short_term_ref_pic_set_sps_flag);
        }
        uint32_t idx = 0;
        if (sps->num_short_term_ref_pic_sets > 1) {
            idx = h265d_bs_read_bits(bs, h265d_ceil_log2(sps->num_short_term_ref_pic_sets));
        }
        // Needed because the bit count is rounded up: 5 sets are indexed with 3 bits, which can
        // also code 5, 6 and 7.
        if (idx >= static_cast<uint32_t>(sps->num_short_term_ref_pic_sets)) {
            SH_FAIL(
                "IOLV265D_Decode : the value of short_term_ref_pic_set_idx is %d, it should be "
                "less than %d!\n",
                static_cast<int>(idx), sps->num_short_term_ref_pic_sets);
        }
        sh.short_term_ref_pic_set_idx = static_cast<int32_t>(idx);
        st = &sps->st_rps[idx];
    }
    if (sps->long_term_ref_pics_present_flag && parse_long_term(obj, bs, &lt, obj->iCurPoc) != 0) {
        return kErr;
    }
    if (st->NumDeltaPocs + lt.iCount >
        sps->order[sps->sps_max_sub_layers_minus1].max_dec_pic_buffering - 1 + 1) {
        SH_FAIL("IOLV265D_Decode : the reference picture set is larger than the picture buffer!\n");
    }
    // When the SPS turns temporal motion prediction off the flag is not coded and stays 0 from the
    // clearing in parse_independent, which later keeps the collocated picture fields from being
    // read.
    if (sps->sps_temporal_mvp_enabled_flag) {
        sh.slice_temporal_mvp_enabled_flag = static_cast<int32_t>(h265d_bs_read_bit(bs));
    }
    // Comes last because it needs the POC and both parsed sets together.
    h265d_derive_rps(obj, sps, obj->iCurPoc, st, &lt);
    return 0;
}

// The range messages of pred_weight_table(), by list.
struct WeightMessages {
    const char* luma_weight;
    const char* luma_offset;
    const char* chroma_weight;
    const char* chroma_offset;
};
constexpr WeightMessages kWeightMessages[2] = {
    {"IOLV265D_Decode : the value of delta_luma_weight_l0 is %d, when luma_weight_l0_flag is 1, "
     "delta_luma_weight_l0 should be in the range of -128~127!\n",
     "IOLV265D_Decode : the value of asLumaOffsetL0 is %d, when luma_weight_l0_flag is 1, "
     "asLumaOffsetL0 should be in the range of -128~127!\n",
     "IOLV265D_Decode : the value of delta_chroma_weight_l0 is %d, when chroma_weight_l0_flag is "
     "1, delta_chroma_weight_l0 should be in the range of -128~127!\n",
     "IOLV265D_Decode : the value of delta_chroma_offset_l0 is %d, delta_chroma_offset_l0 should "
     "be in the range of -512~511!\n"},
    {"IOLV265D_Decode : the value of delta_luma_weight_l1 is %d, when luma_weight_l1_flag is 1, "
     "delta_luma_weight_l1 should be in the range of -128~127!\n",
     "IOLV265D_Decode : the value of asLumaOffsetL1 is %d, when luma_weight_l1_flag is 1, "
     "asLumaOffsetL1 should be in the range of -128~127!\n",
     "IOLV265D_Decode : the value of delta_chroma_weight_l1 is %d, when chroma_weight_l0_flag is "
     "1, delta_chroma_weight_l1 should be in the range of -128~127!\n",
     "IOLV265D_Decode : the value of delta_chroma_offset_l1 is %d, delta_chroma_offset_l1 should "
     "be in the range of -512~511!\n"},
};

// Reads the weighted prediction table. num_ref_idx_active must be final before the call, since it
// decides how many flags and weights are coded. Every active reference gets a usable entry: one
// without a flag gets weight 1 << denom and offset 0, which leaves the prediction unscaled.
int32_t parse_pred_weights(IOLV265D_DecObj* obj, H265D_Bitstream* bs) {
    H265D_SliceHeader& sh = obj->stSlice;
    H265D_PredWeight& w = sh.pwt;
    uint32_t denom = h265d_bs_read_ue(bs);
    if (denom > 7) {
        SH_FAIL(
            "IOLV265D_Decode : the value of luma_log2_weight_denom is %d, it should be in the "
            "range of 0~7!\n",
            static_cast<int>(denom));
    }
    // The chroma denominator is coded as a difference from the luma one. The sum is taken in 64
    // bits because an extreme signed delta could overflow 32 bits before the range check sees it.
    const int64_t cdenom64 = int64_t{denom} + h265d_bs_read_se(bs);
    if (cdenom64 < 0 || cdenom64 > 7) {
        SH_FAIL(
            "IOLV265D_Decode : the value of chroma_log2_weight_denom is %d, it should be in the "
            "range of 0~7!\n",
            h265d_printed(cdenom64));
    }
    const int32_t cdenom = static_cast<int32_t>(cdenom64);
    w.luma_log2_weight_denom = static_cast<int32_t>(denom);
    w.ChromaLog2WeightDenom = cdenom;
    for (int l = 0; l < (sh.slice_type == 0 ? 2 : 1); l++) {
        const int n = sh.num_ref_idx_active[l];
        uint8_t luma_flag[kMaxRefs] = {};
        uint8_t chroma_flag[kMaxRefs] = {};
        // The luma flags of the whole list come first, then its chroma flags, and only then the
        // weights, so the flags have to be buffered rather than handled one reference at a time.
        for (int i = 0; i < n; i++)
            luma_flag[i] = static_cast<uint8_t>(h265d_bs_read_bit(bs));
        for (int i = 0; i < n; i++)
            chroma_flag[i] = static_cast<uint8_t>(h265d_bs_read_bit(bs));
        for (int i = 0; i < n; i++) {
            w.LumaWeight[l][i] = static_cast<int16_t>(1 << denom);
            w.LumaOffset[l][i] = 0;
            if (luma_flag[i]) {
                const int32_t dw = h265d_bs_read_se(bs);
                const int32_t off = h265d_bs_read_se(bs);
                if (dw < -128 || dw > 127) {
                    SH_FAIL(kWeightMessages[l].luma_weight, dw);
                }
                // Checked as coded: a 16-bit truncation would take values far outside.
                if (off < -128 || off > 127) {
                    SH_FAIL(kWeightMessages[l].luma_offset, off);
                }
                // The weight is coded as its distance from unity: with denom 6, unity is 64 and a
                // delta of -16 gives 48, a factor of 0.75.
                w.LumaWeight[l][i] = static_cast<int16_t>((1 << denom) + dw);
                w.LumaOffset[l][i] = static_cast<int16_t>(off);
            }
            for (int c = 0; c < 2; c++) {
                w.ChromaWeight[l][i][c] = static_cast<int16_t>(1 << cdenom);
                w.ChromaOffset[l][i][c] = 0;
                if (!chroma_flag[i])
                    continue;
                const int32_t dw = h265d_bs_read_se(bs);
                const int32_t doff = h265d_bs_read_se(bs);
                if (dw < -128 || dw > 127) {
                    SH_FAIL(kWeightMessages[l].chroma_weight, dw);
                }
                if (doff < -512 || doff > 511) {
                    SH_FAIL(kWeightMessages[l].chroma_offset, doff);
                }
                const int32_t cw = (1 << cdenom) + dw;
                // The chroma offset is coded relative to the shift that weighting causes around
                // the mid value 128. With cdenom 6 and dw 16, cw is 80 and 128 * 80 >> 6 is 160,
                // so the predicted offset is 128 - 160 = -32; a doff of 10 makes it -22. The
                // result is clamped, not refused, because doff alone may reach far beyond the
                // 8-bit range.
                int32_t co = 128 - ((128 * cw) >> cdenom) + doff;
                co = co < -128 ? -128 : co > 127 ? 127 : co;
                w.ChromaWeight[l][i][c] = static_cast<int16_t>(cw);
                w.ChromaOffset[l][i][c] = static_cast<int16_t>(co);
            }
        }
    }
    return 0;
}

// NumPocTotalCurr (with the inter-layer references) against what the decoder holds: 0,
// 0xF0402003 or 0xF0404005.
int32_t check_num_poc_total_curr(IOLV265D_DecObj* obj) {
    H265D_SliceHeader& sh = obj->stSlice;
    const int type = obj->stNal.iNalUnitType;
    // The count of the current layer's own references: short-term before and after, and long-term.
    // astRps must already be derived for this picture.
    const int own = obj->astRps[ST_CURR_BEF].iNumPic + obj->astRps[ST_CURR_AFT].iNumPic +
                    obj->astRps[LT_CURR].iNumPic;
    // An own reference in an IRAP picture is logged and decoding goes on; it is not treated as an
    // error here.
    if (type >= 16 && type <= 21 && own > 0) {
        h265d_log(obj, 1,
                  "IOLV265D_Decode : The NALU Type is %d, the variable NumPocTotalCurr should be "
                  "equal to 0!\n",
                  type);
    }
    // NumActiveRefLayerPics is 0 unless the inter-layer syntax set it, as the header is cleared
    // beforehand. It lets an IRAP picture of a second layer have P or B slices that predict from
    // the base layer alone.
    const int total = own + sh.NumActiveRefLayerPics;
    if (total > obj->iMaxRefNum) {
        h265d_log(obj, 0,
                  "IOLV265D_Decode : The value of RefPic is %d, should be less than or equal to "
                  "%d!\n",
                  total, obj->iMaxRefNum);
        return static_cast<int32_t>(IOLV265D_ERR_REFNUM);
    }
    // A P or B slice needs something to predict from, and the list parsing that follows takes its
    // entry size and range from this total.
    if (total < 1) {
        SH_FAIL(
            "IOLV265D_Decode : the value of NumPocTotalCurr is %d, it should be greater than or "
            "equal to 1!\n",
            total);
    }
    sh.NumPicTotalCurr = total;
    return 0;
}

int32_t parse_inter_fields(IOLV265D_DecObj* obj, H265D_Bitstream* bs) {
    const H265D_PPS* pps = obj->pstCurPPS;
    H265D_SliceHeader& sh = obj->stSlice;
    // slice_type is 0 for B, 1 for P and 2 for I.
    const bool b = sh.slice_type == 0;
    if (int32_t rc = check_num_poc_total_curr(obj); rc != 0)
        return rc;
    const int total = sh.NumPicTotalCurr;
    // The PPS defaults hold unless the override flag read next replaces them. List 1 has length 0
    // in a P slice.
    sh.num_ref_idx_active[0] = pps->num_ref_idx_l0_default_active_minus1 + 1;
    sh.num_ref_idx_active[1] = b ? pps->num_ref_idx_l1_default_active_minus1 + 1 : 0;
    if (h265d_bs_read_bit(bs)) {
        for (int l = 0; l < (b ? 2 : 1); l++) {
            // num_ref_idx_lX_active_minus1, reported as the count (0 for data that ends).
            const uint32_t v = h265d_bs_read_ue(bs);
            if (v > 14) {
                SH_FAIL(l == 0 ? "IOLV265D_Decode : the value of num_ref_idx_l0_active is %d, it "
                                 "should be in the range of 1~15!\n"
                               : "IOLV265D_Decode : the value of num_ref_idx_l1_active is %d, it "
                                 "should be in the range of 1~15!\n",
                        static_cast<int>(v + 1));
            }
            sh.num_ref_idx_active[l] = static_cast<int32_t>(v) + 1;
        }
    }
    // With a single candidate there is nothing to reorder, and the flags are not coded.
    if (pps->lists_modification_present_flag && total > 1) {
        for (int l = 0; l < (b ? 2 : 1); l++) {
            sh.ref_pic_list_modification_flag[l] = static_cast<int32_t>(h265d_bs_read_bit(bs));
            if (!sh.ref_pic_list_modification_flag[l])
                continue;
            for (int i = 0; i < sh.num_ref_idx_active[l]; i++) {
                sh.list_entry[l][i] =
                    static_cast<int32_t>(h265d_bs_read_bits(bs, h265d_ceil_log2(total)));
                // Three candidates use 2-bit entries, so the code 3 can appear and would index
                // past the candidates.
                if (sh.list_entry[l][i] >= total) {
                    SH_FAIL(l == 0
                                ? "IOLV265D_Decode : the value of pstSliceHeader->list_entry_l0[i] "
                                  "is %d, it should be in the range of 0~iNumPocTotalCurr -1!\n"
                                : "IOLV265D_Decode : the value of pstSliceHeader->list_entry_l1[i] "
                                  "is %d, it should be in the range of 0~iNumPocTotalCurr -1!\n",
                            sh.list_entry[l][i]);
                }
            }
        }
    }
    if (b)
        sh.mvd_l1_zero_flag = static_cast<int32_t>(h265d_bs_read_bit(bs));
    if (pps->cabac_init_present_flag)
        sh.cabac_init_flag = static_cast<int32_t>(h265d_bs_read_bit(bs));
    // The collocated picture comes from list 0 in a P slice and from a coded choice in a B slice.
    // Its index is coded when that list has more than one entry; otherwise it stays 0 from the
    // cleared header.
    if (sh.slice_temporal_mvp_enabled_flag) {
        sh.collocated_from_l0_flag = b ? static_cast<int32_t>(h265d_bs_read_bit(bs)) : 1;
        const int list = sh.collocated_from_l0_flag ? 0 : 1;
        if (sh.num_ref_idx_active[list] > 1) {
            const uint32_t idx = h265d_bs_read_ue(bs);
            // Bounded by the list it indexes, tighter than the 0~14 the message names.
            if (idx >= static_cast<uint32_t>(sh.num_ref_idx_active[list])) {
                SH_FAIL(
                    "IOLV265D_Decode : the value of collocated_ref_idx is %d, it should be in the "
                    "range of 0~14!\n",
                    static_cast<int>(idx));
            }
            sh.collocated_ref_idx = static_cast<int32_t>(idx);
        }
    }
    // P and B slices have separate switches in the PPS. The table is read here, after the list
    // lengths have been settled.
    if (((pps->weighted_pred_flag && sh.slice_type == 1) || (pps->weighted_bipred_flag && b)) &&
        parse_pred_weights(obj, bs) != 0) {
        return kErr;
    }
    const uint32_t five_minus = h265d_bs_read_ue(bs);
    // The candidate count is coded as its distance from 5, so 0 to 4 give 5 down to 1. A coded 7
    // is reported as -2.
    if (five_minus > 4) {
        SH_FAIL(
            "IOLV265D_Decode : the value of max_num_merge_cand is %d, it should be in the range of "
            "1~5!\n",
            static_cast<int>(5u - five_minus));
    }
    sh.MaxNumMergeCand = 5 - static_cast<int32_t>(five_minus);
    return 0;
}

int32_t parse_qp_and_filters(IOLV265D_DecObj* obj, H265D_Bitstream* bs) {
    const H265D_PPS* pps = obj->pstCurPPS;
    const H265D_SPS* sps = obj->pstCurSPS;
    H265D_SliceHeader& sh = obj->stSlice;
    sh.slice_qp_delta = h265d_bs_read_se(bs);
    // SliceQpY below -QpBdOffsetY would give negative quantisation parameters (the message
    // names the 10-bit bound). Summed in 64 bits: the delta is any value the stream codes.
    const int64_t qp = int64_t{26} + pps->init_qp_minus26 + sh.slice_qp_delta;
    // QpBdOffsetY grows with bit depth: 0 for 8 bits, 12 for 10 bits. With init_qp_minus26 at 4
    // and a delta of -35 the QP is -5, which a 10-bit stream may use and an 8-bit one may not.
    if (qp < -sps->QpBdOffsetY || qp > 51) {
        SH_FAIL(
            "IOLV265D_Decode : the value of slice_qp is %d, it should be in the range of "
            "-12~51!\n",
            h265d_printed(qp));
    }
    sh.SliceQpY = static_cast<int32_t>(qp);
    if (pps->pps_slice_chroma_qp_offsets_present_flag) {
        sh.slice_cb_qp_offset = h265d_bs_read_se(bs);
        sh.slice_cr_qp_offset = h265d_bs_read_se(bs);
        // The slice offset is bounded by itself and again after adding the PPS offset: 8 in the
        // PPS and 6 in the slice are each in range, but their sum of 14 is not. Testing the slice
        // value first also keeps an extreme one out of the addition. Cr follows the same rule.
        if (sh.slice_cb_qp_offset < -12 || sh.slice_cb_qp_offset > 12 ||
            pps->pps_cb_qp_offset + sh.slice_cb_qp_offset < -12 ||
            pps->pps_cb_qp_offset + sh.slice_cb_qp_offset > 12) {
            SH_FAIL(
                "IOLV265D_Decode : the value of slice_cb_qp_offset is %d, it should be in the "
                "range of -12~12!\n",
                sh.slice_cb_qp_offset);
        }
        if (sh.slice_cr_qp_offset < -12 || sh.slice_cr_qp_offset > 12 ||
            pps->pps_cr_qp_offset + sh.slice_cr_qp_offset < -12 ||
            pps->pps_cr_qp_offset + sh.slice_cr_qp_offset > 12) {
            SH_FAIL(
                "IOLV265D_Decode : the value of slice_cr_qp_offset is %d, it should be in the "
                "range of -12~12!\n",
                sh.slice_cr_qp_offset);
        }
    }
    // The slice starts from the PPS's deblocking settings; they stay in force unless the PPS
    // permits an override and the slice signals one.
    sh.slice_deblocking_filter_disabled_flag = pps->pps_deblocking_filter_disabled_flag;
    sh.slice_beta_offset = pps->pps_beta_offset;
    sh.slice_tc_offset = pps->pps_tc_offset;
    if (pps->deblocking_filter_override_enabled_flag && h265d_bs_read_bit(bs)) {
        sh.slice_deblocking_filter_disabled_flag = static_cast<int32_t>(h265d_bs_read_bit(bs));
        // The offsets are coded only while the filter stays on. When the slice turns it off, the
        // two fields keep the PPS values.
        if (!sh.slice_deblocking_filter_disabled_flag) {
            // The offsets are coded halved: checked before they are doubled, reported doubled.
            const int32_t beta_div2 = h265d_bs_read_se(bs);
            const int32_t tc_div2 = h265d_bs_read_se(bs);
            if (beta_div2 < -6 || beta_div2 > 6) {
                SH_FAIL(
                    "IOLV265D_Decode : the value of slice_beta_offset is %d, it should be in the "
                    "range of -12~12!\n",
                    h265d_doubled(beta_div2));
            }
            if (tc_div2 < -6 || tc_div2 > 6) {
                SH_FAIL(
                    "IOLV265D_Decode : the value of slice_tc_offset is %d, it should be in the "
                    "range of -12~12!\n",
                    h265d_doubled(tc_div2));
            }
            sh.slice_beta_offset = beta_div2 * 2;
            sh.slice_tc_offset = tc_div2 * 2;
        }
    }
    sh.slice_loop_filter_across_slices_enabled_flag =
        pps->pps_loop_filter_across_slices_enabled_flag;
    // The flag is coded only when the PPS allows filtering across slices and this slice uses SAO
    // or deblocking; otherwise it takes the PPS value. The test reads the deblocking flag after
    // any override, so moving it earlier would misplace the rest of the header.
    if (pps->pps_loop_filter_across_slices_enabled_flag &&
        (sh.slice_sao_luma_flag || sh.slice_sao_chroma_flag ||
         !sh.slice_deblocking_filter_disabled_flag)) {
        sh.slice_loop_filter_across_slices_enabled_flag =
            static_cast<int32_t>(h265d_bs_read_bit(bs));
    }
    return 0;
}

// Parses the fields that an independent segment carries and dependent ones inherit, from
// slice_type up to the loop filter flags. The caller has stored the first-segment flag, the PPS ID
// and the address in stSlice, and has updated the state that POC derivation reads. Returns 0 or
// the code of the step that failed.
int32_t parse_independent(IOLV265D_DecObj* obj, H265D_Bitstream* bs, int type, int tid) {
    const H265D_PPS* pps = obj->pstCurPPS;
    const H265D_SPS* sps = obj->pstCurSPS;
    H265D_SliceHeader& sh = obj->stSlice;
    const int32_t keep_first = sh.first_slice_segment_in_pic_flag;
    const int32_t keep_no_output = sh.no_output_of_prior_pics_flag;
    const int32_t keep_pps = sh.slice_pic_parameter_set_id;
    const int32_t keep_addr = sh.slice_segment_address;
    // Clearing gives uncoded elements their usual inferred value of 0 and stops values of the
    // previous slice from leaking in. The four fields the caller has already parsed are carried
    // across it, and the two whose inferred value is 1 are set just after.
    std::memset(&sh, 0, sizeof(sh));
    sh.first_slice_segment_in_pic_flag = keep_first;
    sh.no_output_of_prior_pics_flag = keep_no_output;
    sh.slice_pic_parameter_set_id = keep_pps;
    sh.slice_segment_address = sh.SliceAddrRs = keep_addr;
    sh.pic_output_flag = 1;
    sh.collocated_from_l0_flag = 1;
    // The number of these bits comes from the PPS. They are stepped over without being
    // interpreted, so that slice_type is read at the right position.
    h265d_bs_skip_bits(bs, pps->num_extra_slice_header_bits);
    const uint32_t slice_type = h265d_bs_read_ue(bs);
    if (slice_type > 2) {
        SH_FAIL(
            "IOLV265D_Decode : the value of slice_type is %d, it should be in the range of 0~2!\n",
            static_cast<int>(slice_type));
    }
    // A base-layer picture without references: an IRAP one, or one whose sub-layer keeps no
    // picture besides itself.
    const bool no_refs = is_irap(type) || sps->order[tid].max_dec_pic_buffering == 1;
    // Limited to layer 0: an IRAP picture of a higher layer may still predict from the base layer
    // and so may have P or B slices.
    if (no_refs && slice_type != 2 && obj->stNal.iNuhLayerId == 0) {
        SH_FAIL("IOLV265D_Decode : the value of slice_type is %d, it should be equal to 2!\n",
                static_cast<int>(slice_type));
    }
    sh.slice_type = static_cast<int32_t>(slice_type);
    if (pps->output_flag_present_flag) {
        sh.pic_output_flag = static_cast<int32_t>(h265d_bs_read_bit(bs));
    }
    if (sh.first_slice_segment_in_pic_flag) {
        if (parse_ref_sets(obj, bs, type, tid) != 0)
            return kErr;
    } else {
        // The picture's sets were derived with its first slice; later slices repeat them.
        H265D_RefList saved[kRpsLists];
        // The sets still have to be parsed to reach the elements behind them, but parsing
        // overwrites the POC and the lists in obj. Restoring them keeps the whole picture on the
        // values of its first slice.
        std::memcpy(saved, obj->astRps, sizeof(saved));
        const int32_t poc = obj->iCurPoc;
        if (parse_ref_sets(obj, bs, type, tid) != 0)
            return kErr;
        obj->iCurPoc = poc;
        std::memcpy(obj->astRps, saved, sizeof(saved));
    }
    // The inter-layer references follow the reference sets in the bitstream. They are parsed
    // before the inter fields, which add NumActiveRefLayerPics to their reference total.
    if (obj->iLayerExtFlag && (h265d_parse_inter_layer_refs(obj, bs) != 0 ||
                               h265d_build_inter_layer_rps(obj, &obj->stInterLayerRps) != 0)) {
        return kErr;
    }
    if (sps->sample_adaptive_offset_enabled_flag) {
        sh.slice_sao_luma_flag = static_cast<int32_t>(h265d_bs_read_bit(bs));
        sh.slice_sao_chroma_flag = static_cast<int32_t>(h265d_bs_read_bit(bs));
    }
    if (sh.slice_type != 2) {
        if (int32_t rc = parse_inter_fields(obj, bs); rc != 0)
            return rc;
    }
    return parse_qp_and_filters(obj, bs);
}

// Reads the substream entry points and skips the header extension, the tail that dependent and
// independent segments both carry.
int32_t parse_entry_points(IOLV265D_DecObj* obj, H265D_Bitstream* bs) {
    const H265D_PPS* pps = obj->pstCurPPS;
    const H265D_SPS* sps = obj->pstCurSPS;
    H265D_SliceHeader& sh = obj->stSlice;
    // A dependent segment keeps the other fields of the preceding header, so the count must be
    // reset or it would keep the earlier segment's substreams.
    sh.num_entry_point_offsets = 0;
    if (pps->tiles_enabled_flag || pps->entropy_coding_sync_enabled_flag) {
        const uint32_t n = h265d_bs_read_ue(bs);
        // The first substream needs no entry point, so the limit is one below the count: 5 for 3
        // by 2 tiles.
        if (pps->tiles_enabled_flag &&
            n > static_cast<uint32_t>(pps->num_tile_columns * pps->num_tile_rows - 1)) {
            SH_FAIL(
                "IOLV265D_Decode : the value of num_entry_point_offsets is error,it is bigger than "
                "pstCurPPS->num_tile_columns * pstCurPPS->num_tile_rows-1\n");
        }
        // With 17 CTB rows at most 16 offsets are accepted, which also keeps the writes to
        // piEntryPoints below the row count.
        if (pps->entropy_coding_sync_enabled_flag &&
            n > static_cast<uint32_t>(sps->PicHeightInCtbsY - 1)) {
            SH_FAIL(
                "IOLV265D_Decode : the value of num_entry_point_offsets is error,it is bigger than "
                "pstCurSPS->pic_height_in_ctbs-1\n");
        }
        sh.num_entry_point_offsets = static_cast<int32_t>(n);
        if (n > 0) {
            // offset_len_minus1; the end-of-data value fails as well.
            const uint32_t len_minus1 = h265d_bs_read_ue(bs);
            const uint32_t len = len_minus1 + 1;
            if (len_minus1 > 31) {
                SH_FAIL(
                    "IOLV265D_Decode : the value of offset_len is %d, it should be in the range of "
                    "1~32!\n",
                    static_cast<int>(len));
            }
            // Substreams follow each other in the slice data; the offsets of wavefront rows let
            // the multithreaded decoder start rows in parallel.
            const bool keep = pps->entropy_coding_sync_enabled_flag;
            for (uint32_t i = 0; i < n; i++) {
                // Offsets are coded minus one, so a coded 99 means a substream of 100 bytes.
                // Without wavefronts they are read just to move past them.
                const uint32_t offset = h265d_bs_read_bits(bs, static_cast<int>(len)) + 1;
                if (keep)
                    obj->pstMaps->piEntryPoints[i] = static_cast<int32_t>(offset);
            }
        }
    }
    // The length is in bytes, and the content is stepped over unread. The bound keeps the bit
    // count small and refuses the end-of-data value.
    if (pps->slice_segment_header_extension_present_flag) {
        const uint32_t len = h265d_bs_read_ue(bs);
        if (len > 256) {
            SH_FAIL(
                "IOLV265D_Decode : the value of slice_segment_header_extension_length is %d, it "
                "should be in the range of 0~256!\n",
                static_cast<int>(len));
        }
        h265d_bs_skip_bits(bs, static_cast<int>(len * 8));
    }
    return 0;
}

}  // namespace

// Parses the header of the NAL unit described by obj->stNal and leaves the decoder ready for its
// slice data: sets active, picture started and reference lists built. Returns 0 or an error code.
// A result of 0 also covers a picture that is to be skipped, which iSkipPicture tells apart.
int32_t h265d_parse_slice_header(IOLV265D_DecObj* obj, H265D_Bitstream* bs) {
    const int type = obj->stNal.iNalUnitType;
    const int tid = obj->stNal.iNalTemporalID;
    H265D_SliceHeader& sh = obj->stSlice;
    const int32_t first = static_cast<int32_t>(h265d_bs_read_bit(bs));
    const int layer = obj->stNal.iNuhLayerId;
    if (first) {
        // Both flags drop before anything can fail. If this header turns out bad, later segments
        // of the same picture are refused instead of being attached to the picture before it.
        obj->iFirstSliceValid = 0;
        obj->iIndepSliceValid = 0;
        obj->iFirstSliceTid = tid;
        obj->iFirstSliceLayer = layer;
    } else if (!obj->iFirstSliceValid) {
        // Later slices take the POC and the picture of the first one.
        SH_FAIL(
            "IOLV265D_Decode : the first slice segment in pic is not valid, can't get the poc!\n");
    } else if (tid != obj->iFirstSliceTid) {
        SH_FAIL(
            "IOLV265D_Decode : the value of nuh_temporal_id is %d, it is not equal to "
            "firstSliceSegment nuh_temporal_id!\n",
            tid);
    } else if (layer != obj->iFirstSliceLayer) {
        // A slice of the other layer whose own first slice was lost.
        SH_FAIL(
            "IOLV265D_Decode : the value of nuh_layer_id is %d, it is not equal to "
            "firstSliceSegment nuh_layer_id!\n",
            layer);
    }
    // This flag comes before the PPS ID in the bitstream, so it is read on the NAL type alone,
    // before any parameter set is known.
    const int32_t no_output = is_irap(type) ? static_cast<int32_t>(h265d_bs_read_bit(bs)) : 0;
    const uint32_t pps_id = h265d_bs_read_ue(bs);
    H265D_PPS* named = nullptr;
    if (int32_t rc = find_pps(obj, pps_id, &named); rc != 0)
        return rc;
    if (first) {
        if (int32_t rc = activate(obj, named); rc != 0)
            return rc;
    } else if (named != obj->pstCurPPS) {
        SH_FAIL("IOLV265D_Decode : the slices of a picture refer to different PPS!\n");
    }
    const H265D_PPS* pps = obj->pstCurPPS;
    const H265D_SPS* sps = obj->pstCurSPS;
    int32_t dependent = 0;
    uint32_t address = 0;
    // The first segment codes neither field: it is independent and starts at CTB 0.
    if (!first) {
        if (pps->dependent_slice_segments_enabled_flag) {
            dependent = static_cast<int32_t>(h265d_bs_read_bit(bs));
        }
        const uint32_t ctbs = static_cast<uint32_t>(sps->PicWidthInCtbsY * sps->PicHeightInCtbsY);
        // The address width follows the picture size. A 1920x1080 picture with 64x64 CTBs has 30 x
        // 17 = 510 of them and uses 9 bits, so the codes 510 and 511 have to be refused.
        address = h265d_bs_read_bits(bs, h265d_ceil_log2(ctbs));
        if (address >= ctbs) {
            SH_FAIL(
                "IOLV265D_Decode : the value of slice_segment_address is %d, it should be less "
                "than PicSizeInCtbsY,whose value is %d !\n",
                static_cast<int>(address), static_cast<int>(ctbs));
        }
        if (dependent && !obj->iIndepSliceValid) {
            SH_FAIL("IOLV265D_Decode : the independent slice segment header is invalid !\n");
        }
    }
    // stSlice is touched only once these checks have passed, because for a dependent segment it
    // still holds the independent header whose values it inherits.
    sh.first_slice_segment_in_pic_flag = first;
    sh.no_output_of_prior_pics_flag = no_output;
    sh.slice_pic_parameter_set_id = static_cast<int32_t>(pps_id);
    sh.dependent_slice_segment_flag = dependent;
    sh.slice_segment_address = static_cast<int32_t>(address);
    if (!dependent) {
        // Stays 0 until the whole header and its reference lists have succeeded, so dependent
        // segments cannot inherit from a half-parsed header.
        obj->iIndepSliceValid = 0;
        // The base layer's IRAP pictures decide how a sequence starts.
        if (first && is_irap(type) && layer == 0) {
            // IDR and BLA pictures, types 16 to 20, always start afresh; a CRA, type 21, does so
            // only when it opens a new sequence. This must be settled before parse_independent,
            // where the POC derivation depends on it.
            obj->NoRaslOutputFlag = (obj->iNewSequence || type <= 20) ? 1 : 0;
            obj->iNewSequence = 0;
        }
        if (first && !is_idr(type) && obj->iHavePrevPic) {
            // prevTid0Pic: the previous picture unless it is a sub-layer non-reference,
            // RADL or RASL picture or has TemporalId above 0.
            const int prev = obj->iPrevNalType;
            const bool excluded =
                obj->iPrevPicTid > 0 || (prev >= 6 && prev <= 9) || (prev <= 14 && prev % 2 == 0);
            // The current picture is still the previous one here, as the new one starts further
            // down. When it is excluded, the older value stays: a type 1 picture at TemporalId 0
            // becomes the reference point, while a type 0 one does not.
            if (!excluded && obj->pstCurPic != nullptr)
                obj->iPrevTid0Poc = obj->pstCurPic->iPoc;
        } else if (first && is_idr(type)) {
            obj->iPrevTid0Poc = 0;
        }
        if (int32_t rc = parse_independent(obj, bs, type, tid); rc != 0)
            return rc;
        // The POC of an IDR picture is known only after parsing and can be non-zero in a second
        // layer, so the 0 set above is replaced by the actual value.
        if (first && is_idr(type))
            obj->iPrevTid0Poc = obj->iCurPoc;
    }
    // parse_independent clears the header, so the dependent flag and the address are stored again
    // for both kinds of segment.
    sh.dependent_slice_segment_flag = dependent;
    sh.slice_segment_address = static_cast<int32_t>(address);
    // A dependent segment keeps the address of the slice it belongs to. With an independent
    // segment at CTB 40 and a dependent one at 55, slice_segment_address becomes 55 while
    // SliceAddrRs stays 40.
    if (!dependent)
        sh.SliceAddrRs = static_cast<int32_t>(address);
    if (parse_entry_points(obj, bs) != 0)
        return kErr;
    // Single reads do not report that the data ended, so one test covers the whole header. It
    // comes before the picture is started, so a truncated first header does not start one.
    if (h265d_bs_overread(bs)) {
        SH_FAIL(
            "IOLV265D_Decode : the slice segment header ends before its last syntax element!\n");
    }
    if (first) {
        // A random-access skipped leading picture of a stream that starts at a CRA is not
        // decoded; its later slices are parsed and skipped the same way.
        obj->iSkipPicture = (type == 8 || type == 9) && obj->NoRaslOutputFlag;
        obj->iFirstSliceValid = 1;
        // No picture is started and no reference lists are built for a skipped picture.
        if (obj->iSkipPicture) {
            return 0;
        }
        // Starting the picture needs the POC and reference sets from the parsed header, and the
        // reference lists below need the picture to have been started.
        const int32_t rc = obj->iLayerExtFlag ? h265d_start_picture_layered(obj, type, tid)
                                              : h265d_start_picture(obj, type, tid);
        if (rc != 0) {
            return rc;
        }
    }
    // iFirstSliceValid is set before the picture is started, so it does not prove that a picture
    // exists; this test covers later segments when there is none.
    if (!first && obj->pstCurPic == nullptr) {
        SH_FAIL(
            "IOLV265D_Decode : it's not first slice segment and failed to allocate DPB before!\n");
    }
    if (obj->iSkipPicture) {
        return 0;
    }
    // The lists are built again for every segment that gets this far, dependent ones included,
    // from the list fields held in stSlice.
    if ((obj->iLayerExtFlag ? h265d_build_ref_lists_layered(obj, &obj->stInterLayerRps)
                            : h265d_build_ref_lists(obj)) != 0) {
        return kErr;
    }
    // From here on a dependent segment may inherit this header.
    obj->iIndepSliceValid = 1;
    return 0;
}

}  // namespace h265d
