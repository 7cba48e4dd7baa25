// CPU feature detection from injected CPUID tables, and kernel selection by flags: each
// override routine replaces only its own slots, and only when its flag is detected.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "player/hevc/kernels/h265d_cpu.h"
#include "player/hevc/kernels/h265d_kernel_table.h"
#include "player/hevc/kernels/x86/h265d_x86.h"

// GCC 12 takes the leaf vectors of the processor tables below for uninitialised in optimised
// builds, once the tables' initialisation is inlined: a false report.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace {

using namespace h265d;

// A processor described by its CPUID leaves; unlisted leaves read as zero.
struct FakeCpu {
    // The four words are in the order EAX, EBX, ECX, EDX.
    std::vector<std::pair<uint32_t, std::array<uint32_t, 4>>> leaves;
    uint32_t xcr0 = 0;
    bool has_cpuid = true;
};

// The callbacks in kFake are plain function pointers and cannot carry a processor with them, so
// they read it from here. detect must set it before any of them runs; being thread-local, it does
// not mix up tests on different threads.
thread_local const FakeCpu* g_cpu = nullptr;

// The three entries answer whether CPUID exists, what a leaf holds and what XCR0 holds. The last
// ignores the register number it is asked for and reports a zero upper half.
const H265D_CpuSource kFake = {
    [] { return g_cpu->has_cpuid; },
    [](uint32_t leaf, uint32_t regs[4]) {
        std::array<uint32_t, 4> words = {};
        // The whole list is searched, so if a leaf were listed twice the later entry would win.
        for (const auto& [number, listed] : g_cpu->leaves) {
            if (number == leaf)
                words = listed;
        }
        std::memcpy(regs, words.data(), sizeof words);
    },
    [](uint32_t, uint32_t* eax, uint32_t* edx) {
        *eax = g_cpu->xcr0;
        *edx = 0;
    },
};

// CPUID spreads the vendor name over EBX, EDX and ECX in that order, hence the indices 1, 3, 2:
// "GenuineIntel" is stored as "Genu", "ineI", "ntel". The string must have at least 12 characters.
std::array<uint32_t, 4> vendor_leaf(const char* vendor, uint32_t max_leaf) {
    std::array<uint32_t, 4> r = {max_leaf, 0, 0, 0};
    std::memcpy(&r[1], vendor, 4);
    std::memcpy(&r[3], vendor + 4, 4);
    std::memcpy(&r[2], vendor + 8, 4);
    return r;
}

// The low four bits of the model go to bits 4-7 and the rest to bits 16 and up. Family 6 model 42
// (0x2A) gives 0x600 | 0xA0 | 0x20000 = 0x206A0. The family must be at most 15, as there is no
// extended family field here.
uint32_t signature(int family, int model) {
    return (family << 8) | ((model & 0xF) << 4) | ((model >> 4) << 16);
}

constexpr uint32_t kEdxBase =
    (1u << 15) | (1u << 23) | (1u << 25) | (1u << 26);              // CMOV MMX SSE SSE2
constexpr uint32_t kEcxSse41 = (1u << 0) | (1u << 9) | (1u << 19);  // SSE3 SSSE3 SSE4.1
// OSXSAVE says that XCR0 can be read. The AVX bit alone does not show that the system saves the
// wide registers.
constexpr uint32_t kEcxAvx = (1u << 27) | (1u << 28);               // OSXSAVE AVX

// g_cpu still points at cpu after the return, so it is only good for as long as that object lives;
// the next call replaces it.
uint32_t detect(const FakeCpu& cpu) {
    g_cpu = &cpu;
    return h265d_cpu_detect(&kFake);
}

