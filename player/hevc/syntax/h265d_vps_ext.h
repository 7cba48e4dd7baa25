// The second-layer part of a VPS: its layer sets and vps_extension(). Parsed and checked
// for a decoder created with iLayerExtFlag 1 so that the set is read as coded; only the base
// layer is decoded.
#pragma once

#include "player/hevc/base/h265d_obj.h"

namespace h265d {

// layer_id_included_flag of layer sets 1..vps_num_layer_sets_minus1 and the layer-id lists
// of every set.
void h265d_parse_vps_layer_sets(H265D_Bitstream* bs, H265D_VPS* vps);
// vps_extension() for vps_max_layers_minus1 1, after the alignment bits: 0 or 0xF0404002.
int32_t h265d_parse_vps_extension(IOLV265D_DecObj* obj, H265D_Bitstream* bs, H265D_VPS* vps);

}  // namespace h265d
