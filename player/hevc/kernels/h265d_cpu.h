// Processor feature detection for the kernel table. Detection keeps no shared state, so
// several decoders may be created at once. The CPUID source can be replaced for tests.
#pragma once

#include <cstdint>

namespace h265d {

enum : uint32_t {
    H265D_CPU_CMOV = 0x1,
    H265D_CPU_MMX = 0x2,
    H265D_CPU_MMXEXT = 0x4,
    H265D_CPU_SSE = 0x8,
    H265D_CPU_SSE2 = 0x10,
    H265D_CPU_SSE3 = 0x20,
    H265D_CPU_SSSE3 = 0x40,
    H265D_CPU_SSE41 = 0x80,
    H265D_CPU_SSE42 = 0x100,
    H265D_CPU_LZCNT = 0x200,
    H265D_CPU_AVX = 0x400,
    H265D_CPU_XOP = 0x800,
    H265D_CPU_FMA4 = 0x1000,
    H265D_CPU_AVX2 = 0x2000,
    H265D_CPU_FMA3 = 0x4000,
    H265D_CPU_BMI1 = 0x8000,
    H265D_CPU_BMI2 = 0x10000,
    H265D_CPU_CACHELINE_32 = 0x20000,
    H265D_CPU_CACHELINE_64 = 0x40000,
    H265D_CPU_SSE2_SLOW = 0x80000,
    H265D_CPU_SSSE3_FAST_SHUFFLE = 0x100000,
    H265D_CPU_STACK_MOD4 = 0x200000,
    H265D_CPU_SLOW_ATOM = 0x800000,
    H265D_CPU_SLOW_PSHUFB = 0x1000000,
    H265D_CPU_SLOW_PALIGNR = 0x2000000,
    H265D_CPU_SLOW_SHUFFLE_FAM20 = 0x4000000,
};

// Where the register values come from: the processor, or a table in a test.
struct H265D_CpuSource {
    bool (*cpuid_test)();
    void (*cpuid)(uint32_t leaf, uint32_t regs[4]);  // EAX, EBX, ECX, EDX; sub-leaf 0
    void (*xgetbv)(uint32_t index, uint32_t* eax, uint32_t* edx);
};

const H265D_CpuSource* h265d_cpu_native();
uint32_t h265d_cpu_detect(const H265D_CpuSource* src);

}  // namespace h265d
