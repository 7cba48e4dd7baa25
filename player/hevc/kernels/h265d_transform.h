// Inverse transforms with the residual added to the prediction. Coefficients are the
// dequantised values in raster order (row y, column x); strides count samples.
#pragma once

#include <cstddef>
#include <cstdint>

namespace h265d {

template <typename P>
using H265D_ItxAddFn = void(P* dst, ptrdiff_t stride, const int16_t* coeffs, int bit_depth);

template <typename P>
H265D_ItxAddFn<P> h265d_idst4_add_c;
template <typename P>
H265D_ItxAddFn<P> h265d_idct4_add_c;
template <typename P>
H265D_ItxAddFn<P> h265d_idct8_add_c;
template <typename P>
H265D_ItxAddFn<P> h265d_idct16_add_c;
template <typename P>
H265D_ItxAddFn<P> h265d_idct32_add_c;
template <typename P>
H265D_ItxAddFn<P> h265d_transform_skip4_add_c;

// Residual of a transquant-bypass block: the coefficients themselves.
template <typename P>
void h265d_bypass_add_c(P* dst, ptrdiff_t stride, const int16_t* coeffs, int log2_size,
                        int bit_depth);

// Row k of the 32-point DCT matrix at column n (the smaller sizes use rows k * 32 / N).
int h265d_dct_coef(int k, int n);

}  // namespace h265d
