/*
 * Reads the profile, tier and level fields into the caller's structure, strictly in bitstream
 * order, since each read or skip moves the shared reader on. The general part comes first, then
 * the presence flags of the sub-layers, then the data those flags announce. Odd values are only
 * logged and parsing goes on, so the reader still ends where the caller's next field starts.
 */
#include "player/hevc/syntax/h265d_ptl.h"

namespace h265d {

int32_t h265d_parse_ptl(const IOLV265D_DecObj* obj, H265D_Bitstream* bs,
                        H265D_ProfileTierLevel* ptl, int max_sub_layers_minus1,
                        int profile_present) {
    // Without a profile the general profile fields keep what the caller had in them; the level
    // below is read either way.
    if (profile_present) {
        ptl->general_profile_space = h265d_bs_read_bits(bs, 2);
        if (ptl->general_profile_space != 0) {
            h265d_log(obj, 1,
                      "IOLV265D_Decode : The value of general_profile_space is %d, should be "
                      "equal to 0!\n",
                      ptl->general_profile_space);
        }
        ptl->general_tier_flag = h265d_bs_read_bit(bs);
        ptl->general_profile_idc = h265d_bs_read_bits(bs, 5);
        for (int j = 0; j < 32; j++) {
            ptl->general_profile_compatibility_flag[j] = h265d_bs_read_bit(bs);
        }
        ptl->general_progressive_source_flag = h265d_bs_read_bit(bs);
        ptl->general_interlaced_source_flag = h265d_bs_read_bit(bs);
        ptl->general_non_packed_constraint_flag = h265d_bs_read_bit(bs);
        ptl->general_frame_only_constraint_flag = h265d_bs_read_bit(bs);
        // Reserved bits. With them the profile part is 2 + 1 + 5 + 32 + 4 + 43 + 1 = 88 bits, and
        // any other total would misplace the level.
        h265d_bs_skip_bits(bs, 43);
        h265d_bs_skip_bits(bs, 1);
    }
    ptl->general_level_idc = h265d_bs_read_bits(bs, 8);
    if (ptl->general_level_idc > 186) {
        h265d_log(obj, 1, "IOLV265D_Decode : The value of general_level_idc is %d, too large!\n",
                  ptl->general_level_idc);
    }
    // The flags of all sub-layers precede the data of the first, hence two loops.
    for (int i = 0; i < max_sub_layers_minus1; i++) {
        ptl->sub_layer_profile_present_flag[i] = h265d_bs_read_bit(bs);
        ptl->sub_layer_level_present_flag[i] = h265d_bs_read_bit(bs);
    }
    if (max_sub_layers_minus1 > 0) {
        // Pads the flags to eight pairs, 16 bits in all: with 2 sub-layers, 4 bits were read and
        // 12 are skipped.
        h265d_bs_skip_bits(bs, 2 * (8 - max_sub_layers_minus1));
    }
    for (int i = 0; i < max_sub_layers_minus1; i++) {
        if (ptl->sub_layer_profile_present_flag[i]) {
            h265d_bs_skip_bits(bs, 2 + 1);
            ptl->sub_layer_profile_idc[i] = h265d_bs_read_bits(bs, 5);
            // The same 88-bit layout as the general part, of which only the 5-bit idc is kept.
            h265d_bs_skip_bits(bs, 32 + 4 + 43 + 1);
        }
        if (ptl->sub_layer_level_present_flag[i]) {
            ptl->sub_layer_level_idc[i] = h265d_bs_read_bits(bs, 8);
        }
    }
    return 0;
}

}  // namespace h265d
