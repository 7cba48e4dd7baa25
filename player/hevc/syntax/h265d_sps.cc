/*
 * Turns the bits of an H.265 sequence parameter set into an H265D_SPS record that is marked valid
 * once the whole set has been read and checked. h265d_parse_sps drives the work: it finds the VPS
 * the set refers to, takes a record for the coded id, and runs static helpers that each read one
 * group of syntax elements and store them in that record. All helpers advance the same bitstream,
 * so their order is the coding order, and later ones use fields stored by earlier ones, such as
 * bit depths, block sizes and sub-layer limits. Scaling lists and short-term reference sets have
 * their own entry points, which take the target structure from the caller. A failed check logs a
 * message and ends the parse with an error.
 */
#include "player/hevc/syntax/h265d_sps.h"

#include <algorithm>
#include <cstring>

#include "player/hevc/syntax/h265d_ptl.h"
#include "player/hevc/syntax/h265d_scan.h"
#include "player/hevc/syntax/h265d_vui.h"

namespace h265d {

namespace {
// The single error code h265d_parse_sps gives for bad syntax; the helpers' -1 is turned into it
// there.
constexpr int32_t kErr = static_cast<int32_t>(IOLV265D_ERR_SPS);
}

// For h265d_parse_sps itself: logs and returns kErr from the enclosing function. It needs a
// variable named obj in scope, and the do/while makes it one statement, so it can stand in an
// unbraced if.
#define SPS_FAIL(...)                   \
    do {                                \
        h265d_log(obj, 0, __VA_ARGS__); \
        return kErr;                    \
    } while (0)
// The helpers' counterpart of SPS_FAIL. It returns -1, not a decoder error code, so a caller of
// h265d_parse_scaling_list or h265d_parse_st_rps has to map the result to its own code.
#define SUB_FAIL(...)                   \
    do {                                \
        h265d_log(obj, 0, __VA_ARGS__); \
        return -1;                      \
    } while (0)

// Fills one list with the H.265 default. A 4x4 list has 16 entries, all 16, and no separate DC
// value; the larger sizes store 64 coefficients plus a DC of 16.
static void set_default_list(H265D_ScalingList* sl, int size_id, int matrix_id) {
    if (size_id == 0) {
        std::memset(sl->aucList[0][matrix_id], 16, 16);
        return;
    }
    // Matrices 0 to 2 are intra and 3 to 5 inter, except at 32x32 (size_id 3), where there are
    // just two: 0 is intra and 1 is inter.
    const bool intra = size_id == 3 ? matrix_id == 0 : matrix_id < 3;
    std::memcpy(sl->aucList[size_id][matrix_id],
                intra ? kDefaultScalingIntra : kDefaultScalingInter, 64);
    sl->aucDc[size_id][matrix_id] = 16;
}

// Clears the whole structure first, so the coded prediction flags and the entries no default list
// covers, such as those after the 16th of a 4x4 list, read as zero.
void h265d_set_default_scaling_lists(H265D_ScalingList* sl) {
    std::memset(sl, 0, sizeof(*sl));
    for (int size_id = 0; size_id < 4; size_id++) {
        for (int m = 0; m < (size_id == 3 ? 2 : 6); m++) {
            set_default_list(sl, size_id, m);
        }
    }
}

// The lists for a stream with scaling lists switched off. A weight of 16 is the neutral factor in
// H.265 scaling, so all coefficients are treated alike.
void h265d_set_flat_scaling_lists(H265D_ScalingList* sl) {
    std::memset(sl, 0, sizeof(*sl));
    std::memset(sl->aucList, 16, sizeof(sl->aucList));
    std::memset(sl->aucDc, 16, sizeof(sl->aucDc));
}

// Reads the lists in coding order into sl. Each list is either copied, from the default or from an
// earlier list of the same size, or coded as a chain of differences. On failure sl is left partly
// overwritten, so the caller must not use it.
int32_t h265d_parse_scaling_list(const IOLV265D_DecObj* obj, H265D_Bitstream* bs,
                                 H265D_ScalingList* sl) {
    for (int size_id = 0; size_id < 4; size_id++) {
        for (int m = 0; m < (size_id == 3 ? 2 : 6); m++) {
            sl->scaling_list_pred_mode_flag[size_id][m] = h265d_bs_read_bit(bs);
            if (!sl->scaling_list_pred_mode_flag[size_id][m]) {
                uint32_t delta = h265d_bs_read_ue(bs);
                // The bound keeps the reference index below from going negative; the unsigned
                // compare covers large codes too.
                if (delta > static_cast<uint32_t>(m)) {
                    SUB_FAIL(
                        "IOLV265D_Decode : the value of scaling_list_pred_matrix_id_delta should "
                        "be "
                        "in the range of 0~iMatrixId !\n");
                }
                sl->scaling_list_pred_matrix_id_delta[size_id][m] = static_cast<uint8_t>(delta);
                // A delta of 0 would mean the list refers to itself; the standard uses it to
                // select the default list.
                if (delta == 0) {
                    set_default_list(sl, size_id, m);
                } else {
                    // The reference has a lower index, so this loop has already completed it. For
                    // m = 4 and delta = 1, list 3 is copied along with its DC value.
                    const int ref = m - static_cast<int>(delta);
                    std::memcpy(sl->aucList[size_id][m], sl->aucList[size_id][ref], 64);
                    sl->aucDc[size_id][m] = sl->aucDc[size_id][ref];
                }
                continue;
            }
            // Start value of the difference chain when no DC coefficient is coded. With a first
            // delta of 8, the first entry becomes 16.
            int next = 8;
            // 16 coefficients for 4x4 and 64 for 8x8. The larger sizes would give 256 and 1024 but
            // are capped, since they too code an 8x8 grid.
            const int count = std::min(64, 1 << (4 + 2 * size_id));
            if (size_id > 1) {
                int32_t dc = h265d_bs_read_se(bs);
                // The coded value is the DC coefficient less 8, so -7 to 247 here corresponds to
                // the 1 to 255 named in the message.
                if (dc < -7 || dc > 247) {
                    SUB_FAIL(
                        "IOLV265D_Decode : the value of scaling_list_dc_coef should be in the "
                        "range of 1~255 !\n");
                }
                // The DC value also replaces 8 as the start of the difference chain, so the first
                // coefficient is coded relative to it.
                next = dc + 8;
                sl->aucDc[size_id][m] = static_cast<uint8_t>(next);
            }
            for (int i = 0; i < count; i++) {
                int32_t delta = h265d_bs_read_se(bs);
                if (delta < -128 || delta > 127) {
                    SUB_FAIL(
                        "IOLV265D_Decode : the value of scaling_list_delta_coef should be in the "
                        "range of -128~127 !\n");
                }
                // Entries wrap modulo 256. Adding 256 first keeps the sum positive, as next is at
                // least 1 and delta at least -128. For example, 250 with a delta of 10 gives 516 %
                // 256 = 4.
                next = (next + delta + 256) % 256;
                // A zero weight is illegal, and refusing it also keeps next within 1 to 255 for
                // the following step.
                if (next == 0) {
                    SUB_FAIL(
                        "IOLV265D_Decode : the value of ScalingList should be bigger than 0 !\n");
                }
                sl->aucList[size_id][m][i] = static_cast<uint8_t>(next);
            }
        }
    }
    return 0;
}

// Derives the lists of a set predicted from ref (ITU-T H.265 7.4.8).
static int32_t derive_predicted_rps(const IOLV265D_DecObj* obj, H265D_StRps* rps,
                                    const H265D_StRps* ref, const uint8_t* used,
                                    const uint8_t* use_delta, int max_pics) {
    // The signed POC distance by which the reference set is shifted: a sign of 1 and
    // abs_delta_rps_minus1 of 1 give -2.
    const int delta_rps = (1 - 2 * rps->delta_rps_sign) * (rps->abs_delta_rps_minus1 + 1);
    const int n_neg = ref->NumNegativePics;
    // Flags are indexed by the reference set's entries: negative ones first, then positive ones
    // from n_neg, and at n_all the reference set's own picture, whose distance is delta_rps
    // itself.
    const int n_all = ref->NumDeltaPocs;
    int i = 0;
    // Counts on past the end of the array without writing there, so the size check at the end sees
    // the true number of entries.
    auto add0 = [&](int dpoc, int flag_idx) {
        if (i < kMaxDpbSize) {
            rps->DeltaPocS0[i] = dpoc;
            rps->UsedByCurrPicS0[i] = used[flag_idx];
        }
        i++;
    };
    // The three steps visit candidates from nearest to farthest, which keeps DeltaPocS0 descending
    // without a sort. With S0 {-1, -3}, S1 {1}, delta_rps -2 and all flags set, this loop adds -1,
    // the next step -2, and the last loop -3 and -5.
    for (int j = ref->NumPositivePics - 1; j >= 0; j--) {
        int dpoc = ref->DeltaPocS1[j] + delta_rps;
        // The test is strict because a distance of 0 would be the current picture. Entries whose
        // use_delta flag is 0 are dropped from the new set.
        if (dpoc < 0 && use_delta[n_neg + j])
            add0(dpoc, n_neg + j);
    }
    if (delta_rps < 0 && use_delta[n_all])
        add0(delta_rps, n_all);
    for (int j = 0; j < n_neg; j++) {
        int dpoc = ref->DeltaPocS0[j] + delta_rps;
        if (dpoc < 0 && use_delta[j])
            add0(dpoc, j);
    }
    // The counter is reused for the positive list, so the negative count has to be saved before
    // the reset.
    const int num_neg = i;
    i = 0;
    auto add1 = [&](int dpoc, int flag_idx) {
        if (i < kMaxDpbSize) {
            rps->DeltaPocS1[i] = dpoc;
            rps->UsedByCurrPicS1[i] = used[flag_idx];
        }
        i++;
    };
    // The mirror image for positive distances, again nearest first. With S0 {-1, -3}, S1 {1} and
    // delta_rps 2, it yields 1 from S0, then 2, then 3 from S1.
    for (int j = n_neg - 1; j >= 0; j--) {
        int dpoc = ref->DeltaPocS0[j] + delta_rps;
        if (dpoc > 0 && use_delta[j])
            add1(dpoc, j);
    }
    if (delta_rps > 0 && use_delta[n_all])
        add1(delta_rps, n_all);
    for (int j = 0; j < ref->NumPositivePics; j++) {
        int dpoc = ref->DeltaPocS1[j] + delta_rps;
        if (dpoc > 0 && use_delta[n_neg + j])
            add1(dpoc, n_neg + j);
    }
    // Checked after the lists are built, since the shift decides how many entries survive. The
    // counts are stored only for a set that fits, so they cover entries that were really written.
    if (num_neg + i > max_pics) {
        SUB_FAIL("IOLV265D_Decode : the value of num_positive_pics is out of the range!\n");
    }
    rps->NumNegativePics = num_neg;
    rps->NumPositivePics = i;
    return 0;
}

// Reads a set coded without prediction: both counts, then the distances of the earlier pictures,
// then those of the later ones. With max_pics 0, only an empty set passes.
static int32_t parse_explicit_rps(const IOLV265D_DecObj* obj, H265D_StRps* rps, H265D_Bitstream* bs,
                                  int max_pics) {
    uint32_t neg = h265d_bs_read_ue(bs);
    if (neg > static_cast<uint32_t>(max_pics)) {
        SUB_FAIL(
            "IOLV265D_Decode : the value of num_negative_pics is %d,it should be less than "
            "sps_max_dec_pic_buffering !\n",
            static_cast<int>(neg));
    }
    uint32_t pos = h265d_bs_read_ue(bs);
    // The two lists share one budget. neg has already been held to max_pics, so the subtraction
    // cannot wrap.
    if (pos > static_cast<uint32_t>(max_pics) - neg) {
        SUB_FAIL("IOLV265D_Decode : the value of num_positive_pics is out of the range!\n");
    }
    rps->num_negative_pics = rps->NumNegativePics = static_cast<int32_t>(neg);
    rps->num_positive_pics = rps->NumPositivePics = static_cast<int32_t>(pos);
    int poc = 0;
    for (uint32_t i = 0; i < neg; i++) {
        uint32_t d = h265d_bs_read_ue(bs);
        if (d > 32767) {
            SUB_FAIL(
                "IOLV265D_Decode : the value of delta_poc_s0_minus1 is %d,it should be less than "
                "32768 !\n",
                static_cast<int>(d));
        }
        // Each step is coded as the distance to the previous entry less 1, so the list strictly
        // descends and cannot contain 0. Codes 0 and 1 give -1 and then -3.
        poc -= static_cast<int>(d) + 1;
        rps->DeltaPocS0[i] = poc;
        rps->UsedByCurrPicS0[i] = h265d_bs_read_bit(bs);
    }
    // Positive distances start again from the current picture, not from the last negative entry.
    poc = 0;
    for (uint32_t i = 0; i < pos; i++) {
        uint32_t d = h265d_bs_read_ue(bs);
        if (d > 32767) {
            SUB_FAIL(
                "IOLV265D_Decode : the value of delta_poc_s1_minus1 is %d,it should be less than "
                "32768 !\n",
                static_cast<int>(d));
        }
        poc += static_cast<int>(d) + 1;
        rps->DeltaPocS1[i] = poc;
        rps->UsedByCurrPicS1[i] = h265d_bs_read_bit(bs);
    }
    return 0;
}

// Parses set idx into sps->st_rps[idx]. An idx equal to num_short_term_ref_pic_sets is the extra
// set, which H.265 codes in a slice header. The sub-layer limits in sps->order must be filled
// beforehand. Clearing the entry drops iValid until the end, so a set that failed halfway is
// refused as a reference.
int32_t h265d_parse_st_rps(const IOLV265D_DecObj* obj, H265D_SPS* sps, H265D_Bitstream* bs,
                           int idx) {
    H265D_StRps* rps = &sps->st_rps[idx];
    std::memset(rps, 0, sizeof(*rps));
    // A set holds at most sps_max_dec_pic_buffering_minus1 pictures.
    const int max_pics = sps->order[sps->sps_max_sub_layers_minus1].max_dec_pic_buffering - 1;
    // Set 0 has no predecessor to predict from, so its flag is not coded and stays 0 from the
    // memset.
    if (idx > 0) {
        rps->inter_ref_pic_set_prediction_flag = h265d_bs_read_bit(bs);
    }
    if (!rps->inter_ref_pic_set_prediction_flag) {
        if (parse_explicit_rps(obj, rps, bs, max_pics) != 0) {
            return -1;
        }
    } else {
        // Only the extra set may choose its reference. For the others delta_idx_minus1 stays 0,
        // which makes the reference the set just before.
        if (idx == sps->num_short_term_ref_pic_sets) {
            uint32_t d = h265d_bs_read_ue(bs);
            // Keeps ref_idx at 0 or above: with idx 4, a code of 3 selects set 0, and 4 would give
            // -1.
            if (d > static_cast<uint32_t>(idx - 1)) {
                SUB_FAIL(
                    "IOLV265D_Decode : the value of delta_idx_minus1 is %d,it should be less than "
                    "%d !\n",
                    static_cast<int>(d), idx);
            }
            rps->delta_idx_minus1 = static_cast<int32_t>(d);
        }
        rps->delta_rps_sign = h265d_bs_read_bit(bs);
        uint32_t abs = h265d_bs_read_ue(bs);
        if (abs > 32767) {
            SUB_FAIL(
                "IOLV265D_Decode : the value of abs_delta_rps_minus1 is %d,it should be in the "
                "range of 0~32767 !\n",
                static_cast<int>(abs));
        }
        rps->abs_delta_rps_minus1 = static_cast<int32_t>(abs);
        const int ref_idx = idx - rps->delta_idx_minus1 - 1;
        const H265D_StRps* ref = &sps->st_rps[ref_idx];
        // The reference's counts control how many flags are read next, so an unfinished set must
        // not be used.
        if (!ref->iValid) {
            SUB_FAIL("IOLV265D_Decode :  the %d-th candidate short-term RPS is not valid!\n",
                     ref_idx);
        }
        uint8_t used[kMaxDpbSize + 1] = {};
        uint8_t use_delta[kMaxDpbSize + 1] = {};
        // One round for each reference entry plus one for the reference picture itself, hence the
        // inclusive bound and the extra array element.
        for (int j = 0; j <= ref->NumDeltaPocs; j++) {
            used[j] = h265d_bs_read_bit(bs);
            // The second flag is coded only when the first is 0; a used picture is always kept. A
            // 0 followed by a 1 keeps the picture in the set without letting the current picture
            // refer to it.
            use_delta[j] = used[j] ? 1 : h265d_bs_read_bit(bs);
        }
        if (derive_predicted_rps(obj, rps, ref, used, use_delta, max_pics) != 0) {
            return -1;
        }
    }
    rps->NumDeltaPocs = rps->NumNegativePics + rps->NumPositivePics;
    // Set last, once both lists and the total agree.
    rps->iValid = 1;
    return 0;
}

// Checks a conformance window, in chroma units, against the picture size.
static int32_t check_conf_window(const IOLV265D_DecObj* obj, const H265D_SPS* s) {
    // One window unit is two luma samples in 4:2:0, so the limits are half the picture size. For a
    // height of 1088, a bottom offset of 4 removes 8 lines and leaves 1080.
    const uint32_t half_w = static_cast<uint32_t>(s->pic_width_in_luma_samples / 2);
    const uint32_t half_h = static_cast<uint32_t>(s->pic_height_in_luma_samples / 2);
    // Offsets were stored as signed values; going back to unsigned turns a negative one into a
    // huge one that the next test refuses.
    const uint32_t l = s->conf_win_left_offset, r = s->conf_win_right_offset;
    const uint32_t t = s->conf_win_top_offset, b = s->conf_win_bottom_offset;
    // Each offset is tested alone first, so that the sums below cannot wrap around. A picture size
    // of 0 fails here as well.
    if (l >= half_w || r >= half_w || t >= half_h || b >= half_h) {
        SUB_FAIL(
            "IOLV265D_Decode : The value of conf_win_left_offset or conf_win_right_offset is "
            "error!\n");
    }
    // At equality the window would be empty, so the sum must stay below the full width.
    if (l + r >= half_w) {
        SUB_FAIL(
            "IOLV265D_Decode : The value of conf_win_left_offset and conf_win_right_offset is "
            "error!\n");
    }
    if (t + b >= half_h) {
        SUB_FAIL(
            "IOLV265D_Decode : The value of conf_win_top_offset and conf_win_bottom_offset is "
            "error!\n");
    }
    return 0;
}

// The chroma format, conformance window and bit depths the decoder takes.
static int32_t check_format(const IOLV265D_DecObj* obj, const H265D_SPS* s) {
    // Only 4:2:0 passes. This is also why separate_colour_plane_flag, which is coded only for
    // format 3, is not read in parse_format: such a stream ends up here and is refused.
    if (s->chroma_format_idc != 1) {
        SUB_FAIL("IOLV265D_Decode : The value of chroma_format_idc is %d, should be equal to 1!\n",
                 s->chroma_format_idc);
    }
    if (s->conformance_window_flag && check_conf_window(obj, s) != 0) {
        return -1;
    }
    // Luma and chroma depths may differ, but 9 bits is refused for either one.
    if (s->BitDepthY != 8 && s->BitDepthY != 10) {
        SUB_FAIL(
            "IOLV265D_Decode : The value of bit_depth_luma is %d, should be equal to 8 or 10!\n",
            s->BitDepthY);
    }
    if (s->BitDepthC != 8 && s->BitDepthC != 10) {
        SUB_FAIL(
            "IOLV265D_Decode : The value of bit_depth_chroma is %d, should be equal to 8 or 10!\n",
            s->BitDepthC);
    }
    // iBitDepth is the depth the decoder object was set up for, so a 10-bit stream cannot run in
    // an 8-bit instance.
    if (s->BitDepthY > obj->iBitDepth || s->BitDepthC > obj->iBitDepth) {
        SUB_FAIL(
            "IOLV265D_Decode : The value of bit_depth is 10, but the use input bitdepth is 8!\n");
    }
    return 0;
}

// Reads the format coded in the SPS itself. The checks run after all fields are read, because the
// bit depths follow the window in the stream.
static int32_t parse_format(IOLV265D_DecObj* obj, H265D_Bitstream* bs, H265D_SPS* s) {
    s->chroma_format_idc = static_cast<int32_t>(h265d_bs_read_ue(bs));
    uint32_t w = h265d_bs_read_ue(bs);
    uint32_t h = h265d_bs_read_ue(bs);
    // The clamp keeps the size positive after the cast to a signed type and leaves room for the
    // rounding up to whole CTBs later. A size of 0 passes here and is refused in
    // parse_block_sizes.
    s->pic_width_in_luma_samples = static_cast<int32_t>(std::min<uint32_t>(w, 0x10000));
    s->pic_height_in_luma_samples = static_cast<int32_t>(std::min<uint32_t>(h, 0x10000));
    s->conformance_window_flag = h265d_bs_read_bit(bs);
    if (s->conformance_window_flag) {
        s->conf_win_left_offset = static_cast<int32_t>(h265d_bs_read_ue(bs));
        s->conf_win_right_offset = static_cast<int32_t>(h265d_bs_read_ue(bs));
        s->conf_win_top_offset = static_cast<int32_t>(h265d_bs_read_ue(bs));
        s->conf_win_bottom_offset = static_cast<int32_t>(h265d_bs_read_ue(bs));
    }
    s->BitDepthY = static_cast<int32_t>(h265d_bs_read_ue(bs) + 8);
    s->BitDepthC = static_cast<int32_t>(h265d_bs_read_ue(bs) + 8);
    return check_format(obj, s);
}

// The format of a second layer's SPS that takes it from the VPS: the representation format
// it names (update_rep_format_flag) or the one the VPS gives its layer.
static int32_t parse_layer_format(IOLV265D_DecObj* obj, H265D_Bitstream* bs, H265D_SPS* s,
                                  const H265D_VPS* vps) {
    const H265D_VpsExt& e = vps->ext;
    uint32_t idx = static_cast<uint32_t>(e.vps_rep_format_idx[obj->stNal.iNuhLayerId]);
    if (h265d_bs_read_bit(bs)) {
        idx = h265d_bs_read_bits(bs, 8);  // sps_rep_format_idx
    }
    // idx may come from the stream or from the VPS table, so the test is placed after both and
    // covers each.
    if (idx > static_cast<uint32_t>(e.vps_num_rep_formats_minus1)) {
        SUB_FAIL(
            "IOLV265D_Decode : The value of repFormatIdx is %d, now it should be larger than 1!\n",
            static_cast<int>(idx));
    }
    const H265D_RepFormat& f = e.rep_format[idx];
    s->chroma_format_idc = f.chroma_format_vps_idc;
    s->pic_width_in_luma_samples = f.pic_width_vps_in_luma_samples;
    s->pic_height_in_luma_samples = f.pic_height_vps_in_luma_samples;
    s->conformance_window_flag = f.conformance_window_vps_flag;
    s->conf_win_left_offset = static_cast<int32_t>(f.conf_win_vps_offset[0]);
    s->conf_win_right_offset = static_cast<int32_t>(f.conf_win_vps_offset[1]);
    s->conf_win_top_offset = static_cast<int32_t>(f.conf_win_vps_offset[2]);
    s->conf_win_bottom_offset = static_cast<int32_t>(f.conf_win_vps_offset[3]);
    s->BitDepthY = f.bit_depth_vps_luma;
    s->BitDepthC = f.bit_depth_vps_chroma;
    // A format taken from the VPS passes the same checks as one coded in the SPS.
    return check_format(obj, s);
}

// Stores the number of POC low bits, 4 to 16. parse_ref_sets later reads the long-term POC values
// with this width.
static int32_t parse_poc_lsb_bits(IOLV265D_DecObj* obj, H265D_Bitstream* bs, H265D_SPS* s) {
    uint32_t poc_bits = h265d_bs_read_ue(bs) + 4;
    // The lower test catches the wrap of the unsigned addition: a code of 0xFFFFFFFF plus 4
    // becomes 3.
    if (poc_bits < 4 || poc_bits > 16) {
        SUB_FAIL(
            "IOLV265D_Decode : The value of log2_max_pic_order_cnt_lsb is %d, should be less than "
            "17!\n",
            static_cast<int>(poc_bits));
    }
    s->log2_max_pic_order_cnt_lsb = static_cast<int32_t>(poc_bits);
    return 0;
}

// A second layer's SPS that takes its format from the VPS takes its sub-layer values from
// the SPS in slot 0, the base layer's.
static int32_t take_base_ordering(IOLV265D_DecObj* obj, H265D_SPS* s) {
    // The base SPS must already have been parsed, because its values are copied now and not looked
    // up later.
    const H265D_SPS* base = obj->apstSPS[0];
    if (base == nullptr || !base->iValid) {
        SUB_FAIL(
            "IOLV265D_Decode : The ID of SPS that current SPS takes its sub-layer values from is "
            "0, which is not exist!\n");
    }
    s->sps_sub_layer_ordering_info_present_flag = base->sps_sub_layer_ordering_info_present_flag;
    std::memcpy(s->order, base->order, sizeof(s->order));
    return 0;
}

// Reads the picture buffer, reorder and latency limits per sub-layer and holds them to the VPS
// limits and to those of the sub-layer below. h265d_parse_st_rps later takes the size limit of its
// sets from here.
static int32_t parse_ordering(IOLV265D_DecObj* obj, H265D_Bitstream* bs, H265D_SPS* s,
                              const H265D_VPS* vps) {
    s->sps_sub_layer_ordering_info_present_flag = h265d_bs_read_bit(bs);
    const int top = s->sps_max_sub_layers_minus1;
    // With the flag clear, only the highest sub-layer is coded, and the loop runs once.
    for (int i = s->sps_sub_layer_ordering_info_present_flag ? 0 : top; i <= top; i++) {
        H265D_SubLayerOrdering& o = s->order[i];
        // The coded value is the size less 1. The largest code wraps to 0, which the next test
        // refuses, so a stored size is at least 1.
        uint32_t buf = h265d_bs_read_ue(bs) + 1;
        // Refused above the 16 pictures the store holds; the message keeps its own bound, 18.
        if (buf == 0 || buf > kMaxDpbSize) {
            SUB_FAIL(
                "IOLV265D_Decode : The value of "
                "pstSPS->temporal_layer[%d].sps_max_dec_pic_buffering "
                "is %d, should be less than %d!\n",
                i, static_cast<int>(buf), kDpbBoundNamed);
        }
        o.max_dec_pic_buffering = static_cast<int32_t>(buf);
        if (o.max_dec_pic_buffering > vps->order[i].max_dec_pic_buffering) {
            SUB_FAIL(
                "IOLV265D_Decode : The value of "
                "pstSPS->temporal_layer[%d].sps_max_dec_pic_buffering "
                "is %d, should not be bigger than vps_max_dec_pic_buffering!\n",
                i, o.max_dec_pic_buffering);
        }
        // A higher sub-layer may not need fewer buffers than the one below. When only the top one
        // is coded, the entry below is still zero from the memset, so the test passes.
        if (i > 0 && o.max_dec_pic_buffering < s->order[i - 1].max_dec_pic_buffering) {
            SUB_FAIL(
                "IOLV265D_Decode : The value of "
                "pstSPS->temporal_layer[%d].sps_max_dec_pic_buffering "
                "should not be less than The value of "
                "pstSPS->temporal_layer[%d].sps_max_dec_pic_buffering!\n",
                i, i - 1);
        }
        uint32_t reorder = h265d_bs_read_ue(bs);
        // Pictures waiting for output share the buffer with the current one, so a size of 5 allows
        // at most 4 reordered pictures.
        if (reorder > static_cast<uint32_t>(o.max_dec_pic_buffering - 1)) {
            SUB_FAIL(
                "IOLV265D_Decode : The value of "
                "pstSPS->temporal_layer[%d].sps_max_num_reorder_pics "
                "is %d, should be less than 17!\n",
                i, static_cast<int>(reorder));
        }
        o.max_num_reorder_pics = static_cast<int32_t>(reorder);
        if (o.max_num_reorder_pics > vps->order[i].max_num_reorder_pics) {
            SUB_FAIL(
                "IOLV265D_Decode : The value of "
                "pstSPS->temporal_layer[%d].sps_max_num_reorder_pics "
                "is %d, should not be bigger than vps_max_num_reorder_pics!\n",
                i, o.max_num_reorder_pics);
        }
        if (i > 0 && o.max_num_reorder_pics < s->order[i - 1].max_num_reorder_pics) {
            SUB_FAIL(
                "IOLV265D_Decode : The value of "
                "pstSPS->temporal_layer[%d].sps_max_num_reorder_pics "
                "is %d should not be less than The value of "
                "pstSPS->temporal_layer[%d].sps_max_num_reorder_pics!\n",
                i, o.max_num_reorder_pics, i - 1);
        }
        uint32_t latency = h265d_bs_read_ue(bs);
        if (h265d_bs_overread(bs) || latency == 0xFFFFFFFFu) {
            SUB_FAIL(
                "IOLV265D_Decode : The value of sps_max_latency_increase_plus1 is %lld, out of the "
                "range of 0~2^32-2!\n",
                static_cast<long long>(latency));
        }
        const uint32_t vps_latency = vps->order[i].max_latency_increase_plus1;
        // A coded 0 means no latency limit. If the VPS sets a limit, the SPS must set one too, and
        // it may not be looser.
        if (vps_latency != 0 && (latency == 0 || latency > vps_latency)) {
            SUB_FAIL(
                "IOLV265D_Decode : The value of sps_max_latency_increase_plus1 is %lld, it should "
                "not be equal to 0!\n",
                static_cast<long long>(latency));
        }
        o.max_latency_increase_plus1 = latency;
    }
    // The lower sub-layers take the values of the highest one, so order can be read at any index
    // up to top.
    if (!s->sps_sub_layer_ordering_info_present_flag) {
        for (int i = 0; i < top; i++) {
            s->order[i] = s->order[top];
        }
    }
    return 0;
}

// Derives the coding and transform block geometry. It needs the picture size and bit depths
// already in the record.
static int32_t parse_block_sizes(IOLV265D_DecObj* obj, H265D_Bitstream* bs, H265D_SPS* s) {
    uint32_t min_cb = h265d_bs_read_ue(bs) + 3;
    // Unsigned codes close to 2^32 wrap to values below 3, so the lower bound is needed although 3
    // has just been added.
    if (min_cb < 3 || min_cb > 6) {
        SUB_FAIL(
            "IOLV265D_Decode : The value of log2_min_coding_block_size is %d, should be in the "
            "range of 3~6!\n",
            static_cast<int>(min_cb));
    }
    s->MinCbLog2SizeY = static_cast<int32_t>(min_cb);
    // The picture must consist of whole minimum coding blocks: with a size of 8, a height of 1080
    // passes, while with 16 it is refused.
    const int min_cb_size = 1 << min_cb;
    if (s->pic_width_in_luma_samples < 1 || s->pic_width_in_luma_samples % min_cb_size != 0) {
        SUB_FAIL(
            "IOLV265D_Decode : The value of pic_width_in_luma_samples is %d, should be bigger than "
            "0 and shall be an integer multiple of MinCbSizeY!\n",
            s->pic_width_in_luma_samples);
    }
    if (s->pic_height_in_luma_samples < 1 || s->pic_height_in_luma_samples % min_cb_size != 0) {
        SUB_FAIL(
            "IOLV265D_Decode : The value of pic_height_in_luma_samples is %d, should be bigger "
            "than 0 and shall be an integer multiple of MinCbSizeY!\n",
            s->pic_height_in_luma_samples);
    }
    uint32_t diff_cb = h265d_bs_read_ue(bs);
    uint32_t min_tb = h265d_bs_read_ue(bs) + 2;
    if (min_tb < 2 || min_tb > 5) {
        SUB_FAIL(
            "IOLV265D_Decode : The value of log2_min_transform_block_size is %d, it should be in "
            "the range of 2~5!\n",
            static_cast<int>(min_tb));
    }
    // The smallest transform block must be smaller than the smallest coding block, so that every
    // coding block can be split into transform blocks.
    if (min_tb >= min_cb) {
        SUB_FAIL(
            "IOLV265D_Decode : the value of log2_min_transform_block_size should less than "
            "log2_min_coding_block_size!\n");
    }
    // Main and Main 10 use CTBs of 16 to 64; everything sized per CTB relies on that.
    const uint32_t ctb = min_cb + diff_cb;
    // diff_cb is tested by itself because the sum could wrap back into the accepted range.
    if (diff_cb > 3 || ctb > 6 || ctb < 4) {
        SUB_FAIL("IOLV265D_Decode : The value of log2_ctb_size is %d, it should be less than 7!\n",
                 static_cast<int>(ctb));
    }
    s->log2_diff_max_min_luma_coding_block_size = static_cast<int32_t>(diff_cb);
    s->MinTbLog2SizeY = static_cast<int32_t>(min_tb);
    s->CtbLog2SizeY = static_cast<int32_t>(ctb);
    s->CtbSizeY = 1 << ctb;
    // Rounded up, so that a partly covered CTB counts as a whole one. With 64x64 CTBs, 1920x1080
    // gives 30 columns and 17 rows, the last row holding 56 lines.
    s->PicWidthInCtbsY = (s->pic_width_in_luma_samples + s->CtbSizeY - 1) >> ctb;
    s->PicHeightInCtbsY = (s->pic_height_in_luma_samples + s->CtbSizeY - 1) >> ctb;
    // Six QP steps for each bit above 8, so 10-bit video gives an offset of 12.
    s->QpBdOffsetY = 6 * (s->BitDepthY - 8);
    s->QpBdOffsetC = 6 * (s->BitDepthC - 8);
    uint32_t diff_tb = h265d_bs_read_ue(bs);
    // The largest transform block may exceed neither the CTB nor 32x32. With 16x16 CTBs the sum
    // must stay at 4 or below.
    if (diff_tb > 3 || min_tb + diff_tb > std::min<uint32_t>(ctb, 5)) {
        SUB_FAIL("IOLV265D_Decode : the value of iLog2MaxTrafoSize is error!\n");
    }
    s->log2_diff_max_min_luma_transform_block_size = static_cast<int32_t>(diff_tb);
    s->MaxTbLog2SizeY = static_cast<int32_t>(min_tb + diff_tb);
    uint32_t inter = h265d_bs_read_ue(bs);
    // 4 is the widest span the ranges above allow between a CTB and a transform block: 6 less 2.
    if (inter > 4) {
        SUB_FAIL(
            "IOLV265D_Decode : the value of max_transform_hierarchy_depth_inter is %d,it should be "
            "less than 5 !\n",
            static_cast<int>(inter));
    }
    uint32_t intra = h265d_bs_read_ue(bs);
    if (intra > 4) {
        SUB_FAIL(
            "IOLV265D_Decode : the value of max_transform_hierarchy_depth_intra is %d,it should be "
            "less than 5 !\n",
            static_cast<int>(intra));
    }
    s->max_transform_hierarchy_depth_inter = static_cast<int32_t>(inter);
    s->max_transform_hierarchy_depth_intra = static_cast<int32_t>(intra);
    return 0;
}

// Reads the raw-sample block settings. If PCM is off, nothing more is coded, and the fields keep
// the zeros from the memset.
static int32_t parse_pcm(IOLV265D_DecObj* obj, H265D_Bitstream* bs, H265D_SPS* s) {
    s->pcm_enabled_flag = h265d_bs_read_bit(bs);
    if (!s->pcm_enabled_flag) {
        return 0;
    }
    s->PcmBitDepthY = h265d_bs_read_bits(bs, 4) + 1;
    s->PcmBitDepthC = h265d_bs_read_bits(bs, 4) + 1;
    // PCM samples may have fewer bits than the decoded picture but not more.
    if (s->PcmBitDepthY > s->BitDepthY) {
        SUB_FAIL("IOLV265D_Decode : the value of pcm_bit_depth_luma is error !\n");
    }
    if (s->PcmBitDepthC > s->BitDepthC) {
        SUB_FAIL("IOLV265D_Decode : the value of pcm_sample_bit_depth_chroma is error !\n");
    }
    // PCM blocks are at most 32x32, or the CTB size if that is smaller. With MinCbLog2SizeY 6 no
    // size can pass, so such a stream cannot enable PCM.
    const uint32_t limit = std::min(s->CtbLog2SizeY, 5);
    uint32_t min_pcm = h265d_bs_read_ue(bs) + 3;
    if (min_pcm < static_cast<uint32_t>(s->MinCbLog2SizeY) || min_pcm > limit) {
        SUB_FAIL("IOLV265D_Decode : the value of log2_min_pcm_coding_block_size is error !\n");
    }
    // The largest PCM block, not only the difference, must fit in min(CtbLog2SizeY, 5).
    uint32_t diff = h265d_bs_read_ue(bs);
    // Testing diff first stops the sum from wrapping. With a limit of 4 and min_pcm of 3, a diff
    // of 1 passes and 2 is refused.
    if (diff > limit || min_pcm + diff > limit) {
        SUB_FAIL(
            "IOLV265D_Decode : the value of log2_diff_max_min_pcm_luma_coding_block_size is error "
            "!\n");
    }
    s->Log2MinIpcmCbSizeY = static_cast<int32_t>(min_pcm);
    s->log2_diff_max_min_pcm_luma_coding_block_size = static_cast<int32_t>(diff);
    s->pcm_loop_filter_disabled_flag = h265d_bs_read_bit(bs);
    return 0;
}

// Reads the short-term sets and the long-term candidates that slices can refer to by index. It
// needs the sub-layer limits and the POC width parsed before.
static int32_t parse_ref_sets(IOLV265D_DecObj* obj, H265D_Bitstream* bs, H265D_SPS* s) {
    uint32_t n = h265d_bs_read_ue(bs);
    if (n > kMaxStRps) {
        SUB_FAIL(
            "IOLV265D_Decode : the value of num_short_term_ref_pic_sets is %d,it should be less "
            "than 65 !\n",
            static_cast<int>(n));
    }
    s->num_short_term_ref_pic_sets = static_cast<int32_t>(n);
    // Sets must be parsed in ascending order, because each may be predicted from the one before
    // it.
    for (uint32_t i = 0; i < n; i++) {
        if (h265d_parse_st_rps(obj, s, bs, static_cast<int>(i)) != 0) {
            return -1;
        }
    }
    s->long_term_ref_pics_present_flag = h265d_bs_read_bit(bs);
    if (s->long_term_ref_pics_present_flag) {
        uint32_t lt = h265d_bs_read_ue(bs);
        if (lt > kMaxLtSps) {
            SUB_FAIL(
                "IOLV265D_Decode : the value of num_long_term_ref_pics_sps is %d,it should be in "
                "the range of 0~32 !\n",
                static_cast<int>(lt));
        }
        s->num_long_term_ref_pics_sps = static_cast<int32_t>(lt);
        for (uint32_t i = 0; i < lt; i++) {
            // The width is at most 16 bits, so the value fits the 16-bit field.
            s->lt_ref_pic_poc_lsb_sps[i] =
                static_cast<uint16_t>(h265d_bs_read_bits(bs, s->log2_max_pic_order_cnt_lsb));
            s->used_by_curr_pic_lt_sps_flag[i] = h265d_bs_read_bit(bs);
        }
    }
    return 0;
}

// Reads the extension flags at the end of the SPS and accepts a range extension only if its nine
// tool flags are all 0.
static int32_t parse_extensions(IOLV265D_DecObj* obj, H265D_Bitstream* bs, H265D_SPS* s) {
    s->sps_extension_present_flag = h265d_bs_read_bit(bs);
    if (!s->sps_extension_present_flag) {
        return 0;
    }
    s->sps_range_extension_flag = h265d_bs_read_bit(bs);
    s->sps_multilayer_extension_flag = h265d_bs_read_bit(bs);
    s->sps_3d_extension_flag = h265d_bs_read_bit(bs);
    s->sps_extension_5bits = h265d_bs_read_bits(bs, 5);
    if (s->sps_range_extension_flag && h265d_bs_read_bits(bs, 9) != 0) {
        // The range-extension tools are not implemented: decoding would be silently wrong.
        SUB_FAIL("IOLV265D_Decode : range extension tools are not supported!\n");
    }
    // inter_view_mv_vert_constraint_flag only bounds the stream's vectors; the 3D and later
    // extensions after it are skipped.
    if (s->sps_multilayer_extension_flag)
        h265d_bs_read_bit(bs);
    return 0;
}

// Errors found before the record is cleared leave the SPS already stored under that id alone;
// after that point a failure leaves the record with iValid 0. The VPS must have arrived first,
// because its limits are checked here.
int32_t h265d_parse_sps(IOLV265D_DecObj* obj, H265D_Bitstream* bs) {
    uint32_t vps_id = h265d_bs_read_bits(bs, 4);
    if (vps_id >= static_cast<uint32_t>(obj->iMaxVPSNum)) {
        SPS_FAIL(
            "IOLV265D_Decode : The value of sps_video_parameter_set_id is %d, which is more than "
            "the value of iMaxVPSNumMinus1,Please enlarge the parameter of iMaxVPSNum !\n",
            static_cast<int>(vps_id));
    }
    const H265D_VPS* vps = obj->apstVPS[vps_id];
    if (vps == nullptr || !vps->iValid) {
        SPS_FAIL(
            "IOLV265D_Decode : The ID of VPS that current SPS refered is %d, which is not exist!\n",
            static_cast<int>(vps_id));
    }
    // sps_ext_or_max_sub_layers_minus1 in a second layer's SPS: 7 there is an SPS that takes
    // its format and sub-layer values from elsewhere and codes no profile.
    const int ext_or_max_sub = h265d_bs_read_bits(bs, 3);
    const bool multilayer = obj->stNal.iNuhLayerId != 0 && ext_or_max_sub == 7;
    const int max_sub = multilayer ? 0 : ext_or_max_sub;
    if (max_sub == 7) {
        SPS_FAIL(
            "IOLV265D_Decode : The value of sps_max_sub_layers_minus1 is %d, should be less than 7 "
            "!\n",
            max_sub);
    }
    const int nesting = multilayer ? 1 : h265d_bs_read_bit(bs);
    // A wrong nesting flag is only logged. The value is stored as coded and parsing goes on.
    if ((max_sub == 0 || vps->vps_temporal_id_nesting_flag) && nesting != 1) {
        h265d_log(obj, 1,
                  "IOLV265D_Decode : when sps_max_sub_layers_minus1 is equal to 0 or "
                  "vps_temporal_id_nesting_flag is equal to 1,The value of "
                  "sps_temporal_id_nesting_flag should be equal to 1, but now it is %d!\n",
                  nesting);
    }
    // Held in a local because the profile is coded ahead of the SPS id, so the target record is
    // not known yet.
    H265D_ProfileTierLevel ptl = {};
    if (!multilayer)
        h265d_parse_ptl(obj, bs, &ptl, max_sub, 1);
    uint32_t id = h265d_bs_read_ue(bs);
    if (id > 15) {
        SPS_FAIL(
            "IOLV265D_Decode : The value of sps_seq_parameter_set_id is %d, should be less than "
            "16!\n",
            static_cast<int>(id));
    }
    // The id can be legal in H.265 and still exceed the number of slots this decoder was set up
    // with.
    if (id >= static_cast<uint32_t>(obj->iMaxSPSNum)) {
        SPS_FAIL(
            "IOLV265D_Decode : The value of sps_seq_parameter_set_id is %d, which is more than "
            "the value of iMaxSPSNumMinus1,Please enlarge the parameter of iMaxSPSNum !\n",
            static_cast<int>(id));
    }
    H265D_SPS* s = h265d_pool_record(&obj->stPool, &obj->apstSPS[id]);
    if (s == nullptr) {
        return h265d_out_of_memory(obj);
    }
    // Clears iValid and gives every syntax element that is not coded the value 0, which the
    // helpers rely on.
    std::memset(s, 0, sizeof(*s));
    s->sps_video_parameter_set_id = static_cast<int32_t>(vps_id);
    s->sps_max_sub_layers_minus1 = max_sub;
    s->sps_temporal_id_nesting_flag = nesting;
    s->ptl = ptl;
    s->sps_seq_parameter_set_id = static_cast<int32_t>(id);
    // The || chain stops at the first failure and fixes the order of reading. Block sizes come
    // last because they need the picture size and the bit depths.
    if ((multilayer ? parse_layer_format(obj, bs, s, vps) : parse_format(obj, bs, s)) != 0 ||
        parse_poc_lsb_bits(obj, bs, s) != 0 ||
        (multilayer ? take_base_ordering(obj, s) : parse_ordering(obj, bs, s, vps)) != 0 ||
        parse_block_sizes(obj, bs, s) != 0) {
        return kErr;
    }
    s->scaling_list_enabled_flag = h265d_bs_read_bit(bs);
    // sps_infer_scaling_list_flag: lists inferred from another layer's SPS are not taken.
    if (s->scaling_list_enabled_flag && multilayer && h265d_bs_read_bit(bs)) {
        SPS_FAIL(
            "IOLV265D_Decode : scaling lists inferred from another layer are not supported!\n");
    }
    // All three cases fill s->scaling, so a user of the lists need not look at the enabled flag.
    if (s->scaling_list_enabled_flag) {
        s->sps_scaling_list_data_present_flag = h265d_bs_read_bit(bs);
        if (!s->sps_scaling_list_data_present_flag) {
            h265d_set_default_scaling_lists(&s->scaling);
        } else if (h265d_parse_scaling_list(obj, bs, &s->scaling) != 0) {
            return kErr;
        }
    } else {
        h265d_set_flat_scaling_lists(&s->scaling);
    }
    s->amp_enabled_flag = h265d_bs_read_bit(bs);
    s->sample_adaptive_offset_enabled_flag = h265d_bs_read_bit(bs);
    // Reference sets follow PCM in the stream, and by now the sub-layer limits that bound their
    // size are in place.
    if (parse_pcm(obj, bs, s) != 0 || parse_ref_sets(obj, bs, s) != 0) {
        return kErr;
    }
    s->sps_temporal_mvp_enabled_flag = h265d_bs_read_bit(bs);
    s->strong_intra_smoothing_enabled_flag = h265d_bs_read_bit(bs);
    // Defaults go in before the flag is read, so an SPS without VUI still has them.
    h265d_set_vui_defaults(s);
    s->vui_parameters_present_flag = h265d_bs_read_bit(bs);
    if (s->vui_parameters_present_flag && h265d_parse_vui(obj, vps, s, bs) != 0) {
        return kErr;
    }
    if (parse_extensions(obj, bs, s) != 0) {
        return kErr;
    }
    // Most fields are not checked for the end of data as they are read, so values taken from
    // beyond it are refused here, before the record becomes valid.
    if (h265d_bs_overread(bs)) {
        SPS_FAIL("IOLV265D_Decode : the SPS ends before its last syntax element!\n");
    }
    s->iValid = 1;
    return 0;
}

}  // namespace h265d
