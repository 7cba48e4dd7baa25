// Video parameter set and profile_tier_level() parsing.
#pragma once

#include "player/hevc/base/h265d_obj.h"

namespace h265d {

// Parses a VPS NAL unit into its slot: 0 or 0xF0404002.
int32_t h265d_parse_vps(IOLV265D_DecObj* obj, H265D_Bitstream* bs);
// profile_tier_level(profilePresentFlag, maxNumSubLayersMinus1); never fails.
int32_t h265d_parse_ptl(const IOLV265D_DecObj* obj, H265D_Bitstream* bs,
                        H265D_ProfileTierLevel* ptl, int max_sub_layers_minus1,
                        int profile_present);

}  // namespace h265d
