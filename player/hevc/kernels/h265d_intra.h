// Intra sample prediction. `ref` holds the prepared reference samples: ref[0] is the corner
// p[-1][-1], ref[1 + i] the top row p[i][-1] (i < 2N), and ref[-1 - i] the left column
// p[-1][i] (i < 2N). `edge_filters` enables the DC and pure horizontal/vertical boundary
// smoothing (luma blocks below 32x32).
#pragma once

#include <cstddef>
#include <cstdint>

namespace h265d {

template <typename P>
using H265D_IntraPredFn = void(P* dst, ptrdiff_t stride, const P* ref, int log2_size, int mode,
                               int edge_filters, int bit_depth);

template <typename P>
H265D_IntraPredFn<P> h265d_intra_planar_c;
template <typename P>
H265D_IntraPredFn<P> h265d_intra_dc_c;
template <typename P>
H265D_IntraPredFn<P> h265d_intra_angular_c;

// Reference smoothing ([1 2 1], or the strong bilinear form for 32x32 luma) in place of
// the 4N + 1 samples around ref.
template <typename P>
void h265d_intra_smooth_c(P* ref, int log2_size, bool strong, int bit_depth);

}  // namespace h265d
