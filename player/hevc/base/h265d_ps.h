// Parameter-set records (VPS, SPS, PPS) and the structures they embed.
// Records are parsed in place into their slots; iValid is 0 while a record is being filled
// or after a failed parse and 1 after a complete one.
#pragma once

#include <cstdint>

namespace h265d {

constexpr int kMaxSubLayers = 7;
constexpr int kMaxDpbSize = 16;     // sps_max_dec_pic_buffering is capped here
constexpr int kDpbBoundNamed = 18;  // the bound the buffering messages name
constexpr int kMaxStRps = 64;
constexpr int kMaxLtSps = 32;
constexpr int kMaxTileCols = 20;
constexpr int kMaxTileRows = 22;
// Tile boundaries: a tile a CTB of 16 of the largest picture (16384 samples) and one more.
constexpr int kMaxTileBounds = 16384 / 16 + 1;

struct H265D_ProfileTierLevel {
    int32_t general_profile_space;
    int32_t general_tier_flag;
    int32_t general_profile_idc;
    uint8_t general_profile_compatibility_flag[32];
    int32_t general_progressive_source_flag;
    int32_t general_interlaced_source_flag;
    int32_t general_non_packed_constraint_flag;
    int32_t general_frame_only_constraint_flag;
    int32_t general_level_idc;
    int32_t sub_layer_profile_present_flag[kMaxSubLayers];
    int32_t sub_layer_level_present_flag[kMaxSubLayers];
    int32_t sub_layer_profile_idc[kMaxSubLayers];
    int32_t sub_layer_level_idc[kMaxSubLayers];
};

struct H265D_SubLayerHrd {
    uint32_t bit_rate_value_minus1[32];
    uint32_t cpb_size_value_minus1[32];
    uint32_t cpb_size_du_value_minus1[32];
    uint32_t bit_rate_du_value_minus1[32];
    uint8_t cbr_flag[32];
};

struct H265D_Hrd {
    int32_t nal_hrd_parameters_present_flag;
    int32_t vcl_hrd_parameters_present_flag;
    int32_t sub_pic_hrd_params_present_flag;
    int32_t tick_divisor_minus2;
    int32_t du_cpb_removal_delay_increment_length_minus1;
    int32_t sub_pic_cpb_params_in_pic_timing_sei_flag;
    int32_t dpb_output_delay_du_length_minus1;
    int32_t bit_rate_scale;
    int32_t cpb_size_scale;
    int32_t cpb_size_du_scale;
    int32_t initial_cpb_removal_delay_length_minus1;
    int32_t au_cpb_removal_delay_length_minus1;
    int32_t dpb_output_delay_length_minus1;
    int32_t fixed_pic_rate_general_flag[kMaxSubLayers];
    int32_t fixed_pic_rate_within_cvs_flag[kMaxSubLayers];
    int32_t elemental_duration_in_tc_minus1[kMaxSubLayers];
    int32_t low_delay_hrd_flag[kMaxSubLayers];
    int32_t cpb_cnt_minus1[kMaxSubLayers];
    H265D_SubLayerHrd nal[kMaxSubLayers];
    H265D_SubLayerHrd vcl[kMaxSubLayers];
};

struct H265D_SubLayerOrdering {
    int32_t max_dec_pic_buffering;  // *_max_dec_pic_buffering_minus1 + 1
    int32_t max_num_reorder_pics;
    uint32_t max_latency_increase_plus1;
};

// Second-layer part of a VPS: layer sets and the values of vps_extension() for at most two
// layers (nuh_layer_id 0 and 1), filled only for a decoder created with iLayerExtFlag 1.
constexpr int kMaxLayers = 2;
constexpr int kMaxLayerSets = 2;
constexpr int kMaxOutputLayerSets = 4;
constexpr int kMaxRepFormats = 2;

struct H265D_RepFormat {
    int32_t pic_width_vps_in_luma_samples;
    int32_t pic_height_vps_in_luma_samples;
    int32_t chroma_format_vps_idc;
    int32_t separate_colour_plane_vps_flag;
    int32_t bit_depth_vps_luma;  // *_minus8 + 8
    int32_t bit_depth_vps_chroma;
    int32_t conformance_window_vps_flag;
    uint32_t conf_win_vps_offset[4];  // left, right, top, bottom
};

struct H265D_VpsExt {
    uint8_t layer_id_included_flag[kMaxLayerSets][kMaxLayers];
    int32_t NumLayersInIdList[kMaxLayerSets];
    int32_t LayerSetLayerIdList[kMaxLayerSets][kMaxLayers];
    int32_t splitting_flag;
    uint8_t scalability_mask_flag[16];
    int32_t NumScalabilityTypes;
    int32_t dimension_id_len_minus1[16];
    int32_t vps_nuh_layer_id_present_flag;
    int32_t layer_id_in_nuh[kMaxLayers];
    int32_t dimension_id[kMaxLayers][16];
    int32_t view_id_len;
    int32_t NumViews;
    int32_t view_id_val[kMaxLayers];
    uint8_t direct_dependency_flag[kMaxLayers][kMaxLayers];
    // Derived, by nuh_layer_id (equal to the layer index here).
    uint8_t DependencyFlag[kMaxLayers][kMaxLayers];
    int32_t NumDirectRefLayers[kMaxLayers];
    int32_t IdDirectRefLayer[kMaxLayers][kMaxLayers];
    int32_t NumPredictedLayers[kMaxLayers];
    int32_t IdPredictedLayer[kMaxLayers][kMaxLayers];
    int32_t NumIndependentLayers;
    int32_t sub_layers_vps_max_minus1[kMaxLayers];
    int32_t max_tid_ref_present_flag;
    int32_t default_ref_layers_active_flag;
    int32_t vps_num_profile_tier_level_minus1;
    int32_t NumLayerSets;
    int32_t default_output_layer_idc;  // limited to 2
    int32_t NumOutputLayerSets;
    int32_t OlsIdxToLsIdx[kMaxOutputLayerSets];
    uint8_t output_layer_flag[kMaxOutputLayerSets][kMaxLayers];
    uint8_t NecessaryLayerFlag[kMaxOutputLayerSets][kMaxLayers];
    int32_t profile_tier_level_idx[kMaxOutputLayerSets][kMaxLayers];
    int32_t alt_output_layer_flag[kMaxOutputLayerSets];
    int32_t vps_num_rep_formats_minus1;
    H265D_RepFormat rep_format[kMaxRepFormats];
    int32_t vps_rep_format_idx[kMaxLayers];
    int32_t max_one_active_ref_layer_flag;
    int32_t vps_poc_lsb_aligned_flag;
    uint8_t poc_lsb_not_present_flag[kMaxLayers];
    uint32_t max_vps_dec_pic_buffering_minus1[kMaxOutputLayerSets][kMaxLayers][kMaxSubLayers];
    uint32_t max_vps_num_reorder_pics[kMaxOutputLayerSets][kMaxSubLayers];
    uint32_t max_vps_latency_increase_plus1[kMaxOutputLayerSets][kMaxSubLayers];
    int32_t direct_dep_type_len_minus2;
    int32_t direct_dependency_all_layers_flag;
    uint32_t direct_dependency_type[kMaxLayers][kMaxLayers];
    int32_t vps_vui_present_flag;
};

struct H265D_VPS {
    int32_t iValid;
    int32_t vps_video_parameter_set_id;
    int32_t vps_base_layer_internal_flag;
    int32_t vps_base_layer_available_flag;
    int32_t vps_max_layers_minus1;
    int32_t vps_max_sub_layers_minus1;
    int32_t vps_temporal_id_nesting_flag;
    H265D_ProfileTierLevel ptl;
    int32_t vps_sub_layer_ordering_info_present_flag;
    H265D_SubLayerOrdering order[kMaxSubLayers];
    int32_t vps_max_layer_id;
    int32_t vps_num_layer_sets_minus1;
    int32_t vps_timing_info_present_flag;
    uint32_t vps_num_units_in_tick;
    uint32_t vps_time_scale;
    int32_t vps_poc_proportional_to_timing_flag;
    uint32_t vps_num_ticks_poc_diff_one_minus1;
    int32_t vps_num_hrd_parameters;
    int32_t hrd_layer_set_idx;
    int32_t cprms_present_flag;
    H265D_Hrd hrd;
    int32_t vps_extension_flag;
    H265D_VpsExt ext;
};

struct H265D_ScalingList {
    uint8_t scaling_list_pred_mode_flag[4][6];
    uint8_t scaling_list_pred_matrix_id_delta[4][6];
    uint8_t aucDc[4][6];        // scaling_list_dc_coef_minus8 + 8 (sizeId 2 and 3)
    uint8_t aucList[4][6][64];  // ScalingList in coding (up-right diagonal) order
};

struct H265D_StRps {
    int32_t iValid;
    int32_t inter_ref_pic_set_prediction_flag;
    int32_t delta_idx_minus1;
    int32_t delta_rps_sign;
    int32_t abs_delta_rps_minus1;
    int32_t num_negative_pics;
    int32_t num_positive_pics;
    // Derived lists.
    int32_t NumNegativePics;
    int32_t NumPositivePics;
    int32_t NumDeltaPocs;
    int32_t DeltaPocS0[kMaxDpbSize];
    int32_t DeltaPocS1[kMaxDpbSize];
    uint8_t UsedByCurrPicS0[kMaxDpbSize];
    uint8_t UsedByCurrPicS1[kMaxDpbSize];
};

struct H265D_SPS {
    int32_t iValid;
    int32_t sps_video_parameter_set_id;
    int32_t sps_max_sub_layers_minus1;
    int32_t sps_temporal_id_nesting_flag;
    H265D_ProfileTierLevel ptl;
    int32_t sps_seq_parameter_set_id;
    int32_t chroma_format_idc;
    int32_t separate_colour_plane_flag;
    int32_t pic_width_in_luma_samples;
    int32_t pic_height_in_luma_samples;
    int32_t conformance_window_flag;
    int32_t conf_win_left_offset;
    int32_t conf_win_right_offset;
    int32_t conf_win_top_offset;
    int32_t conf_win_bottom_offset;
    int32_t BitDepthY;
    int32_t BitDepthC;
    int32_t log2_max_pic_order_cnt_lsb;
    int32_t sps_sub_layer_ordering_info_present_flag;
    H265D_SubLayerOrdering order[kMaxSubLayers];
    int32_t MinCbLog2SizeY;
    int32_t log2_diff_max_min_luma_coding_block_size;
    int32_t MinTbLog2SizeY;
    int32_t log2_diff_max_min_luma_transform_block_size;
    int32_t max_transform_hierarchy_depth_inter;
    int32_t max_transform_hierarchy_depth_intra;
    int32_t scaling_list_enabled_flag;
    int32_t sps_scaling_list_data_present_flag;
    H265D_ScalingList scaling;
    int32_t amp_enabled_flag;
    int32_t sample_adaptive_offset_enabled_flag;
    int32_t pcm_enabled_flag;
    int32_t PcmBitDepthY;
    int32_t PcmBitDepthC;
    int32_t Log2MinIpcmCbSizeY;
    int32_t log2_diff_max_min_pcm_luma_coding_block_size;
    int32_t pcm_loop_filter_disabled_flag;
    int32_t num_short_term_ref_pic_sets;
    H265D_StRps st_rps[kMaxStRps + 1];  // the last entry serves the slice header's own set
    int32_t long_term_ref_pics_present_flag;
    int32_t num_long_term_ref_pics_sps;
    uint16_t lt_ref_pic_poc_lsb_sps[kMaxLtSps];
    uint8_t used_by_curr_pic_lt_sps_flag[kMaxLtSps];
    int32_t sps_temporal_mvp_enabled_flag;
    int32_t strong_intra_smoothing_enabled_flag;
    // VUI
    int32_t vui_parameters_present_flag;
    int32_t aspect_ratio_info_present_flag;
    int32_t aspect_ratio_idc;
    int32_t sar_width;
    int32_t sar_height;
    int32_t overscan_info_present_flag;
    int32_t overscan_appropriate_flag;
    int32_t video_signal_type_present_flag;
    int32_t video_format;
    int32_t video_full_range_flag;
    int32_t colour_description_present_flag;
    int32_t colour_primaries;
    int32_t transfer_characteristics;
    int32_t matrix_coeffs;
    int32_t chroma_loc_info_present_flag;
    int32_t chroma_sample_loc_type_top_field;
    int32_t chroma_sample_loc_type_bottom_field;
    int32_t neutral_chroma_indication_flag;
    int32_t field_seq_flag;
    int32_t frame_field_info_present_flag;
    int32_t default_display_window_flag;
    int32_t def_disp_win_left_offset;
    int32_t def_disp_win_right_offset;
    int32_t def_disp_win_top_offset;
    int32_t def_disp_win_bottom_offset;
    int32_t vui_timing_info_present_flag;
    uint32_t vui_num_units_in_tick;
    uint32_t vui_time_scale;
    int32_t vui_poc_proportional_to_timing_flag;
    uint32_t vui_num_ticks_poc_diff_one_minus1;
    int32_t vui_hrd_parameters_present_flag;
    H265D_Hrd hrd;
    int32_t bitstream_restriction_flag;
    int32_t tiles_fixed_structure_flag;
    int32_t motion_vectors_over_pic_boundaries_flag;
    int32_t restricted_ref_pic_lists_flag;
    int32_t min_spatial_segmentation_idc;
    int32_t max_bytes_per_pic_denom;
    int32_t max_bits_per_min_cu_denom;
    int32_t log2_max_mv_length_horizontal;
    int32_t log2_max_mv_length_vertical;
    // Extensions
    int32_t sps_extension_present_flag;
    int32_t sps_range_extension_flag;
    int32_t sps_multilayer_extension_flag;
    int32_t sps_3d_extension_flag;
    int32_t sps_extension_5bits;
    // Derived
    int32_t CtbLog2SizeY;
    int32_t CtbSizeY;
    int32_t PicWidthInCtbsY;
    int32_t PicHeightInCtbsY;
    int32_t QpBdOffsetY;
    int32_t QpBdOffsetC;
    int32_t MaxTbLog2SizeY;
};

// The multilayer extension of a second layer's PPS; of the reference-location offsets only
// the last entry is kept.
struct H265D_PpsMultilayer {
    int32_t poc_reset_info_present_flag;
    int32_t pps_infer_scaling_list_flag;
    int32_t pps_scaling_list_ref_layer_id;
    int32_t num_ref_loc_offsets;
    int32_t ref_loc_offset_layer_id;
    int32_t scaled_ref_layer_offset_present_flag;
    int32_t scaled_ref_layer_offsets[4];  // left, top, right, bottom
    int32_t ref_region_offset_present_flag;
    int32_t ref_region_offsets[4];
    int32_t resample_phase_set_present_flag;
    int32_t resample_phases[4];  // luma horizontal and vertical, then chroma
    int32_t colour_mapping_enabled_flag;
};

struct H265D_PPS {
    int32_t iValid;
    int32_t pps_pic_parameter_set_id;
    int32_t pps_seq_parameter_set_id;
    int32_t dependent_slice_segments_enabled_flag;
    int32_t output_flag_present_flag;
    int32_t num_extra_slice_header_bits;
    int32_t sign_data_hiding_enabled_flag;
    int32_t cabac_init_present_flag;
    int32_t num_ref_idx_l0_default_active_minus1;
    int32_t num_ref_idx_l1_default_active_minus1;
    int32_t init_qp_minus26;
    int32_t constrained_intra_pred_flag;
    int32_t transform_skip_enabled_flag;
    int32_t cu_qp_delta_enabled_flag;
    int32_t diff_cu_qp_delta_depth;
    int32_t pps_cb_qp_offset;
    int32_t pps_cr_qp_offset;
    int32_t pps_slice_chroma_qp_offsets_present_flag;
    int32_t weighted_pred_flag;
    int32_t weighted_bipred_flag;
    int32_t transquant_bypass_enabled_flag;
    int32_t tiles_enabled_flag;
    int32_t entropy_coding_sync_enabled_flag;
    int32_t loop_filter_across_tiles_enabled_flag;
    int32_t num_tile_columns;
    int32_t num_tile_rows;
    int32_t uniform_spacing_flag;
    int32_t pps_loop_filter_across_slices_enabled_flag;
    int32_t deblocking_filter_control_present_flag;
    int32_t deblocking_filter_override_enabled_flag;
    int32_t pps_deblocking_filter_disabled_flag;
    int32_t pps_beta_offset;  // pps_beta_offset_div2 * 2
    int32_t pps_tc_offset;    // pps_tc_offset_div2 * 2
    int32_t pps_scaling_list_data_present_flag;
    H265D_ScalingList scaling;
    // levelScale x ScalingFactor for sizeId 0..3, matrixId, qP % 6, in raster order.
    int16_t asFactor4[6][6][16];
    int16_t asFactor8[6][6][64];
    int16_t asFactor16[6][6][256];
    int16_t asFactor32[2][6][1024];
    int32_t lists_modification_present_flag;
    int32_t Log2ParMrgLevel;
    int32_t slice_segment_header_extension_present_flag;
    int32_t pps_extension_present_flag;
    int32_t pps_range_extension_flag;
    int32_t pps_multilayer_extension_flag;
    int32_t pps_3d_extension_flag;
    int32_t pps_extension_5bits;
    H265D_PpsMultilayer multilayer;
    // Tile boundaries in CTBs (colBd, rowBd), for the SPS geometry below.
    int32_t aiColBd[kMaxTileBounds];
    int32_t aiRowBd[kMaxTileBounds];
    // CTB address and tile-id tables of its layout, which the PPS shares with every other
    // of the same layout: pointed at when a picture uses the PPS (H265D_TileTables).
    int32_t* piCtbAddrRsToTs;
    int32_t* piCtbAddrTsToRs;
    int32_t* piTileId;
    // SPS geometry the PPS was parsed for.
    int32_t iTablePicWidthInCtbs;
    int32_t iTablePicHeightInCtbs;
};

// The CTB address and tile-id tables of one tile layout of one picture size, in one pool
// block: CtbAddrRsToTs, CtbAddrTsToRs and TileId of the picture's CTBs, then the colBd and
// rowBd they were built from (room for a tile a CTB).
struct H265D_TileTables {
    int32_t* piBlock;  // null until built
    int32_t iWidthCtbs;
    int32_t iHeightCtbs;
    int32_t iCols;
    int32_t iRows;
};
// Tile layouts whose tables a decoder keeps: the latest picture's and one more, so that a
// picture in flight keeps its tables while the next one builds its own.
constexpr int kTileTableSets = 2;

}  // namespace h265d
