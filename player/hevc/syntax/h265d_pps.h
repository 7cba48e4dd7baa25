// Picture parameter set parsing, tile scan tables and dequantisation factor tables.
#pragma once

#include "player/hevc/base/h265d_obj.h"

namespace h265d {

// Parses a PPS NAL unit into its slot: 0 or 0xF0404004.
int32_t h265d_parse_pps(IOLV265D_DecObj* obj, H265D_Bitstream* bs);
// colBd/rowBd from the column widths and row heights in obj, then the address and tile-id
// tables for the SPS's picture size.
void h265d_build_tile_tables(IOLV265D_DecObj* obj, const H265D_SPS* sps, H265D_PPS* pps);
void h265d_build_scaling_factors(H265D_PPS* pps, const H265D_SPS* sps);

}  // namespace h265d
