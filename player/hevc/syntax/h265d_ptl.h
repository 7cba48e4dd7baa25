// profile_tier_level(), shared by the VPS, its extension and the SPS.
#pragma once

#include "player/hevc/base/h265d_obj.h"

namespace h265d {

// profile_tier_level(profilePresentFlag, maxNumSubLayersMinus1); never fails.
int32_t h265d_parse_ptl(const IOLV265D_DecObj* obj, H265D_Bitstream* bs,
                        H265D_ProfileTierLevel* ptl, int max_sub_layers_minus1,
                        int profile_present);

}  // namespace h265d