TEST(HevcCpu, FeatureWordsFromInjectedTables) {
    // A flag in neither mask is left unchecked, so a case pins down only what it is about. A
    // must_lack of all ones demands a result of exactly 0.
    struct Case {
        const char* name;
        FakeCpu cpu;
        uint32_t must_have;
        uint32_t must_lack;
    };
    // For AVX the XCR0 value decides: 0x2 has the SSE state but not the YMM state in bit 2, so AVX
    // must stay off although CPUID announces it, while 0x6 has both. The case for model 13 sets
    // the SSE2 and SSE3 bits and still expects both flags gone. The AMD case needs leaf 0x80000000
    // to announce 0x80000001, where bit 22 of EDX brings MMXEXT and the zero ECX means no LZCNT.
    const Case cases[] = {
        {"no cpuid", {{}, 0, false}, 0, 0xFFFFFFFF},
        {"max leaf 0", {{{0, vendor_leaf("GenuineIntel", 0)}}}, 0, 0xFFFFFFFF},
        {"no cmov",
         {{{0, vendor_leaf("GenuineIntel", 1)}, {1, {0, 0, 0, (1u << 23) | (1u << 25)}}}},
         H265D_CPU_MMX | H265D_CPU_SSE | H265D_CPU_MMXEXT,
         H265D_CPU_CMOV | H265D_CPU_SSE2},
        {"sse4.1, ymm state off",
         {{{0, vendor_leaf("GenuineIntel", 1)},
           {1, {signature(6, 42), 0, kEcxSse41 | kEcxAvx | (1u << 20), kEdxBase}}},
          0x2},
         H265D_CPU_SSE2 | H265D_CPU_SSE41 | H265D_CPU_SSE42,
         H265D_CPU_AVX},
        {"avx with os support",
         {{{0, vendor_leaf("GenuineIntel", 7)},
           {1, {signature(6, 60), 0, kEcxSse41 | kEcxAvx | (1u << 12) | (1u << 20), kEdxBase}},
           {7, {0, (1u << 5) | (1u << 3) | (1u << 8), 0, 0}}},
          0x6},
         H265D_CPU_AVX | H265D_CPU_AVX2 | H265D_CPU_FMA3 | H265D_CPU_BMI1 | H265D_CPU_BMI2,
         0},
        {"intel family 6 model 13 loses sse2",
         {{{0, vendor_leaf("GenuineIntel", 1)}, {1, {signature(6, 13), 0, kEcxSse41, kEdxBase}}}},
         H265D_CPU_SSE41,
         H265D_CPU_SSE2 | H265D_CPU_SSE3},
        {"atom model 28",
         {{{0, vendor_leaf("GenuineIntel", 1)}, {1, {signature(6, 28), 0, 1u << 9, kEdxBase}}}},
         H265D_CPU_SLOW_ATOM | H265D_CPU_SLOW_PSHUFB | H265D_CPU_SLOW_PALIGNR,
         0},
        {"cache line from leaf 2",
         {{{0, vendor_leaf("GenuineIntel", 2)},
           {1, {signature(6, 15), 0, 1u << 9, kEdxBase}},
           {2, {0x01 | (0x2C << 8), 0, 0, 0}}}},
         H265D_CPU_CACHELINE_64 | H265D_CPU_STACK_MOD4,
         H265D_CPU_CACHELINE_32},
        {"amd without lzcnt",
         {{{0, vendor_leaf("AuthenticAMD", 1)},
           {1, {0, 0, 0, kEdxBase}},
           {0x80000000, {0x80000001, 0, 0, 0}},
           {0x80000001, {0, 0, 0, 1u << 22}}}},
         H265D_CPU_SLOW_ATOM | H265D_CPU_SSE2_SLOW | H265D_CPU_MMXEXT,
         H265D_CPU_LZCNT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t flags = detect(c.cpu);
        // Masking first and comparing with the mask requires every listed flag, not just one of
        // them.
        EXPECT_EQ(flags & c.must_have, c.must_have) << std::hex << flags;
        EXPECT_EQ(flags & c.must_lack, 0u) << std::hex << flags;
    }
}

// The slots that differ between two tables.
std::set<int> changed_slots(const H265D_KernelTable& a, const H265D_KernelTable& b) {
    std::set<int> out;
    for (int slot = 0; slot < kKernelSlots; slot++) {
        if (h265d_kernel_slot(&a, slot) != h265d_kernel_slot(&b, slot))
            out.insert(slot);
    }
    return out;
}

// Both ends of a span belong to it, so {51, 51} is the single slot 51.
std::set<int> range(std::initializer_list<std::pair<int, int>> spans) {
    std::set<int> out;
    for (auto [first, last] : spans) {
        for (int s = first; s <= last; s++)
            out.insert(s);
    }
    return out;
}

// What each override routine may replace. `complete` marks routines whose family has all of
// its forms, which must then replace exactly these slots.
struct Override {
    const char* name;
    void (*routine)(H265D_KernelTable*);
    std::set<int> slots;
    bool complete;
};

// Built once, on the first call, and shared by both tests below. The names are keys: the selection
// test finds its routines by them, so a renamed entry must be renamed in its cases too.
const std::vector<Override>& overrides() {
    static const std::vector<Override> kOverrides = {
        {"deblock sse2", h265d_init_deblock_kernels_sse2, range({{242, 243}}), true},
        {"deblock sse4.1", h265d_init_deblock_kernels_sse41, range({{238, 239}, {246, 247}}), true},
        {"sao sse4.1", h265d_init_sao_kernels_sse41, range({{0, 3}}), true},
        {"transform sse4.1", h265d_init_transform_kernels_sse41, range({{12, 31}}), true},
        {"intra sse4.1", h265d_init_intra_kernels_sse41,
         range({{32, 47}, {51, 51}, {55, 55}, {56, 101}}), true},
        {"inter sse4.1", h265d_init_inter_kernels_sse41, range({{110, 237}}), true},
        {"inter avx2", h265d_init_inter_kernels_avx2, range({{110, 237}}), true},
        {"copy sse2", h265d_init_copy_kernels_sse2, range({{255, 258}}), true},
        {"copy avx", h265d_init_copy_kernels_avx, range({{255, 256}}), true},
        {"border sse2", h265d_init_border_kernels_sse2, range({{259, 260}}), true},
        {"border avx", h265d_init_border_kernels_avx, range({{259, 260}}), true},
    };
    return kOverrides;
}

TEST(HevcCpu, EachOverrideRoutineFillsItsSlots) {
    H265D_KernelTable plain;
    // Flags of 0 select no override, which makes this the table of plain kernels.
    h265d_fill_kernel_table(&plain, 0);
    for (const Override& o : overrides()) {
        SCOPED_TRACE(o.name);
        // Every routine starts from a fresh plain table, so slots filled by an earlier one cannot
        // hide what this one does.
        H265D_KernelTable t = plain;
        o.routine(&t);
        const std::set<int> changed = changed_slots(plain, t);
        // This loop names each slot replaced out of turn. The comparison of the sets after it also
        // finds slots that should have been replaced and were not.
        for (int slot : changed) {
            EXPECT_TRUE(o.slots.count(slot)) << "replaced slot " << slot;
        }
        if (o.complete) {
            EXPECT_EQ(changed, o.slots);
        }
    }
}

// Processors given by their CPUID words: which slots leave their plain kernels.
TEST(HevcCpu, SelectionFromInjectedCpuidWords) {
    const uint32_t ecx_sse41 = kEcxSse41 | (1u << 20);  // with SSE4.2
    struct Case {
        const char* name;
        FakeCpu cpu;
        // Applied in the order listed, so a later routine wins where slots overlap. "inter avx2"
        // must follow "inter sse4.1", since both fill 110-237, and the AVX copy and border
        // routines must follow the SSE2 ones.
        std::vector<const char*> routines;  // the overrides that apply
    };
    // XCR0 0x3 lacks the YMM bit and 0x7 has it. The processor with AVX2 therefore expects the
    // same routines under 0x3 as one with SSE4.1 alone. The case without CMOV sets the SSE2 bit
    // and still expects no override, and model 13 loses SSE2 and with it the deblock, copy and
    // border routines.
    const Case cases[] = {
        {"no CPUID", {{}, 0, false}, {}},
        {"MMX and SSE without CMOV",
         {{{0, vendor_leaf("GenuineIntel", 1)},
           {1, {0, 0, 0, (1u << 23) | (1u << 25) | (1u << 26)}}}},
         {}},
        {"SSE2 only",
         {{{0, vendor_leaf("AuthenticAMD", 1)}, {1, {signature(15, 4), 0, 0, kEdxBase}}}},
         {"deblock sse2", "copy sse2", "border sse2"}},
        {"SSE4.1 without OS support for AVX",
         {{{0, vendor_leaf("GenuineIntel", 7)},
           {1, {signature(6, 60), 0, ecx_sse41 | kEcxAvx, kEdxBase}}},
          0x3},
         {"deblock sse2", "deblock sse4.1", "sao sse4.1", "transform sse4.1", "intra sse4.1",
          "inter sse4.1", "copy sse2", "border sse2"}},
        {"AVX",
         {{{0, vendor_leaf("GenuineIntel", 7)},
           {1, {signature(6, 60), 0, ecx_sse41 | kEcxAvx, kEdxBase}}},
          0x7},
         {"deblock sse2", "deblock sse4.1", "sao sse4.1", "transform sse4.1", "intra sse4.1",
          "inter sse4.1", "copy sse2", "copy avx", "border sse2", "border avx"}},
        {"AVX2",
         {{{0, vendor_leaf("GenuineIntel", 7)},
           {1, {signature(6, 60), 0, ecx_sse41 | kEcxAvx, kEdxBase}},
           {7, {0, 1u << 5, 0, 0}}},
          0x7},
         {"deblock sse2", "deblock sse4.1", "sao sse4.1", "transform sse4.1", "intra sse4.1",
          "inter sse4.1", "copy sse2", "copy avx", "border sse2", "border avx", "inter avx2"}},
        {"AVX2 without OS support for AVX",
         {{{0, vendor_leaf("GenuineIntel", 7)},
           {1, {signature(6, 60), 0, ecx_sse41 | kEcxAvx, kEdxBase}},
           {7, {0, 1u << 5, 0, 0}}},
          0x3},
         {"deblock sse2", "deblock sse4.1", "sao sse4.1", "transform sse4.1", "intra sse4.1",
          "inter sse4.1", "copy sse2", "border sse2"}},
        {"Intel family 6 model 13 loses SSE2",
         {{{0, vendor_leaf("GenuineIntel", 2)}, {1, {signature(6, 13), 0, 0, kEdxBase}}}},
         {}},
    };
    H265D_KernelTable plain;
    h265d_fill_kernel_table(&plain, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The expected table is built by calling the listed routines directly, without any flags,
        // so it does not depend on the detection and selection being tested.
        H265D_KernelTable want = plain;
        for (const char* name : c.routines) {
            for (const Override& o : overrides()) {
                // The std::string makes this a comparison of the text; two const char pointers
                // would compare addresses.
                if (std::string(o.name) == name)
                    o.routine(&want);
            }
        }
        H265D_KernelTable got;
        // The detected flags go straight into the table, so a case covers the path from CPUID
        // words to chosen kernels as a whole. An empty difference means that no slot was left
        // plain or replaced against expectation.
        h265d_fill_kernel_table(&got, detect(c.cpu));
        EXPECT_TRUE(changed_slots(want, got).empty());
    }
}

}  // namespace
