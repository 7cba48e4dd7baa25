// Picture parameter set parsing, tile scan tables and dequantisation factor tables.
#pragma once

#include "player/hevc/base/h265d_obj.h"

namespace h265d {

// Parses a PPS NAL unit into its slot: 0 or 0xF0404004.
int32_t h265d_parse_pps(IOLV265D_DecObj* obj, H265D_Bitstream* bs);
// Points the PPS at the address and tile-id tables of its tiles for the SPS's picture size,
// when a picture uses it. The decoder keeps the tables of two layouts, shared by every PPS of
// the layout; another layout's are built into the set used longest ago, after the picture in
// flight (if any) is done. 0, or 0xF0402000 (logged) when memory is short.
int32_t h265d_build_tile_tables(IOLV265D_DecObj* obj, const H265D_SPS* sps, H265D_PPS* pps);
void h265d_build_scaling_factors(H265D_PPS* pps, const H265D_SPS* sps);

}  // namespace h265d
