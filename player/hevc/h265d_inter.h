// Inter prediction units: motion derivation (merge and AMVP) and motion-compensated
// prediction into the current picture.
#pragma once

#include "player/hevc/h265d_slice_ctx.h"

namespace h265d {

struct H265D_Mvd {
    int32_t x;
    int32_t y;
};

// The parsed prediction_unit() syntax.
struct H265D_PuSyntax {
    int32_t merge_flag;
    int32_t merge_idx;
    int32_t inter_pred_idc;  // 0 list 0, 1 list 1, 2 both
    int32_t ref_idx[2];
    int32_t mvp_flag[2];
    H265D_Mvd mvd[2];
};

// Derives the motion of the unit, stores it in the motion map and predicts its samples.
template <typename P>
int32_t h265d_predict_inter(H265D_SliceCtx* s, const H265D_PuSyntax* pu, int x0, int y0, int w,
                            int h, int part_idx);

}  // namespace h265d
