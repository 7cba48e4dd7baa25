/*
 * Reads the HRD and VUI syntax of a parameter set from the bitstream, checks the values and stores
 * them in the caller's structures. h265d_parse_vui walks the VUI in coded order through one helper
 * per section, and its timing section hands over to h265d_parse_hrd for the buffer model. Each
 * read consumes bits, so the reads can't be reordered or skipped without shifting what follows.
 * Most values go straight into the SPS or HRD, so after -1 the structure may be partly
 * overwritten. A field whose presence flag is 0 is mostly left alone, which is why
 * h265d_set_vui_defaults has to run before the parse and not after it.
 */
#include "player/hevc/syntax/h265d_vui.h"

namespace h265d {

// Expects a variable named obj in the calling function and returns -1 from that function, so it
// fits just those with an integer result. The do/while (0) makes it a single statement, usable in
// an unbraced if.
#define PS_FAIL(...)                    \
    do {                                \
        h265d_log(obj, 0, __VA_ARGS__); \
        return -1;                      \
    } while (0)

// Reads the cpb_cnt alternative buffer settings of one sub-layer, for either NAL or VCL. The
// entries must be ordered: bit rates rise strictly while buffer sizes never grow. cpb_cnt is not
// checked here; h265d_parse_hrd keeps it within 1 to 32.
static int32_t parse_sub_layer_hrd(const IOLV265D_DecObj* obj, H265D_Bitstream* bs,
                                   H265D_SubLayerHrd* s, int cpb_cnt, int sub_pic) {
    for (int j = 0; j < cpb_cnt; j++) {
        s->bit_rate_value_minus1[j] = h265d_bs_read_ue(bs);
        // The fields hold the value minus one, so all ones is refused: adding one back would wrap
        // to 0 in 32 bits.
        if (s->bit_rate_value_minus1[j] == 0xFFFFFFFFu) {
            PS_FAIL(
                "IOLV265D_Decode : The value of bit_rate_value_minus1 is out of the range of "
                "0~2^32-2!\n");
        }
        // An equal rate fails too: 999 followed by 999 is refused, 999 followed by 1000 passes.
        // The j > 0 test keeps the first entry from looking at index -1.
        if (j > 0 && s->bit_rate_value_minus1[j] <= s->bit_rate_value_minus1[j - 1]) {
            PS_FAIL(
                "IOLV265D_Decode : The value of bit_rate_value_minus1[i] is less than "
                "bit_rate_value_minus1[i-1]!\n");
        }
        s->cpb_size_value_minus1[j] = h265d_bs_read_ue(bs);
        if (s->cpb_size_value_minus1[j] == 0xFFFFFFFFu) {
            PS_FAIL(
                "IOLV265D_Decode : The value of cpb_size_value_minus1 is out of the range of "
                "0~2^32-2!\n");
        }
        // Here equality is allowed: sizes 500, 500, 400 pass, while 400, 500 fails.
        if (j > 0 && s->cpb_size_value_minus1[j] > s->cpb_size_value_minus1[j - 1]) {
            PS_FAIL(
                "IOLV265D_Decode : The value of cpb_size_value_minus1[i] is greater than "
                "cpb_size_value_minus1[i-1]!\n");
        }
        // The sub-picture pair is coded size first, then rate, the reverse of the pair above, and
        // obeys the same ordering rules. Without sub_pic both arrays keep their former contents.
        if (sub_pic) {
            s->cpb_size_du_value_minus1[j] = h265d_bs_read_ue(bs);
            if (s->cpb_size_du_value_minus1[j] == 0xFFFFFFFFu) {
                PS_FAIL(
                    "IOLV265D_Decode : The value of cpb_size_du_value_minus1 is out of the range "
                    "of 0~2^32-2!\n");
            }
            if (j > 0 && s->cpb_size_du_value_minus1[j] > s->cpb_size_du_value_minus1[j - 1]) {
                PS_FAIL(
                    "IOLV265D_Decode : The value of cpb_size_du_value_minus1[i] is greater than "
                    "cpb_size_du_value_minus1[i-1]!\n");
            }
            s->bit_rate_du_value_minus1[j] = h265d_bs_read_ue(bs);
            if (s->bit_rate_du_value_minus1[j] == 0xFFFFFFFFu) {
                PS_FAIL(
                    "IOLV265D_Decode : The value of bit_rate_du_value_minus1 is out of the range "
                    "of 0~2^32-2!\n");
            }
            if (j > 0 && s->bit_rate_du_value_minus1[j] <= s->bit_rate_du_value_minus1[j - 1]) {
                PS_FAIL(
                    "IOLV265D_Decode : The value of bit_rate_du_value_minus1[i] is not bigger than "
                    "bit_rate_du_value_minus1[i-1]!\n");
            }
        }
        s->cbr_flag[j] = h265d_bs_read_bit(bs);
    }
    return 0;
}

// Reads the part shared by all sub-layers. The two presence flags stored here later decide which
// per-sub-layer tables h265d_parse_hrd reads.
static void parse_hrd_common(H265D_Bitstream* bs, H265D_Hrd* hrd) {
    hrd->nal_hrd_parameters_present_flag = h265d_bs_read_bit(bs);
    hrd->vcl_hrd_parameters_present_flag = h265d_bs_read_bit(bs);
    // With neither table present nothing more of the common part is coded. The remaining fields
    // keep their old values, which does no harm in h265d_parse_hrd, as it uses the sub-picture
    // flag just when one of the tables is present.
    if (!hrd->nal_hrd_parameters_present_flag && !hrd->vcl_hrd_parameters_present_flag) {
        return;
    }
    hrd->sub_pic_hrd_params_present_flag = h265d_bs_read_bit(bs);
    if (hrd->sub_pic_hrd_params_present_flag) {
        hrd->tick_divisor_minus2 = h265d_bs_read_bits(bs, 8);
        hrd->du_cpb_removal_delay_increment_length_minus1 = h265d_bs_read_bits(bs, 5);
        hrd->sub_pic_cpb_params_in_pic_timing_sei_flag = h265d_bs_read_bit(bs);
        hrd->dpb_output_delay_du_length_minus1 = h265d_bs_read_bits(bs, 5);
    }
    hrd->bit_rate_scale = h265d_bs_read_bits(bs, 4);
    hrd->cpb_size_scale = h265d_bs_read_bits(bs, 4);
    // Tested a second time because this scale is coded after the two general scales, not with the
    // other sub-picture fields.
    if (hrd->sub_pic_hrd_params_present_flag) {
        hrd->cpb_size_du_scale = h265d_bs_read_bits(bs, 4);
    }
    hrd->initial_cpb_removal_delay_length_minus1 = h265d_bs_read_bits(bs, 5);
    hrd->au_cpb_removal_delay_length_minus1 = h265d_bs_read_bits(bs, 5);
    hrd->dpb_output_delay_length_minus1 = h265d_bs_read_bits(bs, 5);
}

// Without common_inf_present the common part is not read, and the presence flags already in hrd
// steer the loop, so the caller must have filled them in. max_sub_layers_minus1 is inclusive and
// indexes the arrays unchecked.
int32_t h265d_parse_hrd(const IOLV265D_DecObj* obj, H265D_Bitstream* bs, H265D_Hrd* hrd,
                        int common_inf_present, int max_sub_layers_minus1) {
    if (common_inf_present) {
        parse_hrd_common(bs, hrd);
    }
    for (int i = 0; i <= max_sub_layers_minus1; i++) {
        hrd->fixed_pic_rate_general_flag[i] = h265d_bs_read_bit(bs);
        // A general flag of 1 implies the second flag, which is then not coded: a single bit 1
        // sets both, while bits 0, 1 give 0 and 1.
        hrd->fixed_pic_rate_within_cvs_flag[i] =
            hrd->fixed_pic_rate_general_flag[i] ? 1 : h265d_bs_read_bit(bs);
        // The low-delay bit is coded just when the picture rate is not fixed, so it needs a value
        // for the other branch.
        hrd->low_delay_hrd_flag[i] = 0;
        if (hrd->fixed_pic_rate_within_cvs_flag[i]) {
            uint32_t d = h265d_bs_read_ue(bs);
            // Compared while still unsigned, so a huge code can't turn negative in the cast and
            // slip under the limit.
            if (d > 2047) {
                PS_FAIL(
                    "IOLV265D_Decode : The value of elemental_duration_in_tc_minus1[%d] is %d, "
                    "should be less than 2048!\n",
                    i, static_cast<int>(d));
            }
            hrd->elemental_duration_in_tc_minus1[i] = static_cast<int32_t>(d);
        } else {
            hrd->low_delay_hrd_flag[i] = h265d_bs_read_bit(bs);
        }
        // A low-delay sub-layer codes no count, and the 0 set here then gives it one entry.
        hrd->cpb_cnt_minus1[i] = 0;
        if (!hrd->low_delay_hrd_flag[i]) {
            uint32_t c = h265d_bs_read_ue(bs);
            // Bounds the number of entries parse_sub_layer_hrd writes: a coded 31 gives cnt 32,
            // the largest accepted.
            if (c > 31) {
                PS_FAIL(
                    "IOLV265D_Decode : The value of cpb_cnt_minus1[%d] is %d, should be less than "
                    "32!\n",
                    i, static_cast<int>(c));
            }
            hrd->cpb_cnt_minus1[i] = static_cast<int32_t>(c);
        }
        const int cnt = hrd->cpb_cnt_minus1[i] + 1;
        // The NAL table is coded before the VCL one, and both share the count and the sub-picture
        // flag. The helper has already logged its failure, so -1 is simply passed on.
        if (hrd->nal_hrd_parameters_present_flag &&
            parse_sub_layer_hrd(obj, bs, &hrd->nal[i], cnt, hrd->sub_pic_hrd_params_present_flag) !=
                0) {
            return -1;
        }
        if (hrd->vcl_hrd_parameters_present_flag &&
            parse_sub_layer_hrd(obj, bs, &hrd->vcl[i], cnt, hrd->sub_pic_hrd_params_present_flag) !=
                0) {
            return -1;
        }
    }
    return 0;
}

// Gives the values that hold when the VUI or one of its sections is absent. 5 and 2 are also what
// parse_vui_signal falls back to for out-of-range codes. The timing pair means 60000 / 1001, about
// 59.94 ticks per second.
void h265d_set_vui_defaults(H265D_SPS* sps) {
    sps->aspect_ratio_idc = 0;
    sps->video_format = 5;
    sps->video_full_range_flag = 0;
    sps->colour_primaries = 2;
    sps->transfer_characteristics = 2;
    sps->matrix_coeffs = 2;
    sps->chroma_sample_loc_type_top_field = 0;
    sps->chroma_sample_loc_type_bottom_field = 0;
    sps->frame_field_info_present_flag = 0;
    sps->tiles_fixed_structure_flag = 0;
    sps->motion_vectors_over_pic_boundaries_flag = 1;
    sps->restricted_ref_pic_lists_flag = 0;
    sps->max_bytes_per_pic_denom = 2;
    sps->max_bits_per_min_cu_denom = 1;
    sps->log2_max_mv_length_horizontal = 15;
    sps->log2_max_mv_length_vertical = 15;
    sps->vui_num_units_in_tick = 1001;
    sps->vui_time_scale = 60000;
}

// Needs the chroma format and both bit depths already in the SPS. Unknown format and colour codes
// are replaced so that the stream still decodes, whereas contradictions with the SPS fail the
// parse.
static int32_t parse_vui_signal(const IOLV265D_DecObj* obj, H265D_Bitstream* bs, H265D_SPS* s) {
    s->video_signal_type_present_flag = h265d_bs_read_bit(bs);
    if (s->video_signal_type_present_flag) {
        s->video_format = h265d_bs_read_bits(bs, 3);
        // Three bits can give 6 or 7, and both become 5.
        if (s->video_format > 5) {
            s->video_format = 5;
        }
        s->video_full_range_flag = h265d_bs_read_bit(bs);
        s->colour_description_present_flag = h265d_bs_read_bit(bs);
        if (s->colour_description_present_flag) {
            s->colour_primaries = h265d_bs_read_bits(bs, 8);
            // 0 and anything from 10 up become 2; the transfer code below is treated alike, with
            // 15 as its highest accepted value.
            if (s->colour_primaries == 0 || s->colour_primaries > 9) {
                s->colour_primaries = 2;
            }
            s->transfer_characteristics = h265d_bs_read_bits(bs, 8);
            if (s->transfer_characteristics == 0 || s->transfer_characteristics > 15) {
                s->transfer_characteristics = 2;
            }
            s->matrix_coeffs = h265d_bs_read_bits(bs, 8);
            if ((s->matrix_coeffs == 3 || s->matrix_coeffs > 10) && s->video_full_range_flag) {
                s->matrix_coeffs = 2;
            }
            // With matrix_coeffs 8, unequal depths pass just for chroma_format_idc 3 with chroma
            // one bit deeper: luma 8 with chroma 9 is accepted, luma 8 with chroma 10 is not.
            const bool same_depth = s->BitDepthC == s->BitDepthY;
            if ((s->matrix_coeffs == 0 && !same_depth && s->chroma_format_idc != 3) ||
                (s->matrix_coeffs == 8 && !same_depth &&
                 !(s->chroma_format_idc == 3 && s->BitDepthC == s->BitDepthY + 1))) {
                PS_FAIL("IOLV265D_Decode : the value of matrix_coeffs is error !\n");
            }
        }
    }
    s->chroma_loc_info_present_flag = h265d_bs_read_bit(bs);
    if (s->chroma_loc_info_present_flag) {
        if (s->chroma_format_idc != 1) {
            PS_FAIL("IOLV265D_Decode : the value of chroma_loc_info_present_flag is error !\n");
        }
        // Both codes are checked in locals before either is stored, so a bad bottom value doesn't
        // leave a new top value behind.
        uint32_t top = h265d_bs_read_ue(bs);
        if (top > 5) {
            PS_FAIL("IOLV265D_Decode : the value of chroma_sample_loc_type_top_field is error !\n");
        }
        uint32_t bottom = h265d_bs_read_ue(bs);
        if (bottom > 5) {
            PS_FAIL(
                "IOLV265D_Decode : the value of chroma_sample_loc_type_bottom_field is error !\n");
        }
        s->chroma_sample_loc_type_top_field = static_cast<int32_t>(top);
        s->chroma_sample_loc_type_bottom_field = static_cast<int32_t>(bottom);
    }
    return 0;
}

// Needs the picture size in the SPS. The offsets are stored once both sums have passed, and are
// left as they were when the flag is 0.
static int32_t parse_vui_window(const IOLV265D_DecObj* obj, H265D_Bitstream* bs, H265D_SPS* s) {
    s->default_display_window_flag = h265d_bs_read_bit(bs);
    if (!s->default_display_window_flag) {
        return 0;
    }
    uint32_t l = h265d_bs_read_ue(bs);
    uint32_t r = h265d_bs_read_ue(bs);
    uint32_t t = h265d_bs_read_ue(bs);
    uint32_t b = h265d_bs_read_ue(bs);
    // Added in 64 bits because the 32-bit sum could wrap: 0xFFFFFFFF + 1 would become 0 and pass.
    // For a width of 1920, left plus right must stay below 960.
    if (uint64_t{l} + r >= static_cast<uint32_t>(s->pic_width_in_luma_samples / 2)) {
        PS_FAIL(
            "IOLV265D_Decode : The value of conf_win_left_offset and conf_win_right_offset is "
            "error!\n");
    }
    if (uint64_t{t} + b >= static_cast<uint32_t>(s->pic_height_in_luma_samples / 2)) {
        PS_FAIL(
            "IOLV265D_Decode : The value of conf_win_top_offset and conf_win_bottom_offset is "
            "error!\n");
    }
    s->def_disp_win_left_offset = static_cast<int32_t>(l);
    s->def_disp_win_right_offset = static_cast<int32_t>(r);
    s->def_disp_win_top_offset = static_cast<int32_t>(t);
    s->def_disp_win_bottom_offset = static_cast<int32_t>(b);
    return 0;
}

// Cross-checks the SPS timing against the VPS it refers to, so the VPS must be parsed first. The
// HRD lies inside this section, so without timing info its flag is not read either.
static int32_t parse_vui_timing(const IOLV265D_DecObj* obj, const H265D_VPS* vps,
                                H265D_Bitstream* bs, H265D_SPS* s) {
    s->vui_timing_info_present_flag = h265d_bs_read_bit(bs);
    if (!s->vui_timing_info_present_flag) {
        return 0;
    }
    s->vui_num_units_in_tick = h265d_bs_read_bits(bs, 32);
    if (s->vui_num_units_in_tick == 0) {
        PS_FAIL("IOLV265D_Decode : the value of vui_num_units_in_tick is error !\n");
    }
    s->vui_time_scale = h265d_bs_read_bits(bs, 32);
    if (s->vui_time_scale == 0) {
        PS_FAIL("IOLV265D_Decode : the value of vui_time_scale is error !\n");
    }
    s->vui_poc_proportional_to_timing_flag = h265d_bs_read_bit(bs);
    // The check runs one way: a VPS that ties picture order count to time demands the same flag
    // and tick count here, but the VUI may set the flag when the VPS doesn't.
    const bool vps_poc =
        vps->vps_timing_info_present_flag && vps->vps_poc_proportional_to_timing_flag;
    if (vps_poc && s->vui_poc_proportional_to_timing_flag != 1) {
        PS_FAIL(
            "IOLV265D_Decode : the value of vui_poc_proportional_to_timing_flag should be equal to "
            "vps_poc_proportional_to_timing_flag!\n");
    }
    if (s->vui_poc_proportional_to_timing_flag) {
        s->vui_num_ticks_poc_diff_one_minus1 = h265d_bs_read_ue(bs);
        if (s->vui_num_ticks_poc_diff_one_minus1 == 0xFFFFFFFFu) {
            PS_FAIL(
                "IOLV265D_Decode : The value of vui_num_ticks_poc_diff_one_minus1 is out of the "
                "range of 0~2^32-2!\n");
        }
        if (vps_poc &&
            s->vui_num_ticks_poc_diff_one_minus1 != vps->vps_num_ticks_poc_diff_one_minus1) {
            PS_FAIL(
                "IOLV265D_Decode : The value of vui_num_ticks_poc_diff_one_minus1 is not equal to "
                "vps_num_ticks_poc_diff_one_minus1!\n");
        }
    }
    s->vui_hrd_parameters_present_flag = h265d_bs_read_bit(bs);
    // The HRD in a VUI carries its own common part, hence the 1. On failure this message follows
    // the more exact one h265d_parse_hrd has logged.
    if (s->vui_hrd_parameters_present_flag &&
        h265d_parse_hrd(obj, bs, &s->hrd, 1, s->sps_max_sub_layers_minus1) != 0) {
        PS_FAIL("IOLV265D_Decode : DecodeHRD is error !\n");
    }
    return 0;
}

static int32_t parse_vui_restriction(const IOLV265D_DecObj* obj, H265D_Bitstream* bs,
                                     H265D_SPS* s) {
    s->bitstream_restriction_flag = h265d_bs_read_bit(bs);
    if (!s->bitstream_restriction_flag) {
        return 0;
    }
    s->tiles_fixed_structure_flag = h265d_bs_read_bit(bs);
    s->motion_vectors_over_pic_boundaries_flag = h265d_bs_read_bit(bs);
    s->restricted_ref_pic_lists_flag = h265d_bs_read_bit(bs);
    // max is inclusive, and msg is a format string that must take exactly one %d, the refused
    // value.
    struct Limit {
        int32_t* field;
        uint32_t max;
        const char* msg;
    };
    // The rows stand in bitstream order; swapping two would store each value in the other's field.
    // The vertical limit is 15 where the horizontal one is 16.
    const Limit limits[] = {
        {&s->min_spatial_segmentation_idc, 4095,
         "IOLV265D_Decode : the value of min_spatial_segmentation_idc is %d,it should be in the "
         "range of 0~4095!\n"},
        {&s->max_bytes_per_pic_denom, 16,
         "IOLV265D_Decode : the value of max_bytes_per_pic_denom is %d,it should be less than "
         "17!\n"},
        {&s->max_bits_per_min_cu_denom, 16,
         "IOLV265D_Decode : the value of max_bits_per_min_cu_denom is %d,it should be less than "
         "17!\n"},
        {&s->log2_max_mv_length_horizontal, 16,
         "IOLV265D_Decode : the value of log2_max_mv_length_horizontal is %d,it should be less "
         "than 17!\n"},
        {&s->log2_max_mv_length_vertical, 15,
         "IOLV265D_Decode : the value of log2_max_mv_length_vertical is %d,it should be less "
         "than 16!\n"},
    };
    // A failing row stops the loop with its own field untouched, but the rows before it are
    // already stored.
    for (const Limit& l : limits) {
        uint32_t v = h265d_bs_read_ue(bs);
        if (v > l.max) {
            h265d_log(obj, 0, l.msg, static_cast<int>(v));
            return -1;
        }
        *l.field = static_cast<int32_t>(v);
    }
    return 0;
}

// Relies on the SPS already holding its profile flags, chroma format, bit depths, picture size and
// sub-layer count, since the sections are checked against them.
int32_t h265d_parse_vui(const IOLV265D_DecObj* obj, const H265D_VPS* vps, H265D_SPS* s,
                        H265D_Bitstream* bs) {
    s->aspect_ratio_info_present_flag = h265d_bs_read_bit(bs);
    if (s->aspect_ratio_info_present_flag) {
        s->aspect_ratio_idc = h265d_bs_read_bits(bs, 8);
        // 255 announces an explicit width and height; for other codes sar_width and sar_height are
        // not written.
        if (s->aspect_ratio_idc == 255) {
            s->sar_width = h265d_bs_read_bits(bs, 16);
            s->sar_height = h265d_bs_read_bits(bs, 16);
        }
    }
    s->overscan_info_present_flag = h265d_bs_read_bit(bs);
    if (s->overscan_info_present_flag) {
        s->overscan_appropriate_flag = h265d_bs_read_bit(bs);
    }
    if (parse_vui_signal(obj, bs, s) != 0) {
        return -1;
    }
    s->neutral_chroma_indication_flag = h265d_bs_read_bit(bs);
    s->field_seq_flag = h265d_bs_read_bit(bs);
    // Field coding contradicts a profile that promises frames alone.
    if (s->field_seq_flag && s->ptl.general_frame_only_constraint_flag) {
        PS_FAIL("IOLV265D_Decode : the value of field_seq_flag is error !\n");
    }
    s->frame_field_info_present_flag = h265d_bs_read_bit(bs);
    // The per-picture field info may be missing only if the pictures are not fields and the source
    // is not marked both progressive and interlaced. With both source flags 1, a 0 here fails even
    // for frame coding.
    if (!s->frame_field_info_present_flag &&
        (s->field_seq_flag ||
         (s->ptl.general_progressive_source_flag && s->ptl.general_interlaced_source_flag))) {
        PS_FAIL("IOLV265D_Decode : the value of frame_field_info_present_flag is error !\n");
    }
    // The short circuit matters: after a bad window the timing section is not read.
    if (parse_vui_window(obj, bs, s) != 0 || parse_vui_timing(obj, vps, bs, s) != 0) {
        return -1;
    }
    return parse_vui_restriction(obj, bs, s);
}

}  // namespace h265d
