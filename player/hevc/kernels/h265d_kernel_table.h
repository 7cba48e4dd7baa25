// The table of sample kernels, 261 slots in the order the drivers index them. Filled once
// at creation: first every plain kernel, then the SIMD forms the processor allows, family
// by family in rising instruction-set order; read-only afterwards, so worker threads may
// share it. 8-bit members serve components of bit depth 8, 16-bit members (written for 10
// bits) every other depth. Every slot's signature is declared once, in its family's header
// (h265d_<family>.h), and used by the plain form (<family>_c.cc) and every SIMD form
// (x86/<family>_<isa>.cc), which install themselves here; the table installs the plain
// copies of h265d_copy.cc itself.
#pragma once

#include <cstddef>
#include <cstdint>

#include "player/hevc/kernels/h265d_copy.h"
#include "player/hevc/kernels/h265d_deblock.h"
#include "player/hevc/kernels/h265d_intra.h"
#include "player/hevc/kernels/h265d_mc.h"
#include "player/hevc/kernels/h265d_sao.h"
#include "player/hevc/kernels/h265d_transform.h"

namespace h265d {

// N slots of 8-bit kernels followed by the same N slots of 16-bit kernels.
template <template <typename> class Fn, int N>
struct H265D_DepthSlots {
    Fn<uint8_t>* a8[N];
    Fn<uint16_t>* a16[N];

    template <typename P>
    Fn<P>** of() {
        if constexpr (sizeof(P) == 1) {
            return a8;
        } else {
            return a16;
        }
    }
    template <typename P>
    Fn<P>* const* of() const {
        if constexpr (sizeof(P) == 1) {
            return a8;
        } else {
            return a16;
        }
    }
};

// The deblocking kernels of one depth: [0] vertical edge, [1] horizontal edge. The skip
// members serve pictures where noFilterP/Q can be set; the others get all-zero flags.
template <typename P>
struct H265D_DeblockSet {
    H265D_DeblockLumaFn<P>* apfLuma[2];
    H265D_DeblockLumaFn<P>* apfLumaSkip[2];
    H265D_DeblockChromaFn<P>* apfChroma[2];
    H265D_DeblockChromaFn<P>* apfChromaSkip[2];
};

struct H265D_KernelTable {
    H265D_SaoBandFn<uint8_t>* pfSaoBand8;    // 0
    H265D_SaoEdgeFn<uint8_t>* pfSaoEdge8;    // 1
    H265D_SaoEdgeFn<uint16_t>* pfSaoEdge16;  // 2
    H265D_SaoBandFn<uint16_t>* pfSaoBand16;  // 3
    // 4-11, 12-19: sizes 4..32 by base + log2(size) - 2, 16-bit after 8-bit.
    H265D_DequantScaledFn* apfDequantScaled[8];
    H265D_DequantFlatFn* apfDequantFlat[8];
    // 20-31: DST 4x4, DCT 4x4, 8x8, 16x16, 32x32, transform skip 4x4.
    H265D_DepthSlots<H265D_ItxAddFn, 6> stItx;
    // 32-95: sizes 4..32 by log2(size) - 2.
    H265D_DepthSlots<H265D_IntraPlanarFn, 4> stIntraPlanar;
    H265D_DepthSlots<H265D_IntraAngularFn, 4> stIntraAngular;
    H265D_DepthSlots<H265D_IntraFn, 4> stIntraDc;
    H265D_DepthSlots<H265D_IntraFn, 4> stIntraVertical;    // mode 26
    H265D_DepthSlots<H265D_IntraFn, 4> stIntraHorizontal;  // mode 10
    H265D_DepthSlots<H265D_IntraFn, 4> stIntraMode34;
    H265D_DepthSlots<H265D_IntraFn, 4> stIntraMode2;
    H265D_DepthSlots<H265D_IntraFn, 4> stIntraMode18;
    H265D_DepthSlots<H265D_IntraSmoothFn, 3> stIntraSmooth;  // 96-101: sizes 8..32
    H265D_DepthSlots<H265D_PcmStoreFn, 4> stPcmStore;        // 102-109
    // 110-141, 150-213: entry 4 * xFrac + yFrac of the quarter-sample luma vector.
    H265D_DepthSlots<H265D_PredFn, 16> stLumaUni;
    // 142-149, 214-229: copy, horizontal, vertical, both.
    H265D_DepthSlots<H265D_PredFn, 4> stChromaUni;
    H265D_DepthSlots<H265D_PredInterFn, 16> stLumaBi1;
    H265D_DepthSlots<H265D_PredBiFn, 16> stLumaBi2;
    H265D_DepthSlots<H265D_PredInterFn, 4> stChromaBi1;
    H265D_DepthSlots<H265D_PredBiFn, 4> stChromaBi2;
    // 230-237: luma uni, luma bi, chroma uni, chroma bi.
    H265D_DepthSlots<H265D_WeightedUniFn, 1> stWeightedUni;
    H265D_DepthSlots<H265D_WeightedBiFn, 1> stWeightedBi;
    H265D_DepthSlots<H265D_WeightedUniFn, 1> stWeightedUniC;
    H265D_DepthSlots<H265D_WeightedBiFn, 1> stWeightedBiC;
    H265D_DeblockSet<uint8_t> stDeblock8;    // 238-245
    H265D_DeblockSet<uint16_t> stDeblock16;  // 246-253
    H265D_MvCompareFn* pfMvCompare;          // 254
    // 255-258: copies that start at a CTB's first column, then one sample to its left.
    H265D_DepthSlots<H265D_PlaneCopyFn, 1> stCopy;
    H265D_DepthSlots<H265D_PlaneCopyFn, 1> stCopyLeft;
    H265D_DepthSlots<H265D_BorderFn, 1> stBorder;  // 259-260

