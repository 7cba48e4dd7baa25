/*
 * Builds the table through which the decoder reaches its sample kernels, and works out the
 * processor flags that choose among them. Plain kernels go in first, then each family's SIMD
 * initialiser replaces entries for the instruction sets its flags allow, so whichever writes a
 * slot last wins. A flag that is absent or masked off leaves the earlier kernel in place. The slot
 * numbers are tied to the struct layout by compile-time checks.
 */
#include "player/hevc/kernels/h265d_kernel_table.h"

#include <cstdlib>
#include <cstring>

#include "player/hevc/kernels/h265d_cpu.h"
#include "player/hevc/kernels/x86/h265d_x86.h"

namespace h265d {

// The members keep the slot numbers the drivers compute.
static_assert(offsetof(H265D_KernelTable, apfDequantScaled) == 4 * sizeof(H265D_AnyKernel));
// Each offset is the sum of the members before it, here 4 + 8 + 8 pointers. Inserting, resizing or
// reordering a member stops the build instead of silently shifting the slot numbers.
static_assert(offsetof(H265D_KernelTable, stItx) == 20 * sizeof(H265D_AnyKernel));
static_assert(offsetof(H265D_KernelTable, stIntraPlanar) == 32 * sizeof(H265D_AnyKernel));
static_assert(offsetof(H265D_KernelTable, stIntraSmooth) == 96 * sizeof(H265D_AnyKernel));
static_assert(offsetof(H265D_KernelTable, stLumaUni) == 110 * sizeof(H265D_AnyKernel));
static_assert(offsetof(H265D_KernelTable, stChromaUni) == 142 * sizeof(H265D_AnyKernel));
static_assert(offsetof(H265D_KernelTable, stLumaBi1) == 150 * sizeof(H265D_AnyKernel));
static_assert(offsetof(H265D_KernelTable, stChromaBi1) == 214 * sizeof(H265D_AnyKernel));
static_assert(offsetof(H265D_KernelTable, stWeightedUni) == 230 * sizeof(H265D_AnyKernel));
static_assert(offsetof(H265D_KernelTable, stDeblock8) == 238 * sizeof(H265D_AnyKernel));
static_assert(offsetof(H265D_KernelTable, pfMvCompare) == 254 * sizeof(H265D_AnyKernel));
static_assert(offsetof(H265D_KernelTable, stBorder) == 259 * sizeof(H265D_AnyKernel));

namespace {

void init_copy_kernels_c(H265D_KernelTable* t) {
    // One plain function serves both start positions, because it fills the stCopy and stCopyLeft
    // slots alike.
    t->stCopy.a8[0] = t->stCopyLeft.a8[0] = h265d_plane_copy_c<uint8_t>;
    t->stCopy.a16[0] = t->stCopyLeft.a16[0] = h265d_plane_copy_c<uint16_t>;
    t->stBorder.a8[0] = h265d_extend_border_c<uint8_t>;
    t->stBorder.a16[0] = h265d_extend_border_c<uint16_t>;
}

}  // namespace

H265D_AnyKernel h265d_kernel_slot(const H265D_KernelTable* table, int slot) {
    H265D_AnyKernel fn;
    // Copies the pointer's bytes, which avoids reading a typed member through an unrelated pointer
    // type. The slot is not range-checked and must lie in 0 to kKernelSlots - 1.
    std::memcpy(&fn, reinterpret_cast<const unsigned char*>(table) + slot * sizeof(fn), sizeof(fn));
    return fn;
}

void h265d_init_deblock_kernels_simd(H265D_KernelTable* t, uint32_t flags) {
    // Levels run from lowest to highest, so a slot written by both ends up with the SSE4.1 kernel.
    if (flags & H265D_CPU_SSE2)
        h265d_init_deblock_kernels_sse2(t);
    if (flags & H265D_CPU_SSE41)
        h265d_init_deblock_kernels_sse41(t);
}

void h265d_init_sao_kernels_simd(H265D_KernelTable* t, uint32_t flags) {
    if (flags & H265D_CPU_SSE41)
        h265d_init_sao_kernels_sse41(t);
}

void h265d_init_transform_kernels_simd(H265D_KernelTable* t, uint32_t flags) {
    if (flags & H265D_CPU_SSE41)
        h265d_init_transform_kernels_sse41(t);
}

void h265d_init_intra_kernels_simd(H265D_KernelTable* t, uint32_t flags) {
    if (flags & H265D_CPU_SSE41)
        h265d_init_intra_kernels_sse41(t);
}

void h265d_init_inter_kernels_simd(H265D_KernelTable* t, uint32_t flags) {
    if (flags & H265D_CPU_SSE41)
        h265d_init_inter_kernels_sse41(t);
    // AVX2 forms need the operating system's AVX state as well, which the AVX bit says.
    if ((flags & (H265D_CPU_AVX | H265D_CPU_AVX2)) == (H265D_CPU_AVX | H265D_CPU_AVX2))
        h265d_init_inter_kernels_avx2(t);
}

void h265d_init_copy_kernels_simd(H265D_KernelTable* t, uint32_t flags) {
    if (flags & H265D_CPU_SSE2)
        h265d_init_copy_kernels_sse2(t);
    if (flags & H265D_CPU_AVX)
        h265d_init_copy_kernels_avx(t);
}

void h265d_init_border_kernels_simd(H265D_KernelTable* t, uint32_t flags) {
    if (flags & H265D_CPU_SSE2)
        h265d_init_border_kernels_sse2(t);
    if (flags & H265D_CPU_AVX)
        h265d_init_border_kernels_avx(t);
}

void h265d_fill_kernel_table(H265D_KernelTable* t, uint32_t flags) {
    // The plain initialisers must precede the SIMD ones, or they would overwrite the faster
    // kernels. The border slots get their plain kernels from init_copy_kernels_c, though their
    // SIMD forms have an initialiser of their own.
    h265d_init_deblock_kernels_c(t);
    h265d_init_sao_kernels_c(t);
    h265d_init_transform_kernels_c(t);
    h265d_init_intra_kernels_c(t);
    h265d_init_inter_kernels_c(t);
    init_copy_kernels_c(t);
    h265d_init_deblock_kernels_simd(t, flags);
    h265d_init_sao_kernels_simd(t, flags);
    h265d_init_transform_kernels_simd(t, flags);
    h265d_init_intra_kernels_simd(t, flags);
    h265d_init_inter_kernels_simd(t, flags);
    h265d_init_copy_kernels_simd(t, flags);
    h265d_init_border_kernels_simd(t, flags);
}

uint32_t h265d_cpu_flags_for_decoder() {
    uint32_t flags = h265d_cpu_detect(h265d_cpu_native());
    // An unset or empty variable keeps the detected flags. The mask can only clear bits, never add
    // an instruction set the processor lacks: 1FF drops AVX and the flags above it. Text that does
    // not start as a hexadecimal number parses as 0 and so selects the plain kernels.
    if (const char* mask = std::getenv("OLV265D_CPU_MASK"); mask != nullptr && *mask != '\0') {
        flags &= static_cast<uint32_t>(std::strtoul(mask, nullptr, 16));
    }
    return flags;
}

}  // namespace h265d
