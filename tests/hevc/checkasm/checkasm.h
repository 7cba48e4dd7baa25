// The checking harness of the kernel table: for every CPU level this processor has, the real
// table set-up runs with the flags masked to that level, and every slot whose kernel changed
// is run on the same seeded random inputs as the plain kernel. Outputs are compared inside
// the block and around it (a form may write nothing the plain kernel does not). The seed is
// printed with every failure; HEVC_CHECKASM_SEED and HEVC_CHECKASM_COUNT set it and the
// number of random trials per slot (CTest runs a fixed seed and a bounded count).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "player/hevc/kernels/h265d_kernel_table.h"

namespace h265d::checkasm {

struct Level {
    std::string name;
    uint32_t flags;  // this level and every lower one
};

uint32_t seed();
int count();  // random trials per slot

const H265D_KernelTable& plain();

// Calls check(level, table, slot) for every slot in [first, last] whose kernel at that
// level differs from the plain one and from the level below. Returns how many it checked.
int for_each_changed(int first, int last,
                     const std::function<void(const Level&, const H265D_KernelTable&, int)>& check);

// A random generator for one slot at one level, seeded from the run's seed.
std::mt19937 rng_for(int slot);

// A sample plane with a border of random samples around the block; two copies are compared.
template <typename P>
struct Canvas {
    static constexpr int kBorder = 16;
    int w, h;
    ptrdiff_t stride;
    std::vector<P> data;

    Canvas(int width, int height, std::mt19937& rng, int max)
        : w(width),
          h(height),
          stride(width + 2 * kBorder + 8),
          data(static_cast<size_t>(stride) * (height + 2 * kBorder)) {
        for (P& v : data)
            v = static_cast<P>(rng() % (max + 1));
    }
    P* block() { return data.data() + kBorder * stride + kBorder; }
    bool inside(size_t i) const {
        const int y = static_cast<int>(i / stride) - kBorder;
        const int x = static_cast<int>(i % stride) - kBorder;
        return x >= 0 && y >= 0 && x < w && y < h;
    }
};

// Compares a form's canvas with the plain kernel's; reports the first difference.
template <typename P>
::testing::AssertionResult same_canvas(const Canvas<P>& want, const Canvas<P>& got) {
    for (size_t i = 0; i < want.data.size(); i++) {
        if (want.data[i] != got.data[i]) {
            const int y = static_cast<int>(i / want.stride) - Canvas<P>::kBorder;
            const int x = static_cast<int>(i % want.stride) - Canvas<P>::kBorder;
            return ::testing::AssertionFailure()
                   << (want.inside(i) ? "wrong sample" : "wrote outside the block") << " at (" << x
                   << ", " << y << ") of " << want.w << "x" << want.h << ": plain "
                   << int(want.data[i]) << ", form " << int(got.data[i]);
        }
    }
    return ::testing::AssertionSuccess();
}

// The failure context: slot, level and seed.
std::string where(const Level& level, int slot);

}  // namespace h265d::checkasm
