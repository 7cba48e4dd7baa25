// Sample reconstruction of intra blocks, residuals and PCM blocks into the current picture.
#pragma once

#include <cstdint>

#include "player/hevc/base/h265d_slice_ctx.h"

namespace h265d {

// Sample reconstruction, by picture sample type.
template <typename P>
struct H265D_Recon {
    // Intra prediction of one block of component c at (x, y) in that component's samples.
    static void intra_predict(H265D_SliceCtx* s, int c, int x, int y, int log2_size, int mode);
    // Dequantises s->coeffs, transforms it and adds the residual to the prediction.
    static void add_residual(H265D_SliceCtx* s, int c, int x, int y, int log2_size, int tskip,
                             bool intra_luma4);
    // Writes PCM samples read from the slice data at byte offset *pos.
    static void pcm(H265D_SliceCtx* s, int x0, int y0, int log2_size, int32_t* pos);
};

}  // namespace h265d
