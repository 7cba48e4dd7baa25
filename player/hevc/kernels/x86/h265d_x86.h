// SIMD override routines, one per kernel family and instruction-set level, each in its own
// file compiled for that level (<family>_<isa>.cc). A routine replaces only the slots its
// family has forms for at that level; h265d_init_<family>_kernels_simd calls the levels in
// rising order when the CPU flag word has their bit.
#pragma once

namespace h265d {

struct H265D_KernelTable;

void h265d_init_deblock_kernels_sse2(H265D_KernelTable* table);     // 242, 243
void h265d_init_deblock_kernels_sse41(H265D_KernelTable* table);    // 238, 239, 246, 247
void h265d_init_sao_kernels_sse41(H265D_KernelTable* table);        // 0-3
void h265d_init_transform_kernels_sse41(H265D_KernelTable* table);  // 12-31
void h265d_init_intra_kernels_sse41(H265D_KernelTable* table);      // 32-47, 51, 55, 56-101
void h265d_init_inter_kernels_sse41(H265D_KernelTable* table);      // 110-237
void h265d_init_inter_kernels_avx2(H265D_KernelTable* table);       // 110-237
void h265d_init_copy_kernels_sse2(H265D_KernelTable* table);        // 255-258
void h265d_init_copy_kernels_avx(H265D_KernelTable* table);         // 255, 256
void h265d_init_border_kernels_sse2(H265D_KernelTable* table);      // 259, 260
void h265d_init_border_kernels_avx(H265D_KernelTable* table);       // 259, 260

}  // namespace h265d
