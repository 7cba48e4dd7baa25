// The inter-layer fields of a second layer's slice segment header (a decoder created for
// two layers): whether, and from which of its direct reference layers, the picture is
// predicted.
#pragma once

#include "player/hevc/base/h265d_obj.h"

namespace h265d {

// NumActiveRefLayerPics of a slice of `layer` whose inter-layer fields are in sh.
int32_t h265d_num_active_ref_layer_pics(int32_t layer, const H265D_VPS* vps,
                                        const H265D_SliceHeader* sh);
// Reads the fields of the current slice (nuh_layer_id in obj->stNal) into obj->stSlice,
// with NumActiveRefLayerPics and the layer of each active reference: 0 or 0xF0404005.
int32_t h265d_parse_inter_layer_refs(IOLV265D_DecObj* obj, H265D_Bitstream* bs);

}  // namespace h265d
