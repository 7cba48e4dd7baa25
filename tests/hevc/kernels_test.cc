// Plain kernels against direct transcriptions of the H.265 equations: inverse transforms
// of every size and intra prediction in every mode and size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

#include "player/hevc/kernels/h265d_intra.h"
#include "player/hevc/kernels/h265d_transform.h"

namespace {

using namespace h265d;

// transMatrix of ITU-T H.265 8.6.4.2: the even rows come from the smaller transforms, the
// odd rows of each size from these coefficient lists.
constexpr int kOdd4[2] = {83, 36};
constexpr int kOdd8[4] = {89, 75, 50, 18};
constexpr int kOdd16[8] = {90, 87, 80, 70, 57, 43, 25, 9};
constexpr int kOdd32[16] = {90, 90, 88, 85, 82, 78, 73, 67, 61, 54, 46, 38, 31, 22, 13, 4};
constexpr int kDst4[4][4] = {
    {29, 55, 74, 84}, {74, 74, 0, -74}, {84, -29, -74, 55}, {55, -84, 74, -29}};

// Entry (k, n) of the N-point matrix built the textbook way: row k is cos((2n+1)k pi / 2N)
// with its magnitude taken from the lists above by the angle's reduced index.
int matrix_entry(int size, int k, int n) {
    if (k == 0)
        return 64;
    int m = ((2 * n + 1) * k) % (4 * size);  // angle in units of pi / 2N
    int sign = 1;
    if (m > 2 * size)
        m = 4 * size - m;
    if (m > size) {
        m = 2 * size - m;
        sign = -1;
    }
    if (m == size)
        return 0;
    // m = odd * 2^j: the odd rows of the transform of size N >> j.
    int j = 0;
    while (m % 2 == 0) {
        m /= 2;
        j++;
    }
    const int sub = size >> j;
    const int* list = sub == 32   ? kOdd32
                      : sub == 16 ? kOdd16
                      : sub == 8  ? kOdd8
                      : sub == 4  ? kOdd4
                                  : nullptr;
    if (sub == 2)
        return sign * 64;
    return sign * list[(m - 1) / 2];
}

void reference_transform(int size, bool dst, const int16_t* in, int* out_res, int bit_depth) {
    auto coef = [&](int k, int n) { return dst ? kDst4[k][n] : matrix_entry(size, k, n); };
    std::vector<int> tmp(size * size);
    for (int x = 0; x < size; x++) {
        for (int y = 0; y < size; y++) {
            long sum = 0;
            for (int j = 0; j < size; j++)
                sum += long(coef(j, y)) * in[j * size + x];
            tmp[y * size + x] = std::clamp(int((sum + 64) >> 7), -32768, 32767);
        }
    }
    const int shift = 20 - bit_depth;
    for (int y = 0; y < size; y++) {
        for (int x = 0; x < size; x++) {
            long sum = 0;
            for (int j = 0; j < size; j++)
                sum += long(coef(j, x)) * tmp[y * size + j];
            out_res[y * size + x] = int((sum + (1 << (shift - 1))) >> shift);
        }
    }
}

TEST(HevcKernels, InverseTransformsMatchTheEquations) {
    const uint32_t seed = std::random_device{}();
    std::mt19937 rng(seed);
    struct Kernel {
        int size;
        bool dst;
        H265D_ItxAddFn<uint16_t>* fn16;
        H265D_ItxAddFn<uint8_t>* fn8;
    };
    const Kernel kernels[] = {
        {4, true, h265d_idst4_add_c<uint16_t>, h265d_idst4_add_c<uint8_t>},
        {4, false, h265d_idct4_add_c<uint16_t>, h265d_idct4_add_c<uint8_t>},
        {8, false, h265d_idct8_add_c<uint16_t>, h265d_idct8_add_c<uint8_t>},
        {16, false, h265d_idct16_add_c<uint16_t>, h265d_idct16_add_c<uint8_t>},
        {32, false, h265d_idct32_add_c<uint16_t>, h265d_idct32_add_c<uint8_t>},
    };
    for (const Kernel& k : kernels) {
        for (int iter = 0; iter < 20; iter++) {
            const int n = k.size;
            std::vector<int16_t> coeffs(n * n, 0);
            const int density = 1 + rng() % 4;
            for (auto& c : coeffs) {
                if (rng() % density == 0)
                    c = static_cast<int16_t>(int(rng() % 65536) - 32768) >> (rng() % 12);
            }
            for (int bd : {8, 10}) {
                std::vector<int> res(n * n);
                reference_transform(n, k.dst, coeffs.data(), res.data(), bd);
                std::vector<uint16_t> pred16(n * n + 8);
                for (auto& v : pred16)
                    v = static_cast<uint16_t>(rng() % (1 << bd));
                std::vector<uint16_t> out16 = pred16;
                std::vector<uint8_t> out8(pred16.begin(), pred16.end());
                if (bd == 8) {
                    k.fn8(out8.data(), n, coeffs.data(), 8);
                } else {
                    k.fn16(out16.data(), n, coeffs.data(), 10);
                }
                for (int i = 0; i < n * n; i++) {
                    const int want = std::clamp(pred16[i] + res[i], 0, (1 << bd) - 1);
                    const int got = bd == 8 ? out8[i] : out16[i];
                    ASSERT_EQ(got, want) << "size " << n << (k.dst ? " DST" : "") << " depth " << bd
                                         << " at " << i << " seed " << seed;
                }
                ASSERT_EQ(bd == 8 ? out8[n * n] : out16[n * n], pred16[n * n])
                    << "wrote past the block";
            }
        }
    }
    for (int k = 0; k < 32; k++) {
        for (int n = 0; n < 32; n++)
            ASSERT_EQ(h265d_dct_coef(k, n), matrix_entry(32, k, n)) << k << "," << n;
    }
}

// Direct transcription of ITU-T H.265 8.4.4.2.6 (angular), 8.4.4.2.5 (DC), 8.4.4.2.5 (planar)
// on p(x, y) for x = -1..2N-1, y = -1..2N-1.
struct RefSamples {
    int n;
    std::vector<int> top;   // p[x][-1], x = -1..2N-1 (index x + 1)
    std::vector<int> left;  // p[-1][y], y = -1..2N-1 (index y + 1)
    int p(int x, int y) const { return y == -1 ? top[x + 1] : left[y + 1]; }
};

int reference_intra(const RefSamples& r, int mode, int x, int y, bool edge, int bd) {
    const int n = r.n;
    int log2 = 0;
    while ((1 << log2) < n)
        log2++;
    if (mode == 0) {
        return ((n - 1 - x) * r.p(-1, y) + (x + 1) * r.p(n, -1) + (n - 1 - y) * r.p(x, -1) +
                (y + 1) * r.p(-1, n) + n) >>
               (log2 + 1);
    }
    if (mode == 1) {
        int sum = n;
        for (int i = 0; i < n; i++)
            sum += r.p(i, -1) + r.p(-1, i);
        const int dc = sum >> (log2 + 1);
        if (!edge)
            return dc;
        if (x == 0 && y == 0)
            return (r.p(-1, 0) + 2 * dc + r.p(0, -1) + 2) >> 2;
        if (y == 0)
            return (r.p(x, -1) + 3 * dc + 2) >> 2;
        if (x == 0)
            return (r.p(-1, y) + 3 * dc + 2) >> 2;
        return dc;
    }
    static constexpr int kAngle[35] = {0,  0,  32,  26,  21,  17,  13,  9,   5,   2,   0,   -2,
                                       -5, -9, -13, -17, -21, -26, -32, -26, -21, -17, -13, -9,
                                       -5, -2, 0,   2,   5,   9,   13,  17,  21,  26,  32};
    static constexpr int kInv[35] = {0,    0,    0,     0,     0,    0,    0,     0,    0,
                                     0,    0,    -4096, -1638, -910, -630, -482,  -390, -315,
                                     -256, -315, -390,  -482,  -630, -910, -1638, -4096};
    const int angle = kAngle[mode];
    std::vector<int> ref(3 * n + 1);
    int* rf = ref.data() + n;  // ref[-n..2n]
    if (mode >= 18) {
        for (int i = 0; i <= n; i++)
            rf[i] = r.p(-1 + i, -1);
        if (angle < 0) {
            if ((n * angle) >> 5 < -1) {
                for (int i = (n * angle) >> 5; i <= -1; i++)
                    rf[i] = r.p(-1, -1 + ((i * kInv[mode] + 128) >> 8));
            }
        } else {
            for (int i = n + 1; i <= 2 * n; i++)
                rf[i] = r.p(-1 + i, -1);
        }
        const int idx = ((y + 1) * angle) >> 5, fact = ((y + 1) * angle) & 31;
        int v = fact ? ((32 - fact) * rf[x + idx + 1] + fact * rf[x + idx + 2] + 16) >> 5
                     : rf[x + idx + 1];
        if (mode == 26 && edge && x == 0)
            v = std::clamp(r.p(x, -1) + ((r.p(-1, y) - r.p(-1, -1)) >> 1), 0, (1 << bd) - 1);
        return v;
    }
    for (int i = 0; i <= n; i++)
        rf[i] = r.p(-1, -1 + i);
    if (angle < 0) {
        if ((n * angle) >> 5 < -1) {
            for (int i = (n * angle) >> 5; i <= -1; i++)
                rf[i] = r.p(-1 + ((i * kInv[mode] + 128) >> 8), -1);
        }
    } else {
        for (int i = n + 1; i <= 2 * n; i++)
            rf[i] = r.p(-1, -1 + i);
    }
    const int idx = ((x + 1) * angle) >> 5, fact = ((x + 1) * angle) & 31;
    int v =
        fact ? ((32 - fact) * rf[y + idx + 1] + fact * rf[y + idx + 2] + 16) >> 5 : rf[y + idx + 1];
    if (mode == 10 && edge && y == 0)
        v = std::clamp(r.p(-1, y) + ((r.p(x, -1) - r.p(-1, -1)) >> 1), 0, (1 << bd) - 1);
    return v;
}

TEST(HevcKernels, IntraPredictionMatchesTheEquations) {
    const uint32_t seed = std::random_device{}();
    std::mt19937 rng(seed);
    for (int log2 = 2; log2 <= 5; log2++) {
        const int n = 1 << log2;
        for (int mode = 0; mode < 35; mode++) {
            for (int bd : {8, 10}) {
                RefSamples r{n, std::vector<int>(2 * n + 1), std::vector<int>(2 * n + 1)};
                for (auto& v : r.top)
                    v = static_cast<int>(rng() % (1 << bd));
                for (auto& v : r.left)
                    v = static_cast<int>(rng() % (1 << bd));
                r.left[0] = r.top[0];
                std::vector<uint16_t> buf(4 * n + 1);
                uint16_t* ref = buf.data() + 2 * n;
                ref[0] = static_cast<uint16_t>(r.top[0]);
                for (int i = 0; i < 2 * n; i++) {
                    ref[1 + i] = static_cast<uint16_t>(r.top[i + 1]);
                    ref[-1 - i] = static_cast<uint16_t>(r.left[i + 1]);
                }
                const bool edge = n < 32;
                std::vector<uint16_t> dst(n * n + 4, 0xABCD);
                auto* fn = mode == 0   ? h265d_intra_planar_c<uint16_t>
                           : mode == 1 ? h265d_intra_dc_c<uint16_t>
                                       : h265d_intra_angular_c<uint16_t>;
                fn(dst.data(), n, ref, log2, mode, edge, bd);
                for (int y = 0; y < n; y++) {
                    for (int x = 0; x < n; x++) {
                        ASSERT_EQ(dst[y * n + x], reference_intra(r, mode, x, y, edge, bd))
                            << "mode " << mode << " size " << n << " at " << x << "," << y
                            << " seed " << seed;
                    }
                }
                ASSERT_EQ(dst[n * n], 0xABCD) << "wrote past the block";
            }
        }
    }
}

}  // namespace
