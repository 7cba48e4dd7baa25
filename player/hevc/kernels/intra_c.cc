/*
 * Predicts intra blocks from two reference arrays, the row above (T) and the left column (L), and
 * registers the kernels by block size in the table. Index 0 is the first neighbour beside the
 * block and index -1 of both arrays is the shared corner. Smoothing rewrites the arrays in place,
 * so it has to run before the prediction kernel. Some directional kernels also write in front of
 * the corner and need room there.
 */
#include "player/hevc/kernels/h265d_intra.h"

#include <algorithm>
#include <cstdlib>

#include "player/hevc/kernels/h265d_kernel_table.h"
#include "player/hevc/kernels/h265d_size_slots.h"

namespace h265d {

namespace {

template <typename P>
constexpr int kMax = sizeof(P) == 1 ? 255 : 1023;

template <typename P>
P clip(int v) {
    return static_cast<P>(std::clamp(v, 0, kMax<P>));
}

template <int N>
constexpr int kLog2 = N == 4    ? 2
                      : N == 8  ? 3
                      : N == 16 ? 4
                                : 5;

template <typename P, int N>
void planar(const P* T, const P* L, ptrdiff_t stride, P* dst) {
    // T[N] and L[N] are the first samples beyond the block, above right and below left. The four
    // weights always sum to 2 * N, so flat neighbours of 100 at N = 4 give (800 + 4) >> 3 = 100.
    const int tr = T[N], bl = L[N];
    for (int y = 0; y < N; y++) {
        P* d = dst + y * stride;
        for (int x = 0; x < N; x++) {
            d[x] = static_cast<P>(
                ((N - 1 - x) * L[y] + (x + 1) * tr + (N - 1 - y) * T[x] + (y + 1) * bl + N) >>
                (kLog2<N> + 1));
        }
    }
}

template <typename P, int N>
void dc(int c_idx, P* T, P* L, ptrdiff_t stride, P* dst) {
    // Starting at N supplies the rounding for the division by 2 * N.
    int sum = N;
    for (int i = 0; i < N; i++)
        sum += T[i] + L[i];
    const int v = sum >> (kLog2<N> + 1);
    for (int y = 0; y < N; y++)
        std::fill(dst + y * stride, dst + y * stride + N, static_cast<P>(v));
    // Only luma blocks below 32 blend their first row and column towards the neighbours. At N = 4
    // with T all 100 and L all 60, v is 80, the top row becomes 85, the left column 75 and the
    // corner sample 80.
    if (c_idx != 0 || N == 32)
        return;
    dst[0] = static_cast<P>((L[0] + 2 * v + T[0] + 2) >> 2);
    for (int x = 1; x < N; x++)
        dst[x] = static_cast<P>((T[x] + 3 * v + 2) >> 2);
    for (int y = 1; y < N; y++)
        dst[y * stride] = static_cast<P>((L[y] + 3 * v + 2) >> 2);
}

template <typename P, int N>
void vertical(int c_idx, P* T, P* L, ptrdiff_t stride, P* dst) {
    for (int y = 0; y < N; y++)
        std::copy(T, T + N, dst + y * stride);
    if (c_idx != 0 || N == 32)
        return;
    // The first column follows the gradient of the left neighbours relative to the corner. The sum
    // can leave the sample range, hence the clip: 250 + ((40 - 20) >> 1) is 260 and is stored as
    // 255 at 8 bits.
    for (int y = 0; y < N; y++)
        dst[y * stride] = clip<P>(T[0] + ((L[y] - L[-1]) >> 1));
}

template <typename P, int N>
void horizontal(int c_idx, P* T, P* L, ptrdiff_t stride, P* dst) {
    for (int y = 0; y < N; y++)
        std::fill(dst + y * stride, dst + y * stride + N, L[y]);
    if (c_idx != 0 || N == 32)
        return;
    // Mirror image of the correction in vertical, applied to the first row with the gradient of
    // the row above.
    for (int x = 0; x < N; x++)
        dst[x] = clip<P>(L[0] + ((T[x] - T[-1]) >> 1));
}

// Modes 2 and 34: row y is L or T from index y + 1.
template <typename P, int N>
void mode2(int, P*, P* L, ptrdiff_t stride, P* dst) {
    for (int y = 0; y < N; y++)
        std::copy(L + y + 1, L + y + 1 + N, dst + y * stride);
}

template <typename P, int N>
void mode34(int, P* T, P*, ptrdiff_t stride, P* dst) {
    for (int y = 0; y < N; y++)
        std::copy(T + y + 1, T + y + 1 + N, dst + y * stride);
}

// Mode 18: the left column projected before the corner of T, then a diagonal copy.
template <typename P, int N>
void mode18(int, P* T, P* L, ptrdiff_t stride, P* dst) {
    // Overwrites T[-2] down to T[-N - 1], so the caller's array must have N + 1 writable entries
    // before T[0], corner included.
    for (int k = 0; k < N; k++)
        T[-2 - k] = L[k];
    for (int y = 0; y < N; y++)
        std::copy(T - y - 1, T - y - 1 + N, dst + y * stride);
}

template <typename P, int N>
void angular(int, int mode, P* T, P* L, ptrdiff_t stride, P* dst) {
    const int a = kH265dIntraAngle[mode];
    const bool vert = mode >= 18;
    P* main = vert ? T : L;
    // Steep negative angles read in front of the corner; this fills those entries of the main
    // array from the other side before any row is predicted.
    h265d_intra_project(mode, N, main, vert ? L : T);
    // Row (vertical class) or column (horizontal class) j of the prediction.
    P line[N];
    for (int j = 0; j < N; j++) {
        // Position in 1/32 samples, split into a whole step and a fraction. The shift rounds down,
        // so an angle of -5 gives i = -1 and f = 27 for j = 0, weighting main[k - 1] by 5 and
        // main[k] by 27.
        const int d = (j + 1) * a, i = d >> 5, f = d & 31;
        const P* r = main + i;
        // With no fraction r[k + 1] would have zero weight; copying also avoids reading past the 2
        // * N references at an angle of 32.
        if (f == 0) {
            std::copy(r, r + N, line);
        } else {
            for (int k = 0; k < N; k++)
                line[k] = static_cast<P>(((32 - f) * r[k] + f * r[k + 1] + 16) >> 5);
        }
        if (vert) {
            std::copy(line, line + N, dst + j * stride);
        } else {
            // For the horizontal class the line is a column, so it is written transposed.
            for (int k = 0; k < N; k++)
                dst[k * stride + j] = line[k];
        }
    }
}

template <typename P, int N>
void smooth(int strong_enabled, int mode, P* L, P* T) {
    // Modes close to pure horizontal (10) or vertical (26) keep their references as they are.
    // Among the angular modes, size 8 smooths only 2, 18 and 34.
    const int dist = std::min(std::abs(mode - 10), std::abs(mode - 26));
    if (dist < (N == 8 ? 8 : N == 16 ? 2 : 1))
        return;
    if (N == 32 && strong_enabled) {
        const int t = sizeof(P) == 1 ? 8 : 32;
        const int c = L[-1];
        // Both sides must be close to a straight line from corner to end; the references are then
        // replaced by that line, while the corner and both ends stay.
        if (std::abs(c + T[63] - 2 * T[31]) < t && std::abs(c + L[63] - 2 * L[31]) < t) {
            const int top = T[63], left = L[63];
            for (int i = 0; i < 63; i++) {
                T[i] = static_cast<P>(((63 - i) * c + (i + 1) * top + 32) >> 6);
                L[i] = static_cast<P>(((63 - i) * c + (i + 1) * left + 32) >> 6);
            }
            return;
        }
    }
    // Results go to temporaries because each one needs its unfiltered neighbours. The last entry
    // of each side has no outer neighbour and is left unchanged.
    P l[2 * N], t[2 * N];
    for (int i = 0; i < 2 * N - 1; i++) {
        l[i] = static_cast<P>((L[i + 1] + 2 * L[i] + L[i - 1] + 2) >> 2);
        t[i] = static_cast<P>((T[i - 1] + 2 * T[i] + T[i + 1] + 2) >> 2);
    }
    // Computed before L[0] and T[0] are overwritten, then stored in both arrays, since kernels
    // read the corner from either one.
    const P corner = static_cast<P>((L[0] + 2 * L[-1] + T[0] + 2) >> 2);
    std::copy(l, l + 2 * N - 1, L);
    std::copy(t, t + 2 * N - 1, T);
    L[-1] = T[-1] = corner;
}

template <typename P, int N>
void pcm_store(ptrdiff_t stride, const int16_t* src, P* dst) {
    for (int y = 0; y < N; y++) {
        for (int x = 0; x < N; x++)
            dst[y * stride + x] = static_cast<P>(src[y * N + x]);
    }
}

H265D_SIZED_KERNEL(planar)
H265D_SIZED_KERNEL(dc)
H265D_SIZED_KERNEL(vertical)
H265D_SIZED_KERNEL(horizontal)
H265D_SIZED_KERNEL(mode2)
H265D_SIZED_KERNEL(mode18)
H265D_SIZED_KERNEL(mode34)
H265D_SIZED_KERNEL(angular)
H265D_SIZED_KERNEL(pcm_store)

template <typename P>
void fill_depth(H265D_KernelTable* t) {
    h265d_fill_sizes<planar_k, P>(t->stIntraPlanar.of<P>());
    h265d_fill_sizes<angular_k, P>(t->stIntraAngular.of<P>());
    h265d_fill_sizes<dc_k, P>(t->stIntraDc.of<P>());
    h265d_fill_sizes<vertical_k, P>(t->stIntraVertical.of<P>());
    h265d_fill_sizes<horizontal_k, P>(t->stIntraHorizontal.of<P>());
    h265d_fill_sizes<mode34_k, P>(t->stIntraMode34.of<P>());
    h265d_fill_sizes<mode2_k, P>(t->stIntraMode2.of<P>());
    h265d_fill_sizes<mode18_k, P>(t->stIntraMode18.of<P>());
    H265D_IntraSmoothFn<P>** s = t->stIntraSmooth.of<P>();
    // Smoothing has three slots starting at size 8, so its index is one lower than that of the
    // sized kernels.
    s[0] = smooth<P, 8>;
    s[1] = smooth<P, 16>;
    s[2] = smooth<P, 32>;
    h265d_fill_sizes<pcm_store_k, P>(t->stPcmStore.of<P>());
}

}  // namespace

// Extends main before its corner with samples of side, found through the inverse angle. Nothing is
// needed when the furthest index is -1, as that is the corner itself. With the standard's pair of
// -26 and -315 at n = 4, k runs from -4 to -1: main[-2] takes side[0] and main[-5] takes side[4].
template <typename P>
void h265d_intra_project(int mode, int n, P* main, const P* side) {
    const int a = kH265dIntraAngle[mode];
    if (a >= 0 || ((n * a) >> 5) >= -1)
        return;
    const int b = kH265dIntraInvAngle[mode];
    for (int k = (n * a) >> 5; k <= -1; k++)
        main[k - 1] = side[((k * b + 128) >> 8) - 1];
}

// Instantiated explicitly because the body is defined here while other source files may call it.
template void h265d_intra_project<uint8_t>(int, int, uint8_t*, const uint8_t*);
template void h265d_intra_project<uint16_t>(int, int, uint16_t*, const uint16_t*);

void h265d_init_intra_kernels_c(H265D_KernelTable* t) {
    fill_depth<uint8_t>(t);
    fill_depth<uint16_t>(t);
}

}  // namespace h265d
