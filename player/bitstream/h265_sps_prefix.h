// The start of an H.265 sequence parameter set (seq_parameter_set_rbsp), from
// sps_video_parameter_set_id to the sub-layer ordering information: what the
// player reads the announced picture size and buffer from and what the
// recorder checks before it reads on.
//
// Stateless; nothing is allocated.
#pragma once

#include <cstdint>

#include "player/bitstream/h264_bit_reader.h"

constexpr uint32_t kH265MaxSubLayersMinus1 = 6;

// The syntax elements as read; their ranges are for the callers to check.
struct H265SpsPrefix {
    uint32_t sps_max_sub_layers_minus1 = 0;
    uint32_t sps_seq_parameter_set_id = 0;
    uint32_t chroma_format_idc = 0;
    uint32_t pic_width_in_luma_samples = 0;
    uint32_t pic_height_in_luma_samples = 0;
    uint32_t bit_depth_luma_minus8 = 0;
    uint32_t bit_depth_chroma_minus8 = 0;
    uint32_t log2_max_pic_order_cnt_lsb_minus4 = 0;
    // Of the highest sub-layer.
    uint32_t sps_max_dec_pic_buffering_minus1 = 0;
    // Read up to pic_height_in_luma_samples before the set ran out.
    bool size_read = false;
};

// Reads the prefix from r, which starts at the RBSP after the two-byte NAL
// unit header, and leaves r behind it. True when the whole prefix was read;
// false when the set ends before, or announces more sub-layers than the
// standard allows (then nothing after sps_max_sub_layers_minus1 is read).
bool ReadH265SpsPrefix(H264BitReader& r, H265SpsPrefix* sps);
