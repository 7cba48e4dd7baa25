// Motion-compensated interpolation into 14-bit intermediate samples, and the weighted
// sample prediction that turns one or two intermediates into picture samples. Source
// pointers address sample (0, 0) of the block in a padded reference plane.
#pragma once

#include <cstddef>
#include <cstdint>

namespace h265d {

// Luma (8-tap, quarter-sample fractions) or chroma (4-tap, eighth-sample fractions).
template <typename P>
using H265D_InterpFn = void(int16_t* dst, const P* src, ptrdiff_t src_stride, int w, int h,
                            int frac_x, int frac_y, int bit_depth);

template <typename P>
H265D_InterpFn<P> h265d_interp_luma_c;
template <typename P>
H265D_InterpFn<P> h265d_interp_chroma_c;

struct H265D_Weights {
    int32_t log2_denom;  // 0 when no explicit weights
    int32_t w[2];
    int32_t o[2];  // offsets in sample units of the bit depth
    int32_t explicit_weights;
};

// Writes w x h samples from one (src1 null) or two intermediates, 64 values a row.
template <typename P>
void h265d_weighted_c(P* dst, ptrdiff_t stride, const int16_t* src0, const int16_t* src1, int w,
                      int h, const H265D_Weights* wt, int bit_depth);

}  // namespace h265d
