// Stream input: gathers the caller's bytes in the stream buffer, cuts NAL units at start
// codes, checks their headers and hands each to the multithreaded decoder or decodes it at
// once; hands out the pictures the output rules let go.
#pragma once

#include "player/hevc/base/h265d_obj.h"

namespace h265d {

// Decodes one NAL unit (without its start code): 0, kNalNewPicture or an error code.
int32_t h265d_decode_nal(IOLV265D_DecObj* obj, uint8_t* nal, uint32_t len, int32_t sc_len);
// Decode mode: takes the input chunk by chunk and decodes every complete NAL unit.
// Returns 0 with a picture in out, 1 when all input is taken, or an error code.
int32_t h265d_take_input(IOLV265D_DecObj* obj, const IOLV265D_InArgs* in, IOLV265D_OutArgs* out);
// Flush mode: decodes what is held (the last NAL unit included) and hands out one picture.
int32_t h265d_flush(IOLV265D_DecObj* obj, IOLV265D_OutArgs* out);

}  // namespace h265d