    template <typename P>
    H265D_SaoBandFn<P>* sao_band() const {
        if constexpr (sizeof(P) == 1) {
            return pfSaoBand8;
        } else {
            return pfSaoBand16;
        }
    }
    template <typename P>
    H265D_SaoEdgeFn<P>* sao_edge() const {
        if constexpr (sizeof(P) == 1) {
            return pfSaoEdge8;
        } else {
            return pfSaoEdge16;
        }
    }
    template <typename P>
    const H265D_DeblockSet<P>& deblock() const {
        if constexpr (sizeof(P) == 1) {
            return stDeblock8;
        } else {
            return stDeblock16;
        }
    }
};

constexpr int kKernelSlots = 261;
using H265D_AnyKernel = void (*)();
static_assert(sizeof(H265D_KernelTable) == kKernelSlots * sizeof(H265D_AnyKernel));

// The kernel in a slot, as an untyped pointer (for comparing tables).
H265D_AnyKernel h265d_kernel_slot(const H265D_KernelTable* table, int slot);

// Fills every slot with its plain kernel, then applies the SIMD forms allowed by cpu_flags
// (a detected flag word, possibly masked).
void h265d_fill_kernel_table(H265D_KernelTable* table, uint32_t cpu_flags);

// The flag word of this processor, masked by the hexadecimal value of the environment
// variable OLV265D_CPU_MASK when it is set (0 forces the plain kernels).
uint32_t h265d_cpu_flags_for_decoder();

// SIMD overrides by family, applied in this order. Each calls its instruction-set levels
// in rising order (kernels/x86/<family>_<isa>.cc).
void h265d_init_deblock_kernels_simd(H265D_KernelTable* table, uint32_t cpu_flags);
void h265d_init_sao_kernels_simd(H265D_KernelTable* table, uint32_t cpu_flags);
void h265d_init_transform_kernels_simd(H265D_KernelTable* table, uint32_t cpu_flags);
void h265d_init_intra_kernels_simd(H265D_KernelTable* table, uint32_t cpu_flags);
void h265d_init_inter_kernels_simd(H265D_KernelTable* table, uint32_t cpu_flags);
void h265d_init_copy_kernels_simd(H265D_KernelTable* table, uint32_t cpu_flags);
void h265d_init_border_kernels_simd(H265D_KernelTable* table, uint32_t cpu_flags);

}  // namespace h265d
