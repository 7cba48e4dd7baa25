// A slice segment NAL unit: its header, the picture it may start, then its data.
#pragma once

#include "player/hevc/base/h265d_obj.h"

namespace h265d {

// Decodes a slice segment NAL unit whose header is in obj->stNal: 0 or an error code.
int32_t h265d_decode_vcl(IOLV265D_DecObj* obj, H265D_Bitstream* bs);
// Its first step: the slice segment header and the picture it starts; *data tells whether
// the slice data that follows in bs is to be decoded.
int32_t h265d_begin_vcl(IOLV265D_DecObj* obj, H265D_Bitstream* bs, bool* data);

}  // namespace h265d
