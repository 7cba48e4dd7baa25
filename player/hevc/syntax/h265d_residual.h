// residual_coding(): last position, sub-block flags, significance, levels, signs with sign
// data hiding, and dequantisation of the coded levels.
#pragma once

#include <cstdint>

#include "player/hevc/base/h265d_slice_ctx.h"

namespace h265d {

// Levels of one transform block into s->coeffs (raster order) and s->residual; the
// transform_skip_flag through *tskip. Returns 0, or IOLV265D_ERR_SLICE_DATA for a level
// beyond 16 bits.
int32_t h265d_parse_residual(H265D_SliceCtx* s, int x0, int y0, int log2_size, int c_idx,
                             int* tskip);

}  // namespace h265d
