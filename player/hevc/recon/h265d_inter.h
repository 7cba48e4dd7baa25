// Inter prediction units: motion derivation (merge and AMVP) and motion-compensated
// prediction into the current picture.
#pragma once

#include "player/hevc/base/h265d_slice_ctx.h"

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

// Derives the motion of the unit into *m and stores it in the motion map: 0, or
// 0xF0404006 for a reference index beyond its list.
int32_t h265d_derive_motion(H265D_SliceCtx* s, const H265D_PuSyntax* pu, int x0, int y0, int w,
                            int h, int part_idx, H265D_MotionRecord* m);
// Predicts the samples of a unit of motion m from the reference pictures (weights of s->sh).
template <typename P>
void h265d_predict_block(H265D_SliceCtx* s, const H265D_MotionRecord& m, int x0, int y0, int w,
                         int h);

}  // namespace h265d
