// Sample adaptive offset of one CTB of one component. Strides count samples. The 16-bit
// members are written for 10-bit samples.
#pragma once

#include <cstddef>
#include <cstdint>

namespace h265d {

struct H265D_KernelTable;
struct H265D_SaoParam;

// Band offset in place.
template <typename P>
using H265D_SaoBandFn = void(P* dst, ptrdiff_t stride, const H265D_SaoParam* sao, int w, int h,
                             int c_idx);
// Edge offset from `src`, the deblocked block with one sample of its neighbours around it
// (readable from row -1 to h and column -1 to w), into `dst`. `edges` (left, top, right,
// bottom) flag sides whose neighbours may not be used: the samples along such a side keep
// their value where the class looks across it.
template <typename P>
using H265D_SaoEdgeFn = void(P* dst, ptrdiff_t dst_stride, const P* src, ptrdiff_t src_stride,
                             const H265D_SaoParam* sao, const int32_t edges[4], int w, int h,
                             int c_idx);

// Plain kernels of slots 0-3.
void h265d_init_sao_kernels_c(H265D_KernelTable* table);

}  // namespace h265d
