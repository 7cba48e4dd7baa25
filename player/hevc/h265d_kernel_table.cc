/*
 * Fills the kernel table in passes that overwrite one another. The plain C kernels go in first, so
 * each slot is set whatever cpu_flags holds; SSE2 and then AVX forms replace them where their flag
 * bit is set. The plain pass has to stay first, as it would undo the SIMD choices.
 */
#include "player/hevc/h265d_kernel_table.h"

#include "player/hevc/h265d_cpu.h"

namespace h265d {

static void init_copy_kernels_c(H265D_KernelTable* t) {
    t->pfPlaneCopy8 = h265d_plane_copy_c<uint8_t>;
    t->pfPlaneCopy16 = h265d_plane_copy_c<uint16_t>;
    t->pfPictureCopy8 = h265d_plane_copy_c<uint8_t>;
    t->pfPictureCopy16 = h265d_plane_copy_c<uint16_t>;
    t->pfBorder8 = h265d_extend_border_c<uint8_t>;
    t->pfBorder16 = h265d_extend_border_c<uint16_t>;
}

void h265d_init_copy_kernels_simd(H265D_KernelTable* t, uint32_t cpu_flags) {
    if (cpu_flags & H265D_CPU_SSE2) {
        t->pfPlaneCopy8 = h265d_plane_copy8_sse2;
        t->pfPlaneCopy16 = h265d_plane_copy16_sse2;
        t->pfPictureCopy8 = h265d_plane_copy8_sse2;
        t->pfPictureCopy16 = h265d_plane_copy16_sse2;
    }
    // Only the plane copies change here: the picture copies keep the SSE2 kernel, or the plain one
    // when that bit is clear.
    if (cpu_flags & H265D_CPU_AVX) {
        t->pfPlaneCopy8 = h265d_plane_copy8_avx;
        t->pfPlaneCopy16 = h265d_plane_copy16_avx;
    }
}

void h265d_init_border_kernels_simd(H265D_KernelTable* t, uint32_t cpu_flags) {
    if (cpu_flags & H265D_CPU_SSE2) {
        t->pfBorder8 = h265d_extend_border8_sse2;
        t->pfBorder16 = h265d_extend_border16_sse2;
    }
    if (cpu_flags & H265D_CPU_AVX) {
        t->pfBorder8 = h265d_extend_border8_avx;
        t->pfBorder16 = h265d_extend_border16_avx;
    }
}

void h265d_fill_kernel_table(H265D_KernelTable* table, uint32_t cpu_flags) {
    init_copy_kernels_c(table);
    h265d_init_copy_kernels_simd(table, cpu_flags);
    h265d_init_border_kernels_simd(table, cpu_flags);
}

}  // namespace h265d
