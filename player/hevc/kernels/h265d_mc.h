// Motion-compensated interpolation and weighted sample prediction. Source pointers address
// the block's integer position in a bordered reference plane; strides count samples (or
// values for intermediates). Widths and heights are 1..64; 0 or less writes nothing. Luma
// kernels have their quarter-sample fractions fixed by their slot and ignore fx and fy;
// chroma kernels take eighth-sample fractions. The 16-bit members are written for 10-bit
// samples.
//
// The bi-prediction intermediate holds the standard's 14-bit predSamples as int16_t, 64 a
// row. A luma intermediate of a two-dimensional position is in offset form (each value is
// the prediction minus 8192), because its range exceeds int16_t otherwise; consumers take
// a flag that says so. Chroma intermediates never are.
#pragma once

#include <cstddef>
#include <cstdint>

namespace h265d {

struct H265D_KernelTable;

// Uni-prediction into samples (slots 110-149).
template <typename P>
using H265D_PredFn = void(P* dst, ptrdiff_t dst_stride, const P* src, ptrdiff_t src_stride, int w,
                          int h, int fx, int fy);
// First stage: prediction into an intermediate (slots 150-181, 214-221).
template <typename P>
using H265D_PredInterFn = void(int16_t* dst, ptrdiff_t dst_stride, const P* src,
                               ptrdiff_t src_stride, int w, int h, int fx, int fy);
// Second stage: predicts the list-1 block and averages it with the list-0 intermediate
// (`offset_form` set when that is in offset form) into samples (slots 182-213, 222-229).
template <typename P>
using H265D_PredBiFn = void(P* dst, ptrdiff_t dst_stride, const P* src, ptrdiff_t src_stride,
                            const int16_t* inter, int w, int h, int offset_form, int fx, int fy);
// Explicit weighted prediction from intermediates. Offsets are in 8-bit units.
template <typename P>
using H265D_WeightedUniFn = void(int log2_denom, int w, int o, P* dst, ptrdiff_t dst_stride,
                                 const int16_t* src, ptrdiff_t src_stride, int width, int height,
                                 int offset_form);
template <typename P>
using H265D_WeightedBiFn = void(int log2_denom, int w0, int w1, int o0, int o1, P* dst,
                                ptrdiff_t dst_stride, const int16_t* src0, const int16_t* src1,
                                ptrdiff_t src_stride, int width, int height, int offset_form0,
                                int offset_form1);

constexpr int kInterStride = 64;  // values a row of an intermediate
constexpr int kOffsetForm = 8192;

// The standard's interpolation filters by fraction: luma fL (quarter samples, tap k at
// offset k - 3) and chroma fC (eighth samples, tap k at offset k - 1). Row 0 is the
// whole-sample position.
inline constexpr int8_t kLumaFilter[4][8] = {{0, 0, 0, 64, 0, 0, 0, 0},
                                             {-1, 4, -10, 58, 17, -5, 1, 0},
                                             {-1, 4, -11, 40, 40, -11, 4, -1},
                                             {0, 1, -5, 17, 58, -10, 4, -1}};
inline constexpr int8_t kChromaFilter[8][4] = {{0, 64, 0, 0},    {-2, 58, 10, -2}, {-4, 54, 16, -2},
                                               {-6, 46, 28, -4}, {-4, 36, 36, -4}, {-4, 28, 46, -6},
                                               {-2, 16, 54, -4}, {-2, 10, 58, -2}};

// Plain kernels of slots 110-237.
void h265d_init_inter_kernels_c(H265D_KernelTable* table);

}  // namespace h265d
