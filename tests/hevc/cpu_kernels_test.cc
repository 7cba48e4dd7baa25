// CPU feature detection from injected CPUID tables, kernel selection by flags, and the
// checkasm-style comparison of every SIMD form with its plain kernel.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "player/hevc/h265d_cpu.h"
#include "player/hevc/h265d_kernel_table.h"

namespace {

using namespace h265d;

// A processor described by its CPUID leaves; unlisted leaves read as zero.
struct FakeCpu {
    std::map<uint32_t, std::array<uint32_t, 4>> leaves;
    uint32_t xcr0 = 0;
    bool has_cpuid = true;
};

thread_local const FakeCpu* g_cpu = nullptr;

const H265D_CpuSource kFake = {
    [] { return g_cpu->has_cpuid; },
    [](uint32_t leaf, uint32_t regs[4]) {
        auto it = g_cpu->leaves.find(leaf);
        for (int i = 0; i < 4; i++)
            regs[i] = it == g_cpu->leaves.end() ? 0 : it->second[i];
    },
    [](uint32_t, uint32_t* eax, uint32_t* edx) {
        *eax = g_cpu->xcr0;
        *edx = 0;
    },
};

std::array<uint32_t, 4> vendor_leaf(const char* vendor, uint32_t max_leaf) {
    std::array<uint32_t, 4> r = {max_leaf, 0, 0, 0};
    std::memcpy(&r[1], vendor, 4);
    std::memcpy(&r[3], vendor + 4, 4);
    std::memcpy(&r[2], vendor + 8, 4);
    return r;
}

uint32_t signature(int family, int model) {
    return (family << 8) | ((model & 0xF) << 4) | ((model >> 4) << 16);
}

constexpr uint32_t kEdxBase =
    (1u << 15) | (1u << 23) | (1u << 25) | (1u << 26);              // CMOV MMX SSE SSE2
constexpr uint32_t kEcxSse41 = (1u << 0) | (1u << 9) | (1u << 19);  // SSE3 SSSE3 SSE4.1
constexpr uint32_t kEcxAvx = (1u << 27) | (1u << 28);               // OSXSAVE AVX

uint32_t detect(const FakeCpu& cpu) {
    g_cpu = &cpu;
    return h265d_cpu_detect(&kFake);
}

TEST(HevcCpu, FeatureWordsFromInjectedTables) {
    struct Case {
        const char* name;
        FakeCpu cpu;
        uint32_t must_have;
        uint32_t must_lack;
    };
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
        EXPECT_EQ(flags & c.must_have, c.must_have) << std::hex << flags;
        EXPECT_EQ(flags & c.must_lack, 0u) << std::hex << flags;
    }
}

TEST(HevcCpu, SelectionFollowsTheDecidingBits) {
    H265D_KernelTable plain, sse2, avx;
    h265d_fill_kernel_table(&plain, 0);
    h265d_fill_kernel_table(&sse2, H265D_CPU_SSE2 | H265D_CPU_SSE41);
    h265d_fill_kernel_table(&avx, H265D_CPU_SSE2 | H265D_CPU_AVX);
    EXPECT_EQ(plain.pfBorder8, h265d_extend_border_c<uint8_t>);
    EXPECT_EQ(plain.pfPlaneCopy16, h265d_plane_copy_c<uint16_t>);
    EXPECT_EQ(sse2.pfBorder8, h265d_extend_border8_sse2);
    EXPECT_EQ(sse2.pfPlaneCopy8, h265d_plane_copy8_sse2);
    EXPECT_EQ(avx.pfBorder16, h265d_extend_border16_avx);
    EXPECT_EQ(avx.pfPlaneCopy8, h265d_plane_copy8_avx);
    EXPECT_EQ(avx.pfPictureCopy8, h265d_plane_copy8_sse2) << "AVX replaces the SAO copy only";
}

// checkasm: each level's table against the plain one, on seeded random planes of many
// shapes, with canaries around the written area.
template <typename P>
void check_border(H265D_BorderFn<P>* plain, H265D_BorderFn<P>* simd, uint32_t seed) {
    std::mt19937 rng(seed);
    for (int iter = 0; iter < 40; iter++) {
        const int w = 1 + rng() % 70, h = 1 + rng() % 20;
        const int px = rng() % 40, py = rng() % 9;
        const int stride = w + 2 * px + 16 + static_cast<int>(rng() % 8);
        const int rows = h + 2 * py + 2;
        std::vector<P> a(static_cast<size_t>(stride) * rows + 32);
        for (auto& v : a)
            v = static_cast<P>(rng() & (sizeof(P) == 1 ? 0xFF : 0x3FF));
        std::vector<P> b = a;
        const size_t origin = static_cast<size_t>(py + 1) * stride + px + 8;
        plain(a.data() + origin, stride, w, h, px, py);
        simd(b.data() + origin, stride, w, h, px, py);
        ASSERT_EQ(a, b) << "seed " << seed << " w " << w << " h " << h << " pad " << px << "x"
                        << py;
    }
}

template <typename P>
void check_copy(H265D_PlaneCopyFn<P>* plain, H265D_PlaneCopyFn<P>* simd, uint32_t seed) {
    std::mt19937 rng(seed);
    for (int iter = 0; iter < 40; iter++) {
        const int w = 1 + rng() % 90, h = 1 + rng() % 12;
        const int stride = w + static_cast<int>(rng() % 20);
        std::vector<P> src(static_cast<size_t>(stride) * h);
        for (auto& v : src)
            v = static_cast<P>(rng());
        std::vector<P> a(static_cast<size_t>(stride) * h + 16, static_cast<P>(0x5A));
        std::vector<P> b = a;
        plain(a.data(), stride, src.data(), stride, w, h);
        simd(b.data(), stride, src.data(), stride, w, h);
        ASSERT_EQ(a, b) << "seed " << seed << " w " << w << " h " << h;
    }
}

TEST(HevcKernels, CopyAndBorderFormsMatchPlain) {
    const uint32_t native = h265d_cpu_detect(h265d_cpu_native());
    H265D_KernelTable plain;
    h265d_fill_kernel_table(&plain, 0);
    const uint32_t seed = std::random_device{}();
    for (uint32_t level : {uint32_t{H265D_CPU_SSE2}, uint32_t{H265D_CPU_SSE2 | H265D_CPU_AVX}}) {
        if ((native & level) != level)
            continue;
        H265D_KernelTable t;
        h265d_fill_kernel_table(&t, level);
        check_border(plain.pfBorder8, t.pfBorder8, seed);
        check_border(plain.pfBorder16, t.pfBorder16, seed);
        check_copy(plain.pfPlaneCopy8, t.pfPlaneCopy8, seed);
        check_copy(plain.pfPlaneCopy16, t.pfPlaneCopy16, seed);
        check_copy(plain.pfPictureCopy8, t.pfPictureCopy8, seed);
    }
}

}  // namespace
