// hrd_parameters() and vui_parameters().
#pragma once

#include "player/hevc/base/h265d_obj.h"

namespace h265d {

// 0 or -1 (after logging).
int32_t h265d_parse_hrd(const IOLV265D_DecObj* obj, H265D_Bitstream* bs, H265D_Hrd* hrd,
                        int common_inf_present, int max_sub_layers_minus1);
// Writes the VUI defaults into the SPS, then parses vui_parameters() when present; 0 or -1.
void h265d_set_vui_defaults(H265D_SPS* sps);
int32_t h265d_parse_vui(const IOLV265D_DecObj* obj, const H265D_VPS* vps, H265D_SPS* sps,
                        H265D_Bitstream* bs);

}  // namespace h265d
