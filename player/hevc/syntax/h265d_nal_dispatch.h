// One NAL unit decoded by its type: parameter sets and SEI parsed, slice segments decoded.
#pragma once

#include "player/hevc/base/h265d_obj.h"

namespace h265d {

// The NAL unit of header obj->stNal at nal (len bytes): emulation-prevention bytes removed
// in place, then parsed or decoded by its type; sets both error flags on a failure.
int32_t h265d_decode_payload(IOLV265D_DecObj* obj, uint8_t* nal, uint32_t len);
// Parses or decodes a NAL unit payload by its type: 0 or an error code.
int32_t h265d_dispatch_nal(IOLV265D_DecObj* obj, int type, H265D_Bitstream* bs);

}  // namespace h265d
