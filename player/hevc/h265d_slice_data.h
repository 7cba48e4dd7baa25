// Slice segment data: the CTU loop over tiles and wavefront rows, SAO syntax and the coding
// quadtree down to transform units, reconstructing as it goes. After the last CTU of a
// picture the loop filters run and the picture is finished.
#pragma once

#include "player/hevc/h265d_obj.h"

namespace h265d {

// Decodes the slice data that follows the header in obj->stBs: 0 or 0xF0404006.
int32_t h265d_decode_slice_data(IOLV265D_DecObj* obj, H265D_Bitstream* bs);
// Per-picture reset of the maps the slice decoder fills.
void h265d_reset_picture_maps(IOLV265D_DecObj* obj);

}  // namespace h265d
