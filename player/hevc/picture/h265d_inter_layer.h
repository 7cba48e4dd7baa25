// The inter-layer reference picture set of a second layer's slice: the pictures of the
// current access unit in the layers it is predicted from.
#pragma once

#include "player/hevc/base/h265d_obj.h"

namespace h265d {

// Fills il from the slice header's active reference layers (obj->stSlice), the VPS's
// dependencies and the current POC: 0 or 0xF0404005. A picture missing from the DPB is an
// entry of slot -1, which the reference lists refuse.
int32_t h265d_build_inter_layer_rps(IOLV265D_DecObj* obj, H265D_InterLayerRps* il);

}  // namespace h265d
