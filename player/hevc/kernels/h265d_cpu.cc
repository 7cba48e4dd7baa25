/*
 * Turns CPUID answers into a set of feature and speed flags for choosing kernels. All hardware
 * access goes through an H265D_CpuSource, so detection runs the same way on the real processor or
 * on a source with prepared answers. Basic features come first, then the extended leaves, then
 * vendor and model corrections. That order matters, because later steps test, add to or clear
 * flags set earlier.
 */
#include "player/hevc/kernels/h265d_cpu.h"

#include <cpuid.h>

#include <cstring>

namespace h265d {

namespace {

bool native_cpuid_test() {
    return __get_cpuid_max(0, nullptr) != 0;
}

// Subleaf 0 is passed explicitly because leaf 7 depends on ECX as well as EAX.
void native_cpuid(uint32_t leaf, uint32_t regs[4]) {
    __cpuid_count(leaf, 0, regs[0], regs[1], regs[2], regs[3]);
}

// This instruction faults unless the OS has enabled XSAVE, so h265d_cpu_detect tests the OSXSAVE
// bit before calling it.
void native_xgetbv(uint32_t index, uint32_t* eax, uint32_t* edx) {
    uint32_t a;
    uint32_t d;
    __asm__ volatile("xgetbv" : "=a"(a), "=d"(d) : "c"(index));
    *eax = a;
    *edx = d;
}

constexpr H265D_CpuSource kNative = {native_cpuid_test, native_cpuid, native_xgetbv};

bool bit(uint32_t v, int n) {
    return (v >> n) & 1;
}

struct Regs {
    uint32_t eax, ebx, ecx, edx;
};

// The registers start at zero, so a source that leaves one unwritten reports no features in it.
Regs query(const H265D_CpuSource* src, uint32_t leaf) {
    uint32_t r[4] = {0, 0, 0, 0};
    src->cpuid(leaf, r);
    return {r[0], r[1], r[2], r[3]};
}

// Adds base and extended family: 0x00500F10 gives 15 + 5 = 20.
int family_of(uint32_t eax) {
    return ((eax >> 8) & 0xF) + ((eax >> 20) & 0xFF);
}
// The extended model supplies the high digit: 0x000106C2 gives 1 * 16 + 12 = 28.
int model_of(uint32_t eax) {
    return ((eax >> 16) & 0xF) * 16 + ((eax >> 4) & 0xF);
}

int cache_line_from_descriptor(uint32_t byte) {
    static constexpr uint8_t k32[] = {0x0A, 0x0C, 0x41, 0x42, 0x43, 0x44,
                                      0x45, 0x82, 0x83, 0x84, 0x85};
    static constexpr uint8_t k64[] = {0x22, 0x23, 0x25, 0x29, 0x2C, 0x46, 0x47, 0x49, 0x60, 0x66,
                                      0x67, 0x68, 0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7F, 0x86, 0x87};
    for (uint8_t b : k32) {
        if (b == byte) {
            return 32;
        }
    }
    for (uint8_t b : k64) {
        if (b == byte) {
            return 64;
        }
    }
    return 0;
}

// The low byte of EAX says how often to run leaf 2 and is masked out, as it is not a descriptor. A
// register with bit 31 set holds no valid descriptors. The others are scanned a byte at a time,
// and the last known line size wins; 0 means none was found.
int cache_line_from_leaf2(const H265D_CpuSource* src) {
    int size = 0;
    Regs r = query(src, 2);
    int calls = r.eax & 0xFF;
    for (int call = 0; call < calls; call++) {
        if (call > 0) {
            r = query(src, 2);
        }
        uint32_t regs[4] = {r.eax & ~0xFFu, r.ebx, r.ecx, r.edx};
        for (uint32_t v : regs) {
            if (bit(v, 31)) {
                continue;
            }
            for (; v != 0; v >>= 8) {
                int found = cache_line_from_descriptor(v & 0xFF);
                if (found != 0) {
                    size = found;
                }
            }
        }
    }
    return size;
}

uint32_t cache_line_flags(const H265D_CpuSource* src, uint32_t max_leaf, uint32_t max_ext,
                          uint32_t leaf1_ebx) {
    // Leaf 1 gives the CLFLUSH line size in units of 8 bytes, so 8 means 64. The extended cache
    // leaf and then leaf 2 are tried just while the size is still 0. Sizes other than 32 and 64
    // yield no flag.
    int size = ((leaf1_ebx >> 8) & 0xFF) * 8;
    if (size == 0 && max_ext >= 0x80000006u) {
        size = query(src, 0x80000006u).ecx & 0xFF;
    }
    if (size == 0 && max_leaf >= 2) {
        size = cache_line_from_leaf2(src);
    }
    if (size == 32) {
        return H265D_CPU_CACHELINE_32;
    }
    if (size == 64) {
        return H265D_CPU_CACHELINE_64;
    }
    return 0;
}

}  // namespace

const H265D_CpuSource* h265d_cpu_native() {
    return &kNative;
}

uint32_t h265d_cpu_detect(const H265D_CpuSource* src) {
    if (!src->cpuid_test()) {
        return 0;
    }
    Regs leaf0 = query(src, 0);
    uint32_t max_leaf = leaf0.eax;
    if (max_leaf == 0) {
        return 0;
    }
    // The vendor name is spread over EBX, EDX, ECX in that order. The thirteenth byte stays zero
    // and ends the string for strcmp.
    char vendor[13] = {};
    std::memcpy(vendor, &leaf0.ebx, 4);
    std::memcpy(vendor + 4, &leaf0.edx, 4);
    std::memcpy(vendor + 8, &leaf0.ecx, 4);
    const bool intel = std::strcmp(vendor, "GenuineIntel") == 0;
    const bool amd = std::strcmp(vendor, "AuthenticAMD") == 0;

    Regs leaf1 = query(src, 1);
    if (!bit(leaf1.edx, 23)) {
        return 0;
    }
    uint32_t flags = H265D_CPU_MMX;
    if (bit(leaf1.edx, 25)) {
        flags |= H265D_CPU_MMXEXT | H265D_CPU_SSE;
    }
    // Without CMOV detection ends here, so no SSE2 or later flag is ever reported for such a
    // processor.
    if (!bit(leaf1.edx, 15)) {
        return flags;
    }
    flags |= H265D_CPU_CMOV;
    if (bit(leaf1.edx, 26))
        flags |= H265D_CPU_SSE2;
    if (bit(leaf1.ecx, 0))
        flags |= H265D_CPU_SSE3;
    if (bit(leaf1.ecx, 9))
        flags |= H265D_CPU_SSSE3;
    if (bit(leaf1.ecx, 19))
        flags |= H265D_CPU_SSE41;
    if (bit(leaf1.ecx, 20))
        flags |= H265D_CPU_SSE42;
    // AVX needs the CPU bit (28), OSXSAVE (27) and an OS that saves both XMM and YMM state, bits 1
    // and 2 of XCR0. A value of 7 passes; 3 fails because YMM is missing.
    if (bit(leaf1.ecx, 27) && bit(leaf1.ecx, 28)) {
        uint32_t xcr0 = 0;
        uint32_t edx = 0;
        src->xgetbv(0, &xcr0, &edx);
        if ((xcr0 & 6) == 6) {
            flags |= H265D_CPU_AVX;
            if (bit(leaf1.ecx, 12))
                flags |= H265D_CPU_FMA3;
        }
    }
    if (max_leaf >= 7) {
        Regs leaf7 = query(src, 7);
        // Tied to the AVX flag, so the operating system check above covers AVX2 as well. BMI1 and
        // BMI2 use general registers and need no such check.
        if ((flags & H265D_CPU_AVX) && bit(leaf7.ebx, 5))
            flags |= H265D_CPU_AVX2;
        if (bit(leaf7.ebx, 3)) {
            flags |= H265D_CPU_BMI1;
            if (bit(leaf7.ebx, 8))
                flags |= H265D_CPU_BMI2;
        }
    }
    // A default that the family test below may take back, so it has to be set before that.
    if (flags & H265D_CPU_SSSE3) {
        flags |= H265D_CPU_SSSE3_FAST_SHUFFLE;
    }

    // Leaf 0x80000000 returns the highest extended leaf, which must be known before any other
    // extended leaf is used.
    uint32_t max_ext = query(src, 0x80000000u).eax;
    if (max_ext >= 0x80000001u) {
        Regs ext = query(src, 0x80000001u);
        int ext_family = family_of(ext.eax);
        if (bit(ext.ecx, 5))
            flags |= H265D_CPU_LZCNT;
        if (bit(ext.ecx, 6)) {
            flags |= H265D_CPU_SSSE3_FAST_SHUFFLE;
            if (ext_family == 20) {
                flags &= ~H265D_CPU_SSSE3_FAST_SHUFFLE;
                flags |= H265D_CPU_SSE2_SLOW | H265D_CPU_SLOW_SHUFFLE_FAM20;
            }
            if (ext_family == 22)
                flags |= H265D_CPU_SLOW_PALIGNR;
        }
        if (flags & H265D_CPU_AVX) {
            if (bit(ext.ecx, 11))
                flags |= H265D_CPU_XOP;
            if (bit(ext.ecx, 16))
                flags |= H265D_CPU_FMA4;
        }
        if (amd) {
            if (bit(ext.edx, 22))
                flags |= H265D_CPU_MMXEXT;
            if (!(flags & H265D_CPU_LZCNT))
                flags |= H265D_CPU_SLOW_ATOM;
            // Runs after the shuffle flag is settled: an AMD processor with SSE2 but no fast
            // shuffle is marked slow for SSE2.
            if ((flags & H265D_CPU_SSE2) && !(flags & H265D_CPU_SSSE3_FAST_SHUFFLE)) {
                flags |= H265D_CPU_SSE2_SLOW;
            }
        }
    }

    if (intel) {
        int family = family_of(leaf1.eax);
        int model = model_of(leaf1.eax);
        // On these models SSE2 and SSE3 are withdrawn although CPUID reports them, so a caller
        // going by the flags will not pick such kernels.
        if (family == 6 && (model == 9 || model == 13 || model == 14)) {
            flags &= ~(H265D_CPU_SSE2 | H265D_CPU_SSE3);
        }
        if (family == 6 && model == 28) {
            flags |= H265D_CPU_SLOW_ATOM | H265D_CPU_SLOW_PSHUFB | H265D_CPU_SLOW_PALIGNR;
        } else if (family == 6 && (flags & H265D_CPU_SSSE3) && !(flags & H265D_CPU_SSE41) &&
                   model < 23) {
            flags |= H265D_CPU_STACK_MOD4;
        }
    }
    // Processors with SSE4.2 skip the cache line lookup and so carry neither cache line flag.
    if ((intel || std::strcmp(vendor, "CyrixInstead") == 0) && !(flags & H265D_CPU_SSE42)) {
        flags |= cache_line_flags(src, max_leaf, max_ext, leaf1.ebx);
    }
    return flags;
}

}  // namespace h265d
