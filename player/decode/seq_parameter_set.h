// The H.264 sequence parameter set with its VUI and HRD parameters, as the
// parser fills it: all fields int32 (flags 0 or 1, unsigned values as read),
// in the order of the standard's syntax. Zero the record before parsing.
#pragma once

#include <cstdint>

// Plain storage nested three deep: SeqParameterSet holds VuiParameters, which holds HrdParameters
// twice, for the NAL and the VCL figures. A present flag tells whether the fields behind it were
// coded, so test the flag before using the value. Fields ending in _minus1, _minus4 or _minus8
// keep the coded number, and the reader adds the difference back. The arrays are of fixed size, so
// a coded count must be checked against them before it is used as an index.
struct HrdParameters {
    int32_t cpb_cnt_minus1;
    int32_t bit_rate_scale;
    int32_t cpb_size_scale;
    int32_t bit_rate_value_minus1[32];
    int32_t cpb_size_value_minus1[32];
    int32_t cbr_flag[32];
    int32_t initial_cpb_removal_delay_length_minus1;
    int32_t cpb_removal_delay_length_minus1;
    int32_t dpb_output_delay_length_minus1;
    int32_t time_offset_length;
};

struct VuiParameters {
    int32_t aspect_ratio_info_present_flag;
    // The value 255 means that sar_width and sar_height carry the ratio themselves.
    int32_t aspect_ratio_idc;
    int32_t sar_width;
    int32_t sar_height;
    int32_t overscan_info_present_flag;
    int32_t overscan_appropriate_flag;
    int32_t video_signal_type_present_flag;
    int32_t video_format;
    int32_t video_full_range_flag;
    int32_t color_description_present_flag;
    int32_t colour_primaries;
    int32_t transfer_characteristics;
    int32_t matrix_coefficients;
    int32_t chroma_loc_info_present_flag;
    int32_t chroma_sample_loc_type_top_field;
    int32_t chroma_sample_loc_type_bottom_field;
    int32_t timing_info_present_flag;
    // For H.264 the frame rate is time_scale / (2 * num_units_in_tick): 50 and 1 give 25 frames a
    // second. Both are unsigned 32-bit in the stream, so a value from 2^31 up appears negative
    // here.
    int32_t num_units_in_tick;
    int32_t time_scale;
    int32_t fixed_frame_rate_flag;
    int32_t nal_hrd_parameters_present_flag;
    HrdParameters nal_hrd_parameters;
    int32_t vcl_hrd_parameters_present_flag;
    HrdParameters vcl_hrd_parameters;
    int32_t low_delay_hrd_flag;
    int32_t pic_struct_present_flag;
    int32_t bitstream_restriction_flag;
    int32_t motion_vectors_over_pic_boundaries_flag;
    int32_t max_bytes_per_pic_denom;
    int32_t max_bits_per_mb_denom;
    int32_t log2_max_mv_length_vertical;
    int32_t log2_max_mv_length_horizontal;
    int32_t num_reorder_frames;
    int32_t max_dec_frame_buffering;
};

struct SeqParameterSet {
    int32_t valid;
    int32_t profile_idc;
    int32_t constrained_set0_flag;
    int32_t constrained_set1_flag;
    int32_t constrained_set2_flag;
    int32_t constrained_set3_flag;
    int32_t level_idc;
    int32_t seq_parameter_set_id;
    int32_t chroma_format_idc;
    int32_t seq_scaling_matrix_present_flag;
    int32_t seq_scaling_list_present_flag[8];
    int32_t ScalingList4x4[6][16];
    int32_t ScalingList8x8[2][64];
    int32_t UseDefaultScalingMatrix4x4Flag[6];
    int32_t UseDefaultScalingMatrix8x8Flag[2];
    int32_t bit_depth_luma_minus8;
    int32_t bit_depth_chroma_minus8;
    int32_t log2_max_frame_num_minus4;
    int32_t pic_order_cnt_type;
    int32_t log2_max_pic_order_cnt_lsb_minus4;
    int32_t delta_pic_order_always_zero_flag;
    int32_t offset_for_non_ref_pic;
    int32_t offset_for_top_to_bottom_field;
    int32_t num_ref_frames_in_pic_order_cnt_cycle;
    // Signed offsets; the count before them goes up to 255, which fits.
    int32_t offset_for_ref_frame[256];
    int32_t num_ref_frames;
    int32_t gaps_in_frame_num_value_allowed_flag;
    // Counted in macroblocks of 16 pixels: 119 means (119 + 1) * 16 = 1920.
    int32_t pic_width_in_mbs_minus1;
    int32_t pic_height_in_map_units_minus1;
    int32_t frame_mbs_only_flag;
    int32_t mb_adaptive_frame_field_flag;
    int32_t direct_8x8_inference_flag;
    int32_t frame_cropping_flag;
    int32_t frame_cropping_rect_left_offset;
    int32_t frame_cropping_rect_right_offset;
    int32_t frame_cropping_rect_top_offset;
    // Counted in crop units, not pixels. In 4:2:0 frame coding a unit is two rows, so 4 takes 1088
    // rows down to 1080.
    int32_t frame_cropping_rect_bottom_offset;
    int32_t vui_parameters_present_flag;
    VuiParameters vui_seq_parameters;
};
