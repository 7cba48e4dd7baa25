/*
 * Scales HEVC coefficients and adds their inverse transform to the prediction, in portable C++.
 * The dequantisers rewrite a coefficient block in place; the add kernels read such a block and
 * change only dst. Full transforms run a column pass into a temporary block and a row pass from
 * it, skipping input known to be zero, while a lone DC coefficient and transform skip take shorter
 * paths. One-byte samples are treated as 8-bit and two-byte samples as 10-bit. The init routine
 * puts the kernels into table slots ordered by depth and block size.
 */
#include "player/hevc/kernels/h265d_transform.h"

#include <algorithm>
#include <cstring>

#include "player/hevc/kernels/h265d_kernel_table.h"
#include "player/hevc/kernels/h265d_transform_matrix.h"

namespace h265d {

namespace {

constexpr const H265D_DctMatrix& kMat = kH265dDct;
constexpr const auto& kDst = kH265dDst;

inline int clip16(int v) {
    return std::clamp(v, -32768, 32767);
}

template <typename P>
constexpr int kMax = sizeof(P) == 1 ? 255 : 1023;
template <typename P>
constexpr int kShift2 = sizeof(P) == 1 ? 12 : 10;  // 20 - bit depth

template <typename P>
inline P add_clip(P pred, int r) {
    return static_cast<P>(std::clamp(pred + clip16(r), 0, kMax<P>));
}

// N-point inverse DCT of src[k * step], k < N, by even/odd halves; inputs at k >= limit are
// zero and never read.
template <int N>
void inverse_dct(const int16_t* src, ptrdiff_t step, int limit, int* out) {
    if constexpr (N == 4) {
        const int s0 = src[0], s1 = limit > 1 ? src[step] : 0, s2 = limit > 2 ? src[2 * step] : 0,
                  s3 = limit > 3 ? src[3 * step] : 0;
        const int e0 = 64 * (s0 + s2), e1 = 64 * (s0 - s2);
        const int o0 = 83 * s1 + 36 * s3, o1 = 36 * s1 - 83 * s3;
        out[0] = e0 + o0;
        out[1] = e1 + o1;
        out[2] = e1 - o1;
        out[3] = e0 - o0;
    } else {
        // The N-point matrix is taken from every (32 / N)-th row of the 32-point one: for N = 8,
        // coefficient 1 uses row 4.
        constexpr int kRow = 32 / N;
        int odd[N / 2] = {};
        for (int k = 1; k < limit; k += 2) {
            const int c = src[k * step];
            if (c == 0)
                continue;
            const int8_t* row = kMat.c[k * kRow];
            for (int i = 0; i < N / 2; i++)
                odd[i] += row[i] * c;
        }
        int even[N / 2];
        // The even coefficients form an N/2-point transform at twice the step. With limit 5 they
        // are 0, 2 and 4, so the half gets limit (5 + 1) / 2 = 3.
        inverse_dct<N / 2>(src, 2 * step, (limit + 1) / 2, even);
        for (int i = 0; i < N / 2; i++) {
            // Even basis rows are symmetric and odd ones antisymmetric, so one sum and one
            // difference give both mirrored outputs.
            out[i] = even[i] + odd[i];
            out[N - 1 - i] = even[i] - odd[i];
        }
    }
}

// The limit is ignored and all four inputs are read, so the caller must have all four filled in.
void inverse_dst(const int16_t* src, ptrdiff_t step, int, int* out) {
    for (int i = 0; i < 4; i++) {
        int sum = 0;
        for (int k = 0; k < 4; k++)
            sum += kDst[k][i] * src[k * step];
        out[i] = sum;
    }
}

// Rows of columns 0..cols-1 that may hold non-zero values.
template <int N>
int used_rows(const int16_t* c, int cols) {
    // The result is at least 1, even for an all-zero block, which fits inverse_dct reading src[0]
    // whatever the limit.
    int rows = N;
    while (rows > 1) {
        const int16_t* r = c + (rows - 1) * N;
        bool zero = true;
        for (int x = 0; x < cols && zero; x++)
            zero = r[x] == 0;
        if (!zero)
            break;
        rows--;
    }
    return rows;
}

// Only coefficient (0, 0) is non-zero: every residual is the same.
template <int N>
bool dc_only(const int16_t* c, int cols) {
    for (int y = 0; y < N; y++) {
        for (int x = y == 0 ? 1 : 0; x < cols; x++) {
            if (c[y * N + x] != 0)
                return false;
        }
    }
    return true;
}

template <typename P, int N>
void add_dc(ptrdiff_t stride, int dc, P* dst) {
    // Repeats the rounding and clipping of the two full passes for a single coefficient. For 8-bit
    // and dc = 100, g = 6464 >> 7 = 50 and r = (3200 + 2048) >> 12 = 1.
    const int g = clip16((64 * dc + 64) >> 7);
    const int r = (64 * g + (1 << (kShift2<P> - 1))) >> kShift2<P>;
    for (int y = 0; y < N; y++) {
        P* d = dst + y * stride;
        for (int x = 0; x < N; x++)
            d[x] = add_clip<P>(d[x], r);
    }
}

// Both stages: columns (only the first `cols`) into a block of the first stage, then rows
// added to dst. The coefficients stay as they are.
template <typename P, int N, void (*Transform)(const int16_t*, ptrdiff_t, int, int*)>
void inverse_add(ptrdiff_t stride, const int16_t* c, P* dst, int cols) {
    const int rows = used_rows<N>(c, cols);
    // Columns from cols on stay uninitialised. The row pass must therefore get cols as its limit,
    // and inverse_dst, which has no limit, needs cols = 4.
    int16_t first[N * N];
    int out[N];
    for (int x = 0; x < cols; x++) {
        Transform(c + x, N, rows, out);
        for (int y = 0; y < N; y++)
            first[y * N + x] = static_cast<int16_t>(clip16((out[y] + 64) >> 7));
    }
    constexpr int kRound = 1 << (kShift2<P> - 1);
    for (int y = 0; y < N; y++) {
        Transform(first + y * N, 1, cols, out);
        P* d = dst + y * stride;
        for (int x = 0; x < N; x++)
            d[x] = add_clip<P>(d[x], (out[x] + kRound) >> kShift2<P>);
    }
}

template <typename P>
void idst4_add(ptrdiff_t stride, int16_t* c, P* dst, int) {
    inverse_add<P, 4, inverse_dst>(stride, c, dst, 4);
}

template <typename P>
void idct4_add(ptrdiff_t stride, int16_t* c, P* dst, int) {
    inverse_add<P, 4, inverse_dct<4>>(stride, c, dst, 4);
}

// 8x8 ignores the column count; 16x16 and 32x32 trust it.
template <typename P, int N>
void idct_add(ptrdiff_t stride, int16_t* c, P* dst, int col_num) {
    const int cols = N == 8 ? N : col_num;
    // 8x8 has cols = 8 here and so takes the full transform even for a lone DC; the scan is done
    // only where it is at most four columns wide.
    if (cols <= 4 && dc_only<N>(c, cols)) {
        add_dc<P, N>(stride, c[0], dst);
        return;
    }
    inverse_add<P, N, inverse_dct<N>>(stride, c, dst, cols);
}

template <typename P>
void transform_skip4_add(ptrdiff_t stride, int16_t* c, P* dst, int) {
    // Equal to scaling by 128 and then applying the second-stage shift. For 8-bit the shift is 5,
    // so a coefficient of 100 gives (100 + 16) >> 5 = 3.
    constexpr int kShift = kShift2<P> - 7;
    for (int y = 0; y < 4; y++) {
        for (int x = 0; x < 4; x++) {
            P& d = dst[y * stride + x];
            d = add_clip<P>(d, (c[y * 4 + x] + (1 << (kShift - 1))) >> kShift);
        }
    }
}

// The product needs 64 bits: a level of 32767 times 72 << 10 (10-bit, qP 63) exceeds 2^31.
template <int Shift>
void dequant_flat(int count, int32_t scale, int16_t* c) {
    for (int i = 0; i < count; i++) {
        const int64_t v = (int64_t{c[i]} * scale + (int64_t{1} << (Shift - 1))) >> Shift;
        c[i] = static_cast<int16_t>(std::clamp<int64_t>(v, -32768, 32767));
    }
}

template <int BdShift>
void dequant_scaled(int count, const int16_t* f, int qp_per, int16_t* c) {
    if (qp_per < BdShift) {
        // The shift is at least 1 here, which the rounding term needs. With qp_per equal to
        // BdShift the code below runs instead, with shift 0 and no rounding.
        const int shift = BdShift - qp_per;
        for (int i = 0; i < count; i++) {
            const int p = c[i] * f[i];
            c[i] = static_cast<int16_t>(
                clip16(static_cast<int>((int64_t{p} + (int64_t{1} << (shift - 1))) >> shift)));
        }
        return;
    }
    const int shift = qp_per - BdShift;
    for (int i = 0; i < count; i++) {
        // Clipping before the left shift does not alter the result: a product outside 16 bits
        // would still be outside after scaling up, and saturates either way.
        const int64_t p = clip16(c[i] * f[i]);
        c[i] = static_cast<int16_t>(std::clamp<int64_t>(p << shift, -32768, 32767));
    }
}

template <typename P>
void fill_itx(H265D_ItxAddFn<P>** slots) {
    // Slot 0 is the 4x4 DST, slots 1 to 4 the DCT from 4x4 up to 32x32, and slot 5 the 4x4
    // transform skip.
    slots[0] = idst4_add<P>;
    slots[1] = idct4_add<P>;
    slots[2] = idct_add<P, 8>;
    slots[3] = idct_add<P, 16>;
    slots[4] = idct_add<P, 32>;
    slots[5] = transform_skip4_add<P>;
}

}  // namespace

int h265d_dct_coef(int k, int n) {
    return kMat.c[k][n];
}

// The residual is added without scaling or transform. Its rows are packed n apart, while dst uses
// its own stride in samples.
template <typename P>
void h265d_bypass_add_c(P* dst, ptrdiff_t stride, const int16_t* in, int log2_size) {
    const int n = 1 << log2_size;
    for (int y = 0; y < n; y++) {
        for (int x = 0; x < n; x++) {
            P& d = dst[y * stride + x];
            d = static_cast<P>(std::clamp(d + in[y * n + x], 0, kMax<P>));
        }
    }
}

// The template body is visible only in this source file, so callers elsewhere link against these
// two instantiations.
template void h265d_bypass_add_c<uint8_t>(uint8_t*, ptrdiff_t, const int16_t*, int);
template void h265d_bypass_add_c<uint16_t>(uint16_t*, ptrdiff_t, const int16_t*, int);

void h265d_init_transform_kernels_c(H265D_KernelTable* t) {
    // The right shift depends on depth and size only, so 16-bit 4x4 and 8x8 share the
    // 8-bit 16x16 and 32x32 kernels.
    t->apfDequantScaled[0] = dequant_scaled<5>;
    t->apfDequantScaled[1] = dequant_scaled<6>;
    t->apfDequantScaled[2] = dequant_scaled<7>;
    t->apfDequantScaled[3] = dequant_scaled<8>;
    t->apfDequantScaled[4] = dequant_scaled<7>;
    t->apfDequantScaled[5] = dequant_scaled<8>;
    t->apfDequantScaled[6] = dequant_scaled<9>;
    t->apfDequantScaled[7] = dequant_scaled<10>;
    // Each flat shift is 4 less than the scaled shift at the same index, as if a constant weight
    // of 16 had been cancelled from the factor.
    t->apfDequantFlat[0] = dequant_flat<1>;
    t->apfDequantFlat[1] = dequant_flat<2>;
    t->apfDequantFlat[2] = dequant_flat<3>;
    t->apfDequantFlat[3] = dequant_flat<4>;
    t->apfDequantFlat[4] = dequant_flat<3>;
    t->apfDequantFlat[5] = dequant_flat<4>;
    t->apfDequantFlat[6] = dequant_flat<5>;
    t->apfDequantFlat[7] = dequant_flat<6>;
    fill_itx<uint8_t>(t->stItx.a8);
    fill_itx<uint16_t>(t->stItx.a16);
}

}  // namespace h265d
