// Slice segment header parsing, POC derivation and activation of the parameter sets.
#pragma once

#include "player/hevc/base/h265d_obj.h"

namespace h265d {

// Parses the header of the slice segment in obj->stBs into obj->stSlice; for the first
// segment of a picture also derives the POC and the reference sets and starts the picture.
// 0 or an error code.
int32_t h265d_parse_slice_header(IOLV265D_DecObj* obj, H265D_Bitstream* bs);

}  // namespace h265d
