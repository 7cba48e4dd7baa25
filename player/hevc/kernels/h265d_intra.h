// Intra sample prediction, reference smoothing and PCM sample stores. `T` and `L` point at
// index 0 of the top row and left column of reference samples, each valid from index -1
// (the corner, equal in both) to 2N - 1, with room for N + 1 more samples below index -1
// that the angular kernels may overwrite with projected samples. The 16-bit members are
// written for 10-bit samples.
#pragma once

#include <cstddef>
#include <cstdint>

namespace h265d {

struct H265D_KernelTable;

template <typename P>
using H265D_IntraPlanarFn = void(const P* T, const P* L, ptrdiff_t stride, P* dst);
// DC, horizontal, vertical and the whole-sample diagonals (modes 2, 18, 34). The edge
// filters of DC, horizontal and vertical apply to luma (c_idx 0) below 32x32.
template <typename P>
using H265D_IntraFn = void(int c_idx, P* T, P* L, ptrdiff_t stride, P* dst);
template <typename P>
using H265D_IntraAngularFn = void(int c_idx, int mode, P* T, P* L, ptrdiff_t stride, P* dst);
// Smoothing of L and T in place (sizes 8, 16, 32); the strong filter of 32x32 blocks when
// the first argument is non-zero and the samples are flat enough.
template <typename P>
using H265D_IntraSmoothFn = void(int strong_enabled, int mode, P* L, P* T);
// Stores N x N PCM values (already at the picture's bit depth), N a row.
template <typename P>
using H265D_PcmStoreFn = void(ptrdiff_t stride, const int16_t* src, P* dst);

// intraPredAngle and invAngle of the angular modes, by mode.
inline constexpr int kH265dIntraAngle[35] = {
    0,   0,   32,  26,  21,  17, 13, 9,  5, 2, 0, -2, -5, -9, -13, -17, -21, -26,
    -32, -26, -21, -17, -13, -9, -5, -2, 0, 2, 5, 9,  13, 17, 21,  26,  32};
inline constexpr int kH265dIntraInvAngle[35] = {
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    -4096, -1638,
    -910, -630, -482, -390, -315, -256, -315, -390, -482, -630, -910, -1638, -4096};

// The angular kernels' projection of the side reference into main[-2] and below, where the
// angle of `mode` needs it for blocks of size n.
template <typename P>
void h265d_intra_project(int mode, int n, P* main, const P* side);

// Plain kernels of slots 32-109.
void h265d_init_intra_kernels_c(H265D_KernelTable* table);

}  // namespace h265d
