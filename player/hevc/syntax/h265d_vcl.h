// Slice decoding and the picture output stage, as seen by the NAL layer.
#pragma once

#include "player/hevc/base/h265d_obj.h"

namespace h265d {

// Decodes a slice segment NAL unit whose header is in obj->stNal: 0 or an error code.
int32_t h265d_decode_vcl(IOLV265D_DecObj* obj, H265D_Bitstream* bs);
// Its first step: the slice segment header and the picture it starts; *data tells whether
// the slice data that follows in bs is to be decoded.
int32_t h265d_begin_vcl(IOLV265D_DecObj* obj, H265D_Bitstream* bs, bool* data);
// Picks a picture to hand out; output_now forces the oldest waiting picture out. Fills out
// and returns true when there is one.
bool h265d_output_picture(IOLV265D_DecObj* obj, bool output_now, IOLV265D_OutArgs* out);

}  // namespace h265d
