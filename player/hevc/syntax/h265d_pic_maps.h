// The picture-wide work maps (per 4x4 block, per CTB, per CTU row: coding tree, motion,
// deblocking edges, filter settings, SAO lines, row progress, wavefront contexts and entry
// points) of the picture being parsed, one zeroed block sized when a picture's first slice
// segment activates its SPS. The block is kept while the format stays and replaced when a
// picture of another size or bit depth comes. A decoder that keeps a picture in flight while
// it parses the next one hands that picture its maps and goes on with the other set.
// Threading: the calling thread, between pictures.
#pragma once

#include "player/hevc/base/h265d_obj.h"

namespace h265d {

// Maps for the active SPS: 0, or 0xF0402000 (logged) when memory is short, the maps then
// gone until a later picture fits them.
int32_t h265d_fit_pic_maps(IOLV265D_DecObj* obj);
// The maps of the picture just parsed, for it to keep: the object goes on with the other set,
// which no picture holds.
H265D_PicMaps* h265d_hand_over_pic_maps(IOLV265D_DecObj* obj);

}  // namespace h265d
