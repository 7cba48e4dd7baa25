// The inverse-transform matrices shared by the plain and the SIMD kernels.
#pragma once

#include <cstdint>

namespace h265d {

// The standard's 32x32 DCT matrix, built from cos(m * pi / 64) scaled as its integer entries:
// row k (frequency), column n (sample). The N-point transforms use rows k * 32 / N.
struct H265D_DctMatrix {
    int8_t c[32][32];
};

constexpr H265D_DctMatrix h265d_make_dct_matrix() {
    constexpr int kCos[33] = {64, 90, 90, 90, 89, 88, 87, 85, 83, 82, 80, 78, 75, 73, 70, 67, 64,
                              61, 57, 54, 50, 46, 43, 38, 36, 31, 25, 22, 18, 13, 9,  4,  0};
    H265D_DctMatrix m{};
    for (int k = 0; k < 32; k++) {
        for (int n = 0; n < 32; n++) {
            int a = ((2 * n + 1) * k) % 128;
            if (a > 64)
                a = 128 - a;
            m.c[k][n] = static_cast<int8_t>(k == 0 ? 64 : a > 32 ? -kCos[64 - a] : kCos[a]);
        }
    }
    return m;
}

inline constexpr H265D_DctMatrix kH265dDct = h265d_make_dct_matrix();

// The 4-point DST of intra luma 4x4 blocks, [k][n] as the DCT.
inline constexpr int kH265dDst[4][4] = {
    {29, 55, 74, 84}, {74, 74, 0, -74}, {84, -29, -74, 55}, {55, -84, 74, -29}};

}  // namespace h265d
