// Dequantisation and inverse transforms with the residual added to the prediction.
// Coefficient blocks are size x size signed 16-bit values in raster order (row y, column x),
// 16-byte aligned. The dequantisation rewrites them in place (a zero stays zero); the
// transforms leave them as they are, so that the residual syntax needs to clear only the
// positions of the block before. Strides count samples. The 16-bit members are written for
// 10-bit samples.
#pragma once

#include <cstddef>
#include <cstdint>

namespace h265d {

struct H265D_KernelTable;

// Flat dequantisation of the first `count` coefficients: scale = levelScale << (qP / 6).
using H265D_DequantFlatFn = void(int count, int32_t scale, int16_t* coeffs);
// Dequantisation with a scaling list: `factors` are m x levelScale for the block's matrix
// and qP % 6, `qp_per` is qP / 6.
using H265D_DequantScaledFn = void(int count, const int16_t* factors, int qp_per, int16_t* coeffs);
// Inverse transform (or transform skip) and add. `col_num` bounds the columns that may hold
// non-zero coefficients (a multiple of 4); only the 16- and 32-point kernels read it.
template <typename P>
using H265D_ItxAddFn = void(ptrdiff_t stride, int16_t* coeffs, P* dst, int col_num);

// Residual of a transquant-bypass block: the coefficients themselves.
template <typename P>
void h265d_bypass_add_c(P* dst, ptrdiff_t stride, const int16_t* coeffs, int log2_size);

// Row k of the 32-point DCT matrix at column n (the smaller sizes use rows k * 32 / N).
int h265d_dct_coef(int k, int n);

// Plain kernels of slots 4-31.
void h265d_init_transform_kernels_c(H265D_KernelTable* table);

}  // namespace h265d
