// SEI messages: user data, mastering display colour volume, content light level.
#pragma once

#include "player/hevc/base/h265d_obj.h"

namespace h265d {

// Parses every SEI message of the NAL unit; never fails.
int32_t h265d_parse_sei(IOLV265D_DecObj* obj, H265D_Bitstream* bs);

}  // namespace h265d
