// Plane copy and picture border extension kernels. Strides count samples.
#pragma once

#include <cstddef>
#include <cstdint>

namespace h265d {

// Copies a w x h block.
template <typename P>
using H265D_PlaneCopyFn = void(P* dst, ptrdiff_t dst_stride, const P* src, ptrdiff_t src_stride,
                               int w, int h);

// Fills pad_x columns left and right and pad_y rows above and below a w x h plane by
// repeating its edge samples (the corners take the corner sample).
template <typename P>
using H265D_BorderFn = void(P* plane, ptrdiff_t stride, int w, int h, int pad_x, int pad_y);

template <typename P>
H265D_PlaneCopyFn<P> h265d_plane_copy_c;
template <typename P>
H265D_BorderFn<P> h265d_extend_border_c;

}  // namespace h265d
