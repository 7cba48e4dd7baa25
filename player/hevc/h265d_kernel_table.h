// The table of sample kernels. Filled once at creation: first every plain kernel, then the
// SIMD forms the processor allows, in rising instruction-set order; read-only afterwards, so
// worker threads may share it. Members keep the slot order of the table; 8-bit members
// serve components of bit depth 8, 16-bit members every other depth.
#pragma once

#include <cstdint>

#include "player/hevc/kernels/h265d_copy.h"

namespace h265d {

struct H265D_KernelTable {
    // Plane copy (slots 255-258): the SAO reference copy and the picture copy, 8/16-bit.
    H265D_PlaneCopyFn<uint8_t>* pfPlaneCopy8;
    H265D_PlaneCopyFn<uint16_t>* pfPlaneCopy16;
    H265D_PlaneCopyFn<uint8_t>* pfPictureCopy8;
    H265D_PlaneCopyFn<uint16_t>* pfPictureCopy16;
    // Picture border extension (slots 259-260).
    H265D_BorderFn<uint8_t>* pfBorder8;
    H265D_BorderFn<uint16_t>* pfBorder16;
};

// Fills every slot with its plain kernel, then applies the SIMD forms allowed by cpu_flags
// (a detected flag word, possibly masked by a test).
void h265d_fill_kernel_table(H265D_KernelTable* table, uint32_t cpu_flags);

void h265d_init_copy_kernels_simd(H265D_KernelTable* table, uint32_t cpu_flags);
void h265d_init_border_kernels_simd(H265D_KernelTable* table, uint32_t cpu_flags);

}  // namespace h265d
