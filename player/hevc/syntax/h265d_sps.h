// Sequence parameter set, scaling_list_data() and st_ref_pic_set() parsing.
#pragma once

#include "player/hevc/base/h265d_obj.h"

namespace h265d {

// Parses an SPS NAL unit into its slot: 0 or 0xF0404003.
int32_t h265d_parse_sps(IOLV265D_DecObj* obj, H265D_Bitstream* bs);
// 0 or -1.
int32_t h265d_parse_scaling_list(const IOLV265D_DecObj* obj, H265D_Bitstream* bs,
                                 H265D_ScalingList* sl);
void h265d_set_default_scaling_lists(H265D_ScalingList* sl);
void h265d_set_flat_scaling_lists(H265D_ScalingList* sl);
// st_ref_pic_set(idx) into sps->st_rps[idx], derived and marked valid; 0 or -1. The slice
// header calls it with idx equal to num_short_term_ref_pic_sets.
int32_t h265d_parse_st_rps(const IOLV265D_DecObj* obj, H265D_SPS* sps, H265D_Bitstream* bs,
                           int idx);

}  // namespace h265d
