/*
 * Walks the leading fields of an H.265 sequence parameter set in bitstream order, keeping some and
 * reading the rest only to get past them. Because the reader's overrun flag stays set, size_read
 * and the final return value each cover all the reads before them.
 */
#include "player/bitstream/h265_sps_prefix.h"

namespace {

// profile_tier_level (1, max_sub_layers_minus1).
void SkipProfileTierLevel(H264BitReader& r, uint32_t max_sub_layers_minus1) {
    r.skipBits(96);  // general profile, tier, flags and level
    bool profile[kH265MaxSubLayersMinus1] = {};
    bool level[kH265MaxSubLayersMinus1] = {};
    for (uint32_t i = 0; i < max_sub_layers_minus1; ++i) {
        profile[i] = r.readFlag() != 0;
        level[i] = r.readFlag() != 0;
    }
    if (max_sub_layers_minus1 > 0) {
        // The flag pairs and this padding together fill 16 bits: 2 sub-layers take 4 bits of flags
        // and 12 of padding.
        r.skipBits(2 * (8 - max_sub_layers_minus1));  // reserved_zero_2bits
    }
    for (uint32_t i = 0; i < max_sub_layers_minus1; ++i) {
        r.skipBits((profile[i] ? 88 : 0) + (level[i] ? 8 : 0));
    }
}

}  // namespace

bool ReadH265SpsPrefix(H264BitReader& r, H265SpsPrefix* sps) {
    r.readBits(4);  // sps_video_parameter_set_id
    sps->sps_max_sub_layers_minus1 = r.readBits(3);
    // Checked before the call below, where the count indexes six-entry arrays; of the 3-bit values
    // only 7 is refused.
    if (sps->sps_max_sub_layers_minus1 > kH265MaxSubLayersMinus1) {
        return false;
    }
    r.readFlag();  // sps_temporal_id_nesting_flag
    SkipProfileTierLevel(r, sps->sps_max_sub_layers_minus1);
    sps->sps_seq_parameter_set_id = r.readUe();
    sps->chroma_format_idc = r.readUe();
    if (sps->chroma_format_idc == 3) {
        r.readFlag();  // separate_colour_plane_flag
    }
    sps->pic_width_in_luma_samples = r.readUe();
    sps->pic_height_in_luma_samples = r.readUe();
    sps->size_read = !r.overrun();
    if (r.readFlag()) {  // conformance_window_flag
        for (int i = 0; i < 4; ++i) {
            r.readUe();
        }
    }
    sps->bit_depth_luma_minus8 = r.readUe();
    sps->bit_depth_chroma_minus8 = r.readUe();
    sps->log2_max_pic_order_cnt_lsb_minus4 = r.readUe();
    const bool every_sub_layer = r.readFlag() != 0;
    const uint32_t highest = sps->sps_max_sub_layers_minus1;
    // Without the flag only one group of three values is coded. With it, each turn overwrites the
    // last, so the highest sub-layer's value remains.
    for (uint32_t i = every_sub_layer ? 0 : highest; i <= highest; ++i) {
        sps->sps_max_dec_pic_buffering_minus1 = r.readUe();
        r.readUe();  // sps_max_num_reorder_pics
        r.readUe();  // sps_max_latency_increase_plus1
    }
    return !r.overrun();
}
