// Test-side writers of VPS, SPS and PPS with the fields the tests vary.
#pragma once

#include <algorithm>
#include <functional>
#include <vector>

#include "tests/hevc/field_writer.h"
#include "tests/support/bit_writer.h"

namespace hevc_test {

using test_support::append;
using test_support::BitWriter;
using test_support::nal_unit;

// vps_extension() of a base layer and one enhancement layer (by default a spatial one:
// scalability type 2, one dimension id bit), with two output layer sets and two
// representation formats; the fields name the values the tests change.
struct VpsExtOpts {
    bool dependent = true;       // direct_dependency_flag[1][0]
    int num_add_layer_sets = 0;  // coded when the second layer is independent
    int num_add_olss = 0;
    int sub_layers_max_minus1 = -1;  // >= 0: vps_sub_layers_max_minus1_present_flag
    int num_rep_formats_minus1 = 1;
    int direct_dep_type_len_minus2 = 0;
    int direct_dependency_type = 2;
    bool truncated = false;  // ends inside dpb_size()
    // A second view instead (scalability type 1, view ids 0 and view_id1).
    bool multiview = false;
    int view_id1 = 1;
    bool default_ref_layers_active = true;
    bool max_one_active_ref_layer = true;
    bool poc_lsb_not_present = true;  // coded when the second layer is independent
    // The first representation format.
    int rep_width = 64;
    int rep_height = 64;
    int rep_chroma_depth_minus8 = 2;
    bool rep_window = true;
    int non_vui_extension_bytes = 2;
};

// hrd_parameters() with NAL HRD values: cpb_cnt_minus1 + 1 entries a sub-layer, each with a
// higher bit rate and a smaller buffer than the one before.
struct HrdOpts {
    bool sub_pic = false;  // sub_pic_hrd_params_present_flag, with the decoding-unit values
    int cpb_cnt_minus1 = 0;
};

struct VpsOpts {
    int id = 0;
    int max_sub_layers_minus1 = 0;
    int max_dec_pic_buffering_minus1 = 4;
    int num_reorder = 0;
    bool timing = false;
    int num_hrd = 0;  // entries of hrd_parameters() (timing must be on)
    int temporal_id = 0;
    const VpsExtOpts* ext = nullptr;  // two layers and vps_extension()
    int max_latency_increase_plus1 = 0;
    int poc_ticks = -1;  // >= 0: vps_poc_proportional_to_timing_flag and this num_ticks value
    HrdOpts hrd;
    Damages damage;
};

struct SpsOpts {
    int vps_id = 0;
    int id = 0;
    int chroma_format_idc = 1;
    int width = 64;
    int height = 64;
    int bit_depth = 8;
    int bit_depth_chroma = 0;  // 0: as luma
    int log2_max_poc_lsb = 8;
    int max_dec_pic_buffering_minus1 = 4;
    int log2_min_cb = 3;
    int log2_diff_cb = 3;  // CTB 64
    int log2_min_tb = 2;
    int log2_diff_tb = 3;
    bool scaling_list = false;
    bool amp = false;
    bool sao = false;
    bool pcm = false;
    int pcm_bits = 8;
    int log2_min_pcm = 3;
    int log2_diff_pcm = 0;
    bool pcm_loop_filter_disabled = false;
    // Explicit short-term sets: {num_negative, num_positive}; each delta is 1.
    std::vector<std::pair<int, int>> st_rps;
    bool long_term = false;
    bool temporal_mvp = false;
    bool strong_intra_smoothing = false;
    bool vui = false;
    int vui_num_units_in_tick = 1;
    // Every part of vui_parameters() (vui must be on): signal type and colour description,
    // chroma location, default display window, timing with HRD, bitstream restriction.
    bool vui_full = false;
    int vui_poc_ticks = -1;  // >= 0: vui_poc_proportional_to_timing_flag and this num_ticks
    bool range_extension = false;
    int layer = 0;  // nuh_layer_id of the NAL unit
    int num_reorder = 0;
    // A second layer's SPS that takes its format and sub-layer values from the VPS
    // (sps_ext_or_max_sub_layers_minus1 7), with sps_rep_format_idx when >= 0 and scaling
    // lists inferred from the base layer's.
    bool multilayer_ext = false;
    int rep_format_idx = -1;
    int max_sub_layers_minus1 = 0;       // each sub-layer with the same ordering values
    std::vector<int> conf_win;           // left, right, top and bottom offsets, when coded
    bool scaling_list_data = false;      // coded lists (scaling_list must be on)
    int num_long_term_ref_pics_sps = 0;  // long-term candidates of POC LSB 0, 1, ...
    Damages damage;
};

struct PpsOpts {
    int id = 0;
    int sps_id = 0;
    bool dependent_slices = false;
    bool sign_hiding = false;
    bool cabac_init_present = false;
    int init_qp_minus26 = 0;
    bool transform_skip = false;
    bool cu_qp_delta = false;
    int diff_cu_qp_delta_depth = 0;
    int cb_qp_offset = 0;
    int cr_qp_offset = 0;
    bool weighted_pred = false;
    bool transquant_bypass = false;
    bool tiles = false;
    bool wpp = false;
    int tile_cols = 1;
    int tile_rows = 1;
    bool uniform = true;
    std::vector<int> col_widths;  // minus1 values, when not uniform
    std::vector<int> row_heights;
    bool loop_filter_across_tiles = true;
    bool loop_filter_across_slices = true;
    bool deblocking_disabled = false;
    bool deblocking_override = false;
    int beta_div2 = 0;
    int tc_div2 = 0;
    bool lists_modification = false;
    int log2_parallel_merge_level = 2;
    bool range_extension = false;
    std::function<void(BitWriter&)> multilayer_ext;  // writes pps_multilayer_extension()
    int layer = 0;                                   // nuh_layer_id of the NAL unit
    bool weighted_bipred = false;
    bool slice_chroma_qp_offsets = false;
    bool scaling_list_data = false;  // coded lists
    bool header_extension = false;   // slice_segment_header_extension_present_flag
    Damages damage;
};

// profile_tier_level(0, max_sub_layers_minus1): the level part alone.
inline void write_ptl_level(FieldWriter& w, int max_sub_layers_minus1) {
    w.u(93, 8);  // level 3.1
    for (int i = 0; i < max_sub_layers_minus1; i++)
        w.u(0, 2);
    if (max_sub_layers_minus1 > 0) {
        for (int i = max_sub_layers_minus1; i < 8; i++)
            w.u(0, 2);
    }
}

// Main by default; 6 with its compatibility flag is Multiview Main.
inline void write_ptl(FieldWriter& w, int max_sub_layers_minus1, int profile_idc = 1,
                      uint32_t compatibility = 0x60000000) {
    w.u(0, 2, "general_profile_space");
    w.u(0, 1);  // tier
    w.u(profile_idc, 5);
    w.u(compatibility, 32);
    w.u(1, 1);  // progressive
    w.u(0, 1, "general_interlaced_source_flag");
    w.u(0, 1);
    w.u(1, 1, "general_frame_only_constraint_flag");
    w.u(0, 32);  // 43 reserved bits + 1
    w.u(0, 12);
    write_ptl_level(w, max_sub_layers_minus1);
}

inline void write_hrd(FieldWriter& w, bool common, int max_sub_layers_minus1,
                      const HrdOpts& o = {}) {
    if (common) {
        w.u(1, 1);  // nal_hrd_parameters_present_flag
        w.u(0, 1);  // vcl
        w.u(o.sub_pic, 1);
        if (o.sub_pic) {
            w.u(0, 8);  // tick_divisor_minus2
            w.u(0, 5);
            w.u(0, 1);
            w.u(0, 5);
        }
        w.u(0, 4);
        w.u(0, 4);
        if (o.sub_pic)
            w.u(0, 4);  // cpb_size_du_scale
        w.u(23, 5);
        w.u(23, 5);
        w.u(23, 5);
    }
    for (int i = 0; i <= max_sub_layers_minus1; i++) {
        w.u(1, 1);  // fixed_pic_rate_general_flag
        w.ue(0, "elemental_duration_in_tc_minus1");
        w.ue(o.cpb_cnt_minus1, "cpb_cnt_minus1");
        for (int j = 0; common && j <= o.cpb_cnt_minus1; j++) {
            w.ue(1000 + 100 * j, "bit_rate_value_minus1");
            w.ue(2000 - 100 * j, "cpb_size_value_minus1");
            if (o.sub_pic) {
                w.ue(1500 - 100 * j, "cpb_size_du_value_minus1");
                w.ue(900 + 100 * j, "bit_rate_du_value_minus1");
            }
            w.u(0, 1);  // cbr_flag
        }
    }
}

// chroma_depth_minus8 < 0: no chroma format and bit depths.
inline void write_rep_format(FieldWriter& w, int width, int height, int chroma_depth_minus8,
                             bool window) {
    w.u(width, 16);
    w.u(height, 16);
    w.u(chroma_depth_minus8 >= 0, 1);
    if (chroma_depth_minus8 >= 0) {
        w.u(1, 2);                    // chroma_format_vps_idc
        w.u(0, 4);                    // bit_depth_vps_luma_minus8
        w.u(chroma_depth_minus8, 4);  // bit_depth_vps_chroma_minus8
    }
    w.u(window, 1);  // conformance_window_vps_flag
    if (window) {
        for (int offset : {0, 4, 0, 2})
            w.ue(offset);
    }
}

inline void write_vps_extension(FieldWriter& w, const VpsExtOpts& e, int max_sub_layers_minus1) {
    while (!w.aligned())
        w.bit(1);                               // vps_extension_alignment_bit_equal_to_one
    write_ptl_level(w, max_sub_layers_minus1);  // profile_tier_level(0, ...)
    w.u(0, 1);                                  // splitting_flag
    w.u(e.multiview ? 0x4000 : 0x2000, 16);     // scalability_mask_flag: type 1 or 2 only
    w.u(0, 3);                                  // dimension_id_len_minus1[0]
    w.u(0, 1);                                  // vps_nuh_layer_id_present_flag
    w.u(1, 1);                                  // dimension_id[1][0]
    if (e.multiview) {
        w.u(4, 4, "view_id_len");
        w.u(0, 4);  // view_id_val[0]
        w.u(e.view_id1, 4);
    } else {
        w.u(0, 4);  // view_id_len
    }
    w.u(e.dependent, 1);  // direct_dependency_flag[1][0]
    if (!e.dependent)
        w.ue(e.num_add_layer_sets);
    w.u(e.sub_layers_max_minus1 >= 0, 1);
    if (e.sub_layers_max_minus1 >= 0) {
        w.u(0, 3);
        w.u(e.sub_layers_max_minus1, 3);
    }
    w.u(0, 1);  // max_tid_ref_present_flag
    w.u(e.default_ref_layers_active, 1);
    // vps_num_profile_tier_level_minus1: the two above, and for a second view its own.
    w.ue(e.multiview ? 2 : 1);
    if (e.multiview) {
        w.u(1, 1);  // vps_profile_present_flag[2]
        write_ptl(w, max_sub_layers_minus1, 6, 0x02000000);
    }
    w.ue(e.num_add_olss);
    w.u(0, 2);  // default_output_layer_idc: every layer is output
    if (e.multiview) {
        w.u(1, 2);  // profile_tier_level_idx[1][0]
        w.u(2, 2);  // profile_tier_level_idx[1][1]
    } else {
        w.u(0, 1);
        w.u(1, 1);
    }
    for (int i = 2; i < 2 + e.num_add_olss; i++) {
        w.u(1, 2);  // output_layer_flag: the enhancement layer only
        w.u(1, 2);  // profile_tier_level_idx: the base layer is needed for it
        w.u(0, 1);  // alt_output_layer_flag
    }
    w.ue(e.num_rep_formats_minus1);
    write_rep_format(w, e.rep_width, e.rep_height, e.rep_chroma_depth_minus8, e.rep_window);
    for (int i = 1; i <= e.num_rep_formats_minus1; i++)
        write_rep_format(w, 128, 96, -1, true);
    if (e.num_rep_formats_minus1 > 0) {
        w.u(1, 1);  // rep_format_idx_present_flag
        w.u(1, 1);  // vps_rep_format_idx[1]
    }
    w.u(e.max_one_active_ref_layer, 1);
    w.u(0, 1);  // vps_poc_lsb_aligned_flag
    if (!e.dependent)
        w.u(e.poc_lsb_not_present, 1);
    if (e.truncated)
        return;
    for (int i = 1; i < 2 + e.num_add_olss; i++) {  // dpb_size()
        w.u(0, 1);                                  // sub_layer_flag_info_present_flag
        w.ue(3);                                    // max_vps_dec_pic_buffering_minus1[i][0]
        w.ue(4);                                    // [i][1]
        w.ue(1);                                    // max_vps_num_reorder_pics
        w.ue(0);                                    // max_vps_latency_increase_plus1
    }
    w.ue(e.direct_dep_type_len_minus2);
    w.u(0, 1);        // direct_dependency_all_layers_flag
    if (e.dependent)  // a type longer than 32 bits is refused before it is read
        w.u(e.direct_dependency_type, std::min(32, e.direct_dep_type_len_minus2 + 2));
    w.ue(e.non_vui_extension_bytes);
    for (int i = 0; i < e.non_vui_extension_bytes; i++)
        w.u(0xAB, 8);
    w.u(0, 1);  // vps_vui_present_flag
    w.u(0, 1);  // vps_extension2_flag
}

inline std::vector<uint8_t> make_vps(const VpsOpts& o = {}) {
    FieldWriter w(o.damage);
    w.u(o.id, 4);
    w.u(3, 2);
    w.u(o.ext ? 1 : 0, 6, "vps_max_layers_minus1");
    w.u(o.max_sub_layers_minus1, 3, "vps_max_sub_layers_minus1");
    w.u(1, 1, "vps_temporal_id_nesting_flag");
    w.u(0xFFFF, 16);
    write_ptl(w, o.max_sub_layers_minus1);
    w.u(1, 1);  // sub_layer_ordering_info_present
    for (int i = 0; i <= o.max_sub_layers_minus1; i++) {
        w.ue(o.max_dec_pic_buffering_minus1, "vps_max_dec_pic_buffering_minus1");
        w.ue(o.num_reorder, "vps_max_num_reorder_pics");
        w.ue(o.max_latency_increase_plus1, "vps_max_latency_increase_plus1");
    }
    w.u(o.ext ? 1 : 0, 6, "vps_max_layer_id");
    w.ue(o.ext ? 1 : 0, "vps_num_layer_sets_minus1");
    if (o.ext)
        w.u(3, 2);  // layer_id_included_flag[1]: both layers
    w.u(o.timing, 1);
    if (o.timing) {
        w.u(1001, 32, "vps_num_units_in_tick");
        w.u(30000, 32, "vps_time_scale");
        w.u(o.poc_ticks >= 0, 1);  // vps_poc_proportional_to_timing_flag
        if (o.poc_ticks >= 0)
            w.ue(o.poc_ticks, "vps_num_ticks_poc_diff_one_minus1");
        w.ue(o.num_hrd, "vps_num_hrd_parameters");
        for (int i = 0; i < o.num_hrd; i++) {
            w.ue(0, "hrd_layer_set_idx");
            if (i > 0)
                w.u(1, 1);  // cprms_present_flag, not coded for the first entry
            write_hrd(w, true, o.max_sub_layers_minus1, o.hrd);
        }
    }
    w.u(o.ext != nullptr, 1);  // vps_extension_flag
    if (o.ext)
        write_vps_extension(w, *o.ext, o.max_sub_layers_minus1);
    w.trailing();
    return nal_unit(32, w.bytes(), o.temporal_id);
}

// scaling_list_data(): the first list of each size coded (every entry 8), the others copies
// of the list before them.
inline void write_scaling_list_data(FieldWriter& w) {
    for (int size_id = 0; size_id < 4; size_id++) {
        for (int m = 0; m < (size_id == 3 ? 2 : 6); m++) {
            w.u(m == 0, 1, "scaling_list_pred_mode_flag");
            if (m > 0) {
                w.ue(1, "scaling_list_pred_matrix_id_delta");
                continue;
            }
            if (size_id > 1)
                w.se(0, "scaling_list_dc_coef_minus8");
            for (int i = 0; i < std::min(64, 1 << (4 + 2 * size_id)); i++)
                w.se(0, "scaling_list_delta_coef");
        }
    }
}

// An explicit st_ref_pic_set(): `negative` pictures before and `positive` after, each a POC
// apart and used.
inline void write_st_rps(FieldWriter& w, int negative, int positive) {
    w.ue(negative, "num_negative_pics");
    w.ue(positive, "num_positive_pics");
    for (int k = 0; k < negative; k++) {
        w.ue(0, "delta_poc_s0_minus1");
        w.u(1, 1);
    }
    for (int k = 0; k < positive; k++) {
        w.ue(0, "delta_poc_s1_minus1");
        w.u(1, 1);
    }
}

inline void write_vui_full(FieldWriter& w, const SpsOpts& o) {
    w.u(0, 1);  // aspect ratio
    w.u(0, 1);  // overscan
    w.u(1, 1);  // video_signal_type_present_flag
    w.u(5, 3);
    w.u(0, 1);
    w.u(1, 1);  // colour_description_present_flag
    w.u(1, 8);
    w.u(1, 8);
    w.u(1, 8, "matrix_coeffs");
    w.u(1, 1);  // chroma_loc_info_present_flag
    w.ue(0, "chroma_sample_loc_type_top_field");
    w.ue(0, "chroma_sample_loc_type_bottom_field");
    w.u(0, 1);  // neutral_chroma_indication_flag
    w.u(0, 1, "field_seq_flag");
    w.u(0, 1, "frame_field_info_present_flag");
    w.u(1, 1);  // default_display_window_flag
    for (const char* offset : {"def_disp_win_left_offset", "def_disp_win_right_offset",
                               "def_disp_win_top_offset", "def_disp_win_bottom_offset"})
        w.ue(0, offset);
    w.u(1, 1);  // vui_timing_info_present_flag
    w.u(o.vui_num_units_in_tick, 32, "vui_num_units_in_tick");
    w.u(25, 32, "vui_time_scale");
    w.u(o.vui_poc_ticks >= 0, 1, "vui_poc_proportional_to_timing_flag");
    if (o.vui_poc_ticks >= 0)
        w.ue(o.vui_poc_ticks, "vui_num_ticks_poc_diff_one_minus1");
    w.u(1, 1);  // vui_hrd_parameters_present_flag
    write_hrd(w, true, o.max_sub_layers_minus1);
    w.u(1, 1);  // bitstream_restriction_flag
    w.u(0, 3);
    w.ue(0, "min_spatial_segmentation_idc");
    w.ue(2, "max_bytes_per_pic_denom");
    w.ue(1, "max_bits_per_min_cu_denom");
    w.ue(15, "log2_max_mv_length_horizontal");
    w.ue(15, "log2_max_mv_length_vertical");
}

inline void write_vui(FieldWriter& w, const SpsOpts& o) {
    if (o.vui_full) {
        write_vui_full(w, o);
        return;
    }
    w.u(0, 1);  // aspect ratio
    w.u(0, 1);  // overscan
    w.u(0, 1);  // video signal
    w.u(0, 1);  // chroma loc
    w.u(0, 3);  // neutral chroma, field seq, frame field info
    w.u(0, 1);  // default display window
    w.u(1, 1);  // timing
    w.u(o.vui_num_units_in_tick, 32);
    w.u(25, 32);
    w.u(0, 1);
    w.u(0, 1);  // hrd
    w.u(0, 1);  // bitstream restriction
}

inline std::vector<uint8_t> make_sps(const SpsOpts& o = {}) {
    FieldWriter w(o.damage);
    w.u(o.vps_id, 4);
    if (o.multilayer_ext) {
        w.u(7, 3);  // sps_ext_or_max_sub_layers_minus1
        w.ue(o.id);
        w.u(o.rep_format_idx >= 0, 1);  // update_rep_format_flag
        if (o.rep_format_idx >= 0)
            w.u(o.rep_format_idx, 8);
        w.ue(o.log2_max_poc_lsb - 4);
    } else {
        w.u(o.max_sub_layers_minus1, 3, "sps_max_sub_layers_minus1");
        w.u(1, 1, "sps_temporal_id_nesting_flag");
        write_ptl(w, o.max_sub_layers_minus1);
        w.ue(o.id, "sps_seq_parameter_set_id");
        w.ue(o.chroma_format_idc);
        w.ue(o.width);
        w.ue(o.height);
        w.u(!o.conf_win.empty(), 1);  // conformance_window_flag
        for (int offset : o.conf_win)
            w.ue(offset);
        w.ue(o.bit_depth - 8, "bit_depth_luma_minus8");
        w.ue((o.bit_depth_chroma ? o.bit_depth_chroma : o.bit_depth) - 8,
             "bit_depth_chroma_minus8");
        w.ue(o.log2_max_poc_lsb - 4);
        w.u(1, 1);
        for (int i = 0; i <= o.max_sub_layers_minus1; i++) {
            w.ue(o.max_dec_pic_buffering_minus1, "sps_max_dec_pic_buffering_minus1");
            w.ue(o.num_reorder, "sps_max_num_reorder_pics");
            w.ue(0, "sps_max_latency_increase_plus1");
        }
    }
    w.ue(o.log2_min_cb - 3, "log2_min_luma_coding_block_size_minus3");
    w.ue(o.log2_diff_cb);
    w.ue(o.log2_min_tb - 2, "log2_min_luma_transform_block_size_minus2");
    w.ue(o.log2_diff_tb, "log2_diff_max_min_luma_transform_block_size");
    w.ue(1, "max_transform_hierarchy_depth_inter");
    w.ue(1, "max_transform_hierarchy_depth_intra");
    w.u(o.scaling_list, 1);
    if (o.scaling_list && o.multilayer_ext) {
        w.u(1, 1);  // sps_infer_scaling_list_flag
        w.u(0, 6);  // sps_scaling_list_ref_layer_id
    } else if (o.scaling_list) {
        w.u(o.scaling_list_data, 1);  // sps_scaling_list_data_present_flag
        if (o.scaling_list_data)
            write_scaling_list_data(w);
    }
    w.u(o.amp, 1);
    w.u(o.sao, 1);
    w.u(o.pcm, 1);
    if (o.pcm) {
        w.u(o.pcm_bits - 1, 4);
        w.u(o.pcm_bits - 1, 4, "pcm_sample_bit_depth_chroma_minus1");
        w.ue(o.log2_min_pcm - 3);
        w.ue(o.log2_diff_pcm);
        w.u(o.pcm_loop_filter_disabled, 1);
    }
    w.ue(static_cast<uint32_t>(o.st_rps.size()), "num_short_term_ref_pic_sets");
    for (size_t i = 0; i < o.st_rps.size(); i++) {
        if (i > 0)
            w.u(0, 1);  // inter_ref_pic_set_prediction_flag
        write_st_rps(w, o.st_rps[i].first, o.st_rps[i].second);
    }
    w.u(o.long_term, 1);
    if (o.long_term) {
        w.ue(o.num_long_term_ref_pics_sps, "num_long_term_ref_pics_sps");
        for (int i = 0; i < o.num_long_term_ref_pics_sps; i++) {
            w.u(i, o.log2_max_poc_lsb);  // lt_ref_pic_poc_lsb_sps
            w.u(1, 1);                   // used_by_curr_pic_lt_sps_flag
        }
    }
    w.u(o.temporal_mvp, 1);
    w.u(o.strong_intra_smoothing, 1);
    w.u(o.vui, 1);
    if (o.vui)
        write_vui(w, o);
    w.u(o.range_extension, 1);
    if (o.range_extension) {
        w.u(1, 1);
        w.u(0, 7);
        w.u(0x100, 9);  // transform_skip_rotation_enabled_flag
    }
    w.trailing();
    return nal_unit(33, w.bytes(), 0, o.layer);
}

inline std::vector<uint8_t> make_pps(const PpsOpts& o = {}) {
    FieldWriter w(o.damage);
    w.ue(o.id, "pps_pic_parameter_set_id");
    w.ue(o.sps_id, "pps_seq_parameter_set_id");
    w.u(o.dependent_slices, 1);
    w.u(0, 1);  // output_flag_present
    w.u(0, 3);
    w.u(o.sign_hiding, 1);
    w.u(o.cabac_init_present, 1);
    w.ue(0, "num_ref_idx_l0_default_active_minus1");
    w.ue(0, "num_ref_idx_l1_default_active_minus1");
    w.se(o.init_qp_minus26);
    w.u(0, 1);  // constrained intra
    w.u(o.transform_skip, 1);
    w.u(o.cu_qp_delta, 1);
    if (o.cu_qp_delta)
        w.ue(o.diff_cu_qp_delta_depth);
    w.se(o.cb_qp_offset);
    w.se(o.cr_qp_offset);
    w.u(o.slice_chroma_qp_offsets, 1);
    w.u(o.weighted_pred, 1);
    w.u(o.weighted_bipred, 1);
    w.u(o.transquant_bypass, 1);
    w.u(o.tiles, 1);
    w.u(o.wpp, 1);
    if (o.tiles) {
        w.ue(o.tile_cols - 1);
        w.ue(o.tile_rows - 1);
        w.u(o.uniform, 1);
        if (!o.uniform) {
            for (int v : o.col_widths)
                w.ue(v);
            for (int v : o.row_heights)
                w.ue(v);
        }
        w.u(o.loop_filter_across_tiles, 1);
    }
    w.u(o.loop_filter_across_slices, 1);
    const bool control = o.deblocking_disabled || o.deblocking_override || o.beta_div2 || o.tc_div2;
    w.u(control, 1);
    if (control) {
        w.u(o.deblocking_override, 1);
        w.u(o.deblocking_disabled, 1);
        if (!o.deblocking_disabled) {
            w.se(o.beta_div2);
            w.se(o.tc_div2);
        }
    }
    w.u(o.scaling_list_data, 1);  // pps_scaling_list_data_present_flag
    if (o.scaling_list_data)
        write_scaling_list_data(w);
    w.u(o.lists_modification, 1);
    w.ue(o.log2_parallel_merge_level - 2);
    w.u(o.header_extension, 1);
    w.u(o.range_extension || o.multilayer_ext, 1);
    if (o.range_extension || o.multilayer_ext) {
        w.u(o.range_extension, 1);
        w.u(static_cast<bool>(o.multilayer_ext), 1);
        w.u(0, 6);
    }
    if (o.range_extension) {
        if (o.transform_skip)
            w.ue(0);
        w.u(1, 1);  // cross_component_prediction_enabled_flag
        w.u(0, 1);
        w.ue(0);
        w.ue(0);
    }
    if (o.multilayer_ext)
        o.multilayer_ext(w);
    w.trailing();
    return nal_unit(34, w.bytes(), 0, o.layer);
}

}  // namespace hevc_test
