// Deblocking of 8 lines along one edge, as two segments of 4 lines (entry 0 of each array
// for lines 0-3, entry 1 for lines 4-7). `q0` addresses the first q-side sample of line 0.
// Vertical-edge kernels cross the edge by one sample and run along it by the stride;
// horizontal-edge kernels the other way round. A segment with tc 0 is left alone; a side
// flagged no_p / no_q keeps its samples (transquant bypass, PCM without loop filter). The
// 16-bit members are written for 10-bit samples.
#pragma once

#include <cstddef>
#include <cstdint>

namespace h265d {

struct H265D_KernelTable;
struct H265D_MotionRecord;

template <typename P>
using H265D_DeblockLumaFn = void(P* q0, ptrdiff_t stride, const int32_t beta[2],
                                 const int32_t tc[2], const int32_t no_p[2], const int32_t no_q[2]);
template <typename P>
using H265D_DeblockChromaFn = void(P* q0, ptrdiff_t stride, const int32_t tc[2],
                                   const int32_t no_p[2], const int32_t no_q[2]);
// Boundary strength of an inter edge from the motion of its two sides: 0 when both predict
// from the same pictures with vectors less than a whole sample apart, else 1 (low byte).
using H265D_MvCompareFn = uint16_t(const H265D_MotionRecord* q, const H265D_MotionRecord* p);

// Plain kernels of slots 238-254.
void h265d_init_deblock_kernels_c(H265D_KernelTable* table);

}  // namespace h265d
