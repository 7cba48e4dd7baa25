// Boundary strengths of the deblocking edges, derived CTU by CTU as soon as a CTU's syntax is
// parsed (its maps are then final and in the cache): the edge flags the coding tree left in
// the edge map become the strengths of each 4x4 block's left and top edge segments on the
// 8x8 grid (see the edge map in h265d_slice_ctx.h), with the slice and tile rules applied,
// so that the filters read nothing else to know what to filter.
#pragma once

#include <cstdint>

#include "player/hevc/base/h265d_obj.h"

namespace h265d {

// Strength (0, 1 or 2) of a block's left and top edge segments, from its edge map byte after
// the strength pass.
inline int h265d_bs_ver(uint8_t edge) {
    return edge & 3;
}
inline int h265d_bs_hor(uint8_t edge) {
    return (edge >> 2) & 3;
}

// The strength pass of the CTU at raster address `rs`, whose left and above neighbours have
// had theirs.
void h265d_deblock_strengths_ctu(IOLV265D_DecObj* obj, int rs);

}  // namespace h265d
