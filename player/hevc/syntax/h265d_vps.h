// Video parameter set parsing.
#pragma once

#include "player/hevc/base/h265d_obj.h"

namespace h265d {

// Parses a VPS NAL unit into its slot: 0 or 0xF0404002.
int32_t h265d_parse_vps(IOLV265D_DecObj* obj, H265D_Bitstream* bs);

}  // namespace h265d
