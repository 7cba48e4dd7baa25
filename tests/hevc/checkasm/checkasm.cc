/*
 * Chooses which kernels are worth checking and hands them to the tests' own check functions.
 * for_each_changed climbs the CPU levels, fills a kernel table for each and compares its slots by
 * function pointer with the plain table and the level below. Seed and trial count come from the
 * environment, are read once and then stay fixed for the run.
 */
#include "tests/hevc/checkasm/checkasm.h"

#include <cstdlib>

#include "player/hevc/kernels/h265d_cpu.h"

namespace h265d::checkasm {

namespace {

// Base 0 lets the value be decimal, 0x hexadecimal or octal. Unset or empty gives the fallback,
// while text that is no number gives 0.
uint32_t env_number(const char* name, uint32_t fallback) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0' ? static_cast<uint32_t>(std::strtoul(v, nullptr, 0))
                                      : fallback;
}

std::vector<Level> levels() {
    const uint32_t native = h265d_cpu_detect(h265d_cpu_native());
    static const std::pair<const char*, uint32_t> kLevels[] = {
        {"sse2", H265D_CPU_SSE2}, {"ssse3", H265D_CPU_SSSE3}, {"sse4.1", H265D_CPU_SSE41},
        {"avx", H265D_CPU_AVX},   {"avx2", H265D_CPU_AVX2},
    };
    std::vector<Level> out;
    uint32_t flags = 0;
    for (const auto& [name, bit] : kLevels) {
        // Bits add up even for a level the processor lacks; masking with native takes those out
        // again.
        flags |= bit;
        if ((native & bit) == bit)
            out.push_back({name, native & flags});
    }
    return out;
}

}  // namespace

uint32_t seed() {
    static const uint32_t s = env_number("HEVC_CHECKASM_SEED", 0x265);
    return s;
}

int count() {
    static const int n = static_cast<int>(env_number("HEVC_CHECKASM_COUNT", 40));
    return n;
}

const H265D_KernelTable& plain() {
    static const H265D_KernelTable t = [] {
        H265D_KernelTable k;
        h265d_fill_kernel_table(&k, 0);
        return k;
    }();
    return t;
}

// The level is not part of the seed, so a slot gets the same inputs at each level, whichever tests
// ran before.
std::mt19937 rng_for(int slot) {
    std::seed_seq seq{seed(), static_cast<uint32_t>(slot)};
    return std::mt19937(seq);
}

std::string where(const Level& level, int slot) {
    return "slot " + std::to_string(slot) + " at " + level.name + ", seed " +
           std::to_string(seed()) + " (HEVC_CHECKASM_SEED)";
}

int for_each_changed(
    int first, int last,
    const std::function<void(const Level&, const H265D_KernelTable&, int)>& check) {
    int checked = 0;
    H265D_KernelTable below = plain();
    for (const Level& level : levels()) {
        H265D_KernelTable t;
        h265d_fill_kernel_table(&t, level.flags);
        for (int slot = first; slot <= last; slot++) {
            const H265D_AnyKernel k = h265d_kernel_slot(&t, slot);
            // A kernel equal to the one below was already checked there, or is the plain one.
            if (k == h265d_kernel_slot(&plain(), slot) || k == h265d_kernel_slot(&below, slot))
                continue;
            SCOPED_TRACE(where(level, slot));
            check(level, t, slot);
            checked++;
            // A failed ASSERT in check returns from its own function alone, so the loop has to ask
            // in order to stop.
            if (::testing::Test::HasFatalFailure())
                return checked;
        }
        below = t;
    }
    return checked;
}

}  // namespace h265d::checkasm
