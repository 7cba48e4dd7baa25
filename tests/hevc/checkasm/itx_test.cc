// Dequantisation (slots 4-19) and inverse transforms (20-31).
#include <algorithm>

#include "tests/hevc/checkasm/checkasm.h"

namespace h265d::checkasm {
namespace {

// Indexed by qp % 6. Every six steps of qp double the scale, so qp 27 gives 57 << 4 = 912.
constexpr int kLevelScale[6] = {40, 45, 51, 57, 64, 72};

// Coefficients as the syntax delivers them: sparse or dense, small or at the 16-bit ends.
int16_t random_coeff(std::mt19937& rng) {
    switch (rng() % 8) {
        case 0:
            return rng() % 2 ? 32767 : -32768;
        case 1:
        case 2:
            return 0;
        default:
            // The inner cast keeps the low 16 bits as a signed value, and the shift by 0 to 14
            // spreads the magnitudes: after a shift by 14 only -2 to 1 remain.
            return static_cast<int16_t>(static_cast<int16_t>(rng()) >> (rng() % 15));
    }
}

TEST(HevcCheckasm, Dequantisation) {
    for_each_changed(4, 19, [](const Level&, const H265D_KernelTable& t, int slot) {
        std::mt19937 rng = rng_for(slot);
        const bool scaled = slot < 12;
        // Each group of four slots runs through the sizes 4, 8, 16 and 32. Slot 15 gives 2 + 11 %
        // 4 = 5, a 32x32 block.
        const int log2 = 2 + (slot - 4) % 4;
        const int n = 1 << log2;
        for (int trial = 0; trial < count(); trial++) {
            std::vector<int16_t> want(n * n), factors(n * n);
            // At least one and at most all entries are filled. Those from num on stay zero, and
            // the whole block is compared, not just the first num entries.
            const int num = 1 + static_cast<int>(rng() % (n * n));
            for (int i = 0; i < num; i++)
                want[i] = random_coeff(rng);
            // The largest product, 255 * 72 = 18360, still fits the 16-bit factor.
            for (int16_t& f : factors)
                f = static_cast<int16_t>((1 + rng() % 255) * kLevelScale[rng() % 6]);
            const int qp = static_cast<int>(rng() % 64);
            std::vector<int16_t> got = want;
            // The scaled kernels take qp / 6 as a separate argument because the level scale is
            // already in the factors; the flat ones get both merged into one number.
            if (scaled) {
                t.apfDequantScaled[slot - 4](num, factors.data(), qp / 6, got.data());
                plain().apfDequantScaled[slot - 4](num, factors.data(), qp / 6, want.data());
            } else {
                // At qp 63 this is 57 << 10 = 58368, which no longer fits a signed 16-bit value.
                const int32_t scale = kLevelScale[qp % 6] << (qp / 6);
                t.apfDequantFlat[slot - 12](num, scale, got.data());
                plain().apfDequantFlat[slot - 12](num, scale, want.data());
            }
            ASSERT_EQ(want, got) << "count " << num << " qp " << qp;
        }
    });
}

TEST(HevcCheckasm, InverseTransforms) {
    for_each_changed(20, 31, [](const Level&, const H265D_KernelTable& t, int slot) {
        std::mt19937 rng = rng_for(slot);
        const bool deep = slot >= 26;
        const int i = (slot - 20) % 6;
        // Forms 0, 1 and 5 are 4x4; forms 2, 3 and 4 give 8, 16 and 32.
        const int n = i == 0 || i == 1 || i == 5 ? 4 : 4 << (i - 1);
        for (int trial = 0; trial < count(); trial++) {
            // Column bound, then a shape: dense, sparse, DC only, or the first row only.
            const int cols = 4 * (1 + static_cast<int>(rng() % (n / 4)));
            const int shape = static_cast<int>(rng() % 4);
            std::vector<int16_t> coeffs(n * n);
            for (int k = 0; k < n * n; k++) {
                // The column bound holds for every shape, so the kernels are never told a cols
                // that leaves out a non-zero coefficient.
                const bool coded =
                    k % n < cols && (shape == 0 || (shape == 1 && rng() % 8 == 0) ||
                                     (shape == 2 && k == 0) || (shape == 3 && k < n));
                coeffs[k] = coded ? random_coeff(rng) : 0;
            }
            // Each kernel reads its own copy, so a write to the input by one cannot reach the
            // other, and both copies can be held against coeffs at the end.
            std::vector<int16_t> a = coeffs, b = coeffs;
            if (deep) {
                Canvas<uint16_t> want(n, n, rng, 1023), got = want;
                plain().stItx.a16[i](want.stride, a.data(), want.block(), cols);
                t.stItx.a16[i](got.stride, b.data(), got.block(), cols);
                ASSERT_TRUE(same_canvas(want, got)) << "columns " << cols << " shape " << shape;
            } else {
                Canvas<uint8_t> want(n, n, rng, 255), got = want;
                plain().stItx.a8[i](want.stride, a.data(), want.block(), cols);
                t.stItx.a8[i](got.stride, b.data(), got.block(), cols);
                ASSERT_TRUE(same_canvas(want, got)) << "columns " << cols << " shape " << shape;
            }
            // The residual syntax clears only the positions it wrote: no kernel may leave
            // anything else behind in the block.
            ASSERT_EQ(a, coeffs) << "the plain kernel changed the coefficients";
            ASSERT_EQ(b, coeffs) << "the form changed the coefficients";
        }
    });
}

}  // namespace
}  // namespace h265d::checkasm
