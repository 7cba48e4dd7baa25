/*
 * Turns coefficient blocks into residuals and adds them to the prediction in place, clipped to the
 * sample range. The DCT sizes and the 4x4 DST share one two-stage routine that takes its basis as
 * a callable, while transform skip and bypass add their residual without a matrix. All DCT sizes
 * draw on one 32-point matrix, built on first use. Input coefficients are only read.
 */
#include "player/hevc/kernels/h265d_transform.h"

#include <algorithm>

namespace h265d {

namespace {

// cos(m * pi / 64) scaled as the standard's integer matrix, for m = 0..32.
constexpr int kCos[33] = {64, 90, 90, 90, 89, 88, 87, 85, 83, 82, 80, 78, 75, 73, 70, 67, 64,
                          61, 57, 54, 50, 46, 43, 38, 36, 31, 25, 22, 18, 13, 9,  4,  0};

// Reduces each angle to the first quadrant using the period of 128 and the symmetry of the cosine.
// Row 1, column 31 gives m = 63, so the entry is -kCos[1] = -90. Row 0 is set to 64 directly.
struct DctMatrix {
    int8_t c[32][32];
    DctMatrix() {
        for (int k = 0; k < 32; k++) {
            for (int n = 0; n < 32; n++) {
                int m = ((2 * n + 1) * k) % 128;
                if (m > 64)
                    m = 128 - m;
                c[k][n] = static_cast<int8_t>(k == 0 ? 64 : m > 32 ? -kCos[64 - m] : kCos[m]);
            }
        }
    }
};

// The function-local static is built once, on the first call, and later calls return the same
// matrix.
const DctMatrix& matrix() {
    static const DctMatrix m;
    return m;
}

constexpr int kDst[4][4] = {
    {29, 55, 74, 84}, {74, 74, 0, -74}, {84, -29, -74, 55}, {55, -84, 74, -29}};

inline int clip16(int v) {
    return std::clamp(v, -32768, 32767);
}

template <typename P>
inline P clip_pixel(int v, int bit_depth) {
    return static_cast<P>(std::clamp(v, 0, (1 << bit_depth) - 1));
}

// Two-stage inverse transform of an n x n block with basis b[k][i]; adds to dst.
template <typename P, int N, typename Basis>
void inverse_add(P* dst, ptrdiff_t stride, const int16_t* in, int bit_depth, Basis b) {
    int tmp[N * N];
    for (int x = 0; x < N; x++) {  // columns
        // Trailing zeros of a column are skipped. An all-zero column leaves last at -1, so the sum
        // stays 0 and the output is 0.
        int last = N - 1;
        while (last >= 0 && in[last * N + x] == 0)
            last--;
        for (int y = 0; y < N; y++) {
            int sum = 0;
            for (int j = 0; j <= last; j++)
                sum += b(j, y) * in[j * N + x];
            // The first stage always shifts by 7 and saturates to 16 bits, which also keeps the
            // second stage's sums within int.
            tmp[y * N + x] = clip16((sum + 64) >> 7);
        }
    }
    // The second shift brings the result to sample scale, 12 at 8 bits and 10 at 10 bits. A lone
    // DC coefficient of 64 at 8 bits becomes (4096 + 64) >> 7 = 32, then (2048 + 2048) >> 12 = 1
    // for every sample.
    const int shift = 20 - bit_depth;
    const int round = 1 << (shift - 1);
    for (int y = 0; y < N; y++) {
        const int* row = tmp + y * N;
        P* d = dst + y * stride;
        for (int x = 0; x < N; x++) {
            int sum = 0;
            for (int j = 0; j < N; j++)
                sum += b(j, x) * row[j];
            d[x] = clip_pixel<P>(d[x] + ((sum + round) >> shift), bit_depth);
        }
    }
}

template <typename P, int N>
void idct_add(P* dst, ptrdiff_t stride, const int16_t* in, int bit_depth) {
    const DctMatrix& m = matrix();
    // An N-point basis is every (32 / N)th row of the large matrix, cut to its first N columns;
    // for N = 8 row k is row 4 * k.
    constexpr int step = 32 / N;
    inverse_add<P, N>(dst, stride, in, bit_depth,
                      [&m](int k, int n) { return static_cast<int>(m.c[k * step][n]); });
}

}  // namespace

int h265d_dct_coef(int k, int n) {
    return matrix().c[k][n];
}

template <typename P>
void h265d_idst4_add_c(P* dst, ptrdiff_t stride, const int16_t* in, int bit_depth) {
    inverse_add<P, 4>(dst, stride, in, bit_depth, [](int k, int n) { return kDst[k][n]; });
}
template <typename P>
void h265d_idct4_add_c(P* dst, ptrdiff_t stride, const int16_t* in, int bit_depth) {
    idct_add<P, 4>(dst, stride, in, bit_depth);
}
template <typename P>
void h265d_idct8_add_c(P* dst, ptrdiff_t stride, const int16_t* in, int bit_depth) {
    idct_add<P, 8>(dst, stride, in, bit_depth);
}
template <typename P>
void h265d_idct16_add_c(P* dst, ptrdiff_t stride, const int16_t* in, int bit_depth) {
    idct_add<P, 16>(dst, stride, in, bit_depth);
}
template <typename P>
void h265d_idct32_add_c(P* dst, ptrdiff_t stride, const int16_t* in, int bit_depth) {
    idct_add<P, 32>(dst, stride, in, bit_depth);
}

template <typename P>
void h265d_transform_skip4_add_c(P* dst, ptrdiff_t stride, const int16_t* in, int bit_depth) {
    // Uses the final shift of the real transform, with a fixed gain of 128 in place of the
    // matrices. At 8 bits a coefficient of 16 gives (2048 + 2048) >> 12 = 1.
    const int shift = 20 - bit_depth;
    for (int y = 0; y < 4; y++) {
        for (int x = 0; x < 4; x++) {
            const int r = in[y * 4 + x] << 7;
            dst[y * stride + x] =
                clip_pixel<P>(dst[y * stride + x] + ((r + (1 << (shift - 1))) >> shift), bit_depth);
        }
    }
}

template <typename P>
void h265d_bypass_add_c(P* dst, ptrdiff_t stride, const int16_t* in, int log2_size, int bit_depth) {
    const int n = 1 << log2_size;
    for (int y = 0; y < n; y++) {
        for (int x = 0; x < n; x++) {
            // The residual is added unscaled; its rows are packed n apart whatever the picture
            // stride.
            dst[y * stride + x] = clip_pixel<P>(dst[y * stride + x] + in[y * n + x], bit_depth);
        }
    }
}

// The template bodies live in this source file, so other files can link only the sample types
// instantiated here.
#define H265D_INSTANTIATE_ITX(P)                                                      \
    template void h265d_idst4_add_c<P>(P*, ptrdiff_t, const int16_t*, int);           \
    template void h265d_idct4_add_c<P>(P*, ptrdiff_t, const int16_t*, int);           \
    template void h265d_idct8_add_c<P>(P*, ptrdiff_t, const int16_t*, int);           \
    template void h265d_idct16_add_c<P>(P*, ptrdiff_t, const int16_t*, int);          \
    template void h265d_idct32_add_c<P>(P*, ptrdiff_t, const int16_t*, int);          \
    template void h265d_transform_skip4_add_c<P>(P*, ptrdiff_t, const int16_t*, int); \
    template void h265d_bypass_add_c<P>(P*, ptrdiff_t, const int16_t*, int, int);

H265D_INSTANTIATE_ITX(uint8_t)
H265D_INSTANTIATE_ITX(uint16_t)

}  // namespace h265d
