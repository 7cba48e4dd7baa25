// Plain kernels against direct transcriptions of the H.265 equations: inverse transforms
// of every size, intra prediction in every mode and size, and the deblocking decisions and
// filters.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <random>
#include <vector>

#include "player/hevc/kernels/h265d_kernel_table.h"

namespace {

using namespace h265d;

// The plain kernels, as the decoder's table holds them.
const H265D_KernelTable& plain_table() {
    // The table is filled once, on first use, and then shared by the tests in this file, which
    // only read it.
    static const H265D_KernelTable t = [] {
        H265D_KernelTable k;
        h265d_fill_kernel_table(&k, 0);
        return k;
    }();
    return t;
}

// transMatrix of ITU-T H.265 8.6.4.2: the even rows come from the smaller transforms, the
// odd rows of each size from these coefficient lists.
constexpr int kOdd4[2] = {83, 36};
// In these lists, entry i is the magnitude for the odd reduced angle 2i + 1, which is why
// `matrix_entry` looks it up with (m - 1) / 2.
constexpr int kOdd8[4] = {89, 75, 50, 18};
constexpr int kOdd16[8] = {90, 87, 80, 70, 57, 43, 25, 9};
constexpr int kOdd32[16] = {90, 90, 88, 85, 82, 78, 73, 67, 61, 54, 46, 38, 31, 22, 13, 4};
// Rows are frequencies and columns are positions. The sine matrix does not follow the cosine rule
// of `matrix_entry`, so it is written out whole.
constexpr int kDst4[4][4] = {
    {29, 55, 74, 84}, {74, 74, 0, -74}, {84, -29, -74, 55}, {55, -84, 74, -29}};

// Entry (k, n) of the N-point matrix built the textbook way: row k is cos((2n+1)k pi / 2N)
// with its magnitude taken from the lists above by the angle's reduced index.
int matrix_entry(int size, int k, int n) {
    // Row 0 must leave here: its angle is 0, and the halving loop below would never end on an even
    // m that stays 0.
    if (k == 0)
        return 64;
    // A full turn is 4 * size units. For size 8, k = 3, n = 2 the angle is 15; the folding below
    // turns it into 1 with a negative sign, and the result is -kOdd8[0] = -89.
    int m = ((2 * n + 1) * k) % (4 * size);  // angle in units of pi / 2N
    int sign = 1;
    // The cosine is the same for an angle and its complement to a full turn, so this fold keeps
    // the sign. The next one, around half a turn, flips it.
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
    // For size 32, k = 4, n = 0 the angle 4 is halved twice to 1. That leads to the 8-point list
    // and the value 89.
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
    // This must come before the lookup, because there is no list for two points and `list` is null
    // here.
    if (sub == 2)
        return sign * 64;
    return sign * list[(m - 1) / 2];
}

// Columns are transformed first, then rows, with both arrays stored row by row. The output is the
// residual alone; the caller adds the prediction and clamps. A lone DC of 64 in a 4x4 block at 8
// bits gives (4096 + 64) >> 7 = 32 after the columns and (2048 + 2048) >> 12 = 1 everywhere after
// the rows.
void reference_transform(int size, bool dst, const int16_t* in, int* out_res, int bit_depth) {
    auto coef = [&](int k, int n) { return dst ? kDst4[k][n] : matrix_entry(size, k, n); };
    std::vector<int> tmp(size * size);
    for (int x = 0; x < size; x++) {
        for (int y = 0; y < size; y++) {
            long sum = 0;
            for (int j = 0; j < size; j++)
                sum += long(coef(j, y)) * in[j * size + x];
            // The clamp to 16 bits belongs between the two passes. Leaving it out, or moving it to
            // the end, would give different results for large coefficients.
            tmp[y * size + x] = std::clamp(int((sum + 64) >> 7), -32768, 32767);
        }
    }
    // The shift is 12 for 8-bit and 10 for 10-bit samples, and the rounding term below is half of
    // its divisor.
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
    // The seed differs on every run. Failure messages print it, so a failing case can be repeated
    // by putting that number here.
    const uint32_t seed = std::random_device{}();
    std::mt19937 rng(seed);
    struct Kernel {
        int size;
        bool dst;
        int slot;  // within the depth's transform slots
    };
    const Kernel kernels[] = {
        {4, true, 0}, {4, false, 1}, {8, false, 2}, {16, false, 3}, {32, false, 4}};
    const H265D_KernelTable& t = plain_table();
    for (const Kernel& k : kernels) {
        for (int iter = 0; iter < 20; iter++) {
            const int n = k.size;
            std::vector<int16_t> coeffs(n * n, 0);
            // A density of 1 fills each permitted position and 4 fills about a quarter of them.
            const int density = 1 + rng() % 4;
            // Some blocks code only their first columns, some only the DC coefficient.
            const int cols = iter % 5 == 4 ? 4 : 4 * (1 + static_cast<int>(rng() % (n / 4)));
            // `cols` is a multiple of four between 4 and n and is handed to the kernel, so nothing
            // may be placed at or right of that column. The random shift of 0 to 11 gives values
            // from the full 16-bit range down to about -16 to 15.
            for (int i = 0; i < n * n; i++) {
                if (i % n < cols && rng() % density == 0 && (iter % 7 != 6 || i == 0))
                    coeffs[i] = static_cast<int16_t>(int(rng() % 65536) - 32768) >> (rng() % 12);
            }
            for (int bd : {8, 10}) {
                std::vector<int> res(n * n);
                reference_transform(n, k.dst, coeffs.data(), res.data(), bd);
                // The eight extra entries lie behind the block. The first of them is compared
                // after the call to catch a write past the end.
                std::vector<uint16_t> pred16(n * n + 8);
                for (auto& v : pred16)
                    v = static_cast<uint16_t>(rng() % (1 << bd));
                std::vector<uint16_t> out16 = pred16;
                std::vector<uint8_t> out8(pred16.begin(), pred16.end());
                // Each depth works on its own copy, so whatever a kernel does to its input cannot
                // affect the run at the other depth.
                std::vector<int16_t> scratch = coeffs;
                if (bd == 8) {
                    t.stItx.a8[k.slot](n, scratch.data(), out8.data(), cols);
                } else {
                    t.stItx.a16[k.slot](n, scratch.data(), out16.data(), cols);
                }
                // The output buffer started out as the prediction and the kernel adds the residual
                // in place, so the expected value is their sum clamped to the sample range.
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
    // Checks the decoder's own coefficient function against the cosine construction for all 1024
    // entries of the 32-point matrix.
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
    // Only meaningful when x or y is -1. Any other y reads the left column and ignores x. The
    // corner p(-1, -1) comes from `top`, so both arrays must hold the same value at index 0.
    int p(int x, int y) const { return y == -1 ? top[x + 1] : left[y + 1]; }
};

int reference_intra(const RefSamples& r, int mode, int x, int y, bool edge, int bd) {
    const int n = r.n;
    int log2 = 0;
    while ((1 << log2) < n)
        log2++;
    // The four weights add up to 2n, which is why n is the rounding term and log2 + 1 the shift.
    if (mode == 0) {
        return ((n - 1 - x) * r.p(-1, y) + (x + 1) * r.p(n, -1) + (n - 1 - y) * r.p(x, -1) +
                (y + 1) * r.p(-1, n) + n) >>
               (log2 + 1);
    }
    if (mode == 1) {
        // Starting from n rounds the division by 2n to the nearest value.
        int sum = n;
        for (int i = 0; i < n; i++)
            sum += r.p(i, -1) + r.p(-1, i);
        const int dc = sum >> (log2 + 1);
        if (!edge)
            return dc;
        // The corner blends both neighbours, so it has to be tested before the first row and first
        // column. On the row, a neighbour of 120 and a DC of 100 give (120 + 300 + 2) >> 2 = 105.
        if (x == 0 && y == 0)
            return (r.p(-1, 0) + 2 * dc + r.p(0, -1) + 2) >> 2;
        if (y == 0)
            return (r.p(x, -1) + 3 * dc + 2) >> 2;
        if (x == 0)
            return (r.p(-1, y) + 3 * dc + 2) >> 2;
        return dc;
    }
    // Displacement per row or column in 1/32 sample. Entries 0 and 1 are only fillers, since those
    // modes have returned already.
    static constexpr int kAngle[35] = {0,  0,  32,  26,  21,  17,  13,  9,   5,   2,   0,   -2,
                                       -5, -9, -13, -17, -21, -26, -32, -26, -21, -17, -13, -9,
                                       -5, -2, 0,   2,   5,   9,   13,  17,  21,  26,  32};
    // Inverse angles are close to 8192 divided by the angle, such as -4096 for -2 and -256 for
    // -32. They are nonzero only for modes 11 to 25, where the angle is negative.
    static constexpr int kInv[35] = {0,    0,    0,     0,     0,    0,    0,     0,    0,
                                     0,    0,    -4096, -1638, -910, -630, -482,  -390, -315,
                                     -256, -315, -390,  -482,  -630, -910, -1638, -4096};
    const int angle = kAngle[mode];
    std::vector<int> ref(3 * n + 1);
    // Moving the base by n allows negative indices down to -n, which the steepest angle of -32
    // needs.
    int* rf = ref.data() + n;  // ref[-n..2n]
    // Modes from 18 up predict from the top row. The lower ones run the same steps from the left
    // column with x and y exchanged.
    if (mode >= 18) {
        for (int i = 0; i <= n; i++)
            rf[i] = r.p(-1 + i, -1);
        if (angle < 0) {
            // The lowest entry read later is one above this bound, so at -1 the corner in rf[0] is
            // enough. For mode 18 and n = 4 the loop fills rf[-4] to rf[-1] from p(-1, 3) to p(-1,
            // 0).
            if ((n * angle) >> 5 < -1) {
                for (int i = (n * angle) >> 5; i <= -1; i++)
                    rf[i] = r.p(-1, -1 + ((i * kInv[mode] + 128) >> 8));
            }
        } else {
            for (int i = n + 1; i <= 2 * n; i++)
                rf[i] = r.p(-1 + i, -1);
        }
        // The shift rounds down and the mask gives the matching positive remainder, also for
        // negative angles. Mode 25 at y = 0 has -2, thus idx -1 and fact 30, and weights rf[x] by
        // 2 and rf[x + 1] by 30.
        const int idx = ((y + 1) * angle) >> 5, fact = ((y + 1) * angle) & 31;
        int v = fact ? ((32 - fact) * rf[x + idx + 1] + fact * rf[x + idx + 2] + 16) >> 5
                     : rf[x + idx + 1];
        // Adding half the change along the left column can leave the sample range, hence the
        // clamp. Mode 10 below does the same along the top row.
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

// Through the slot the decoder picks for the mode, as luma (edge filters below 32x32).
template <typename P>
void predict_intra(int mode, int log2, P* T, P* L, P* dst, int stride) {
    const H265D_KernelTable& t = plain_table();
    // Slots 0 to 3 stand for block sizes 4 to 32.
    const int i = log2 - 2;
    switch (mode) {
        case 0:
            return t.stIntraPlanar.of<P>()[i](T, L, stride, dst);
        case 1:
            return t.stIntraDc.of<P>()[i](0, T, L, stride, dst);
        case 2:
            return t.stIntraMode2.of<P>()[i](0, T, L, stride, dst);
        case 10:
            return t.stIntraHorizontal.of<P>()[i](0, T, L, stride, dst);
        case 18:
            return t.stIntraMode18.of<P>()[i](0, T, L, stride, dst);
        case 26:
            return t.stIntraVertical.of<P>()[i](0, T, L, stride, dst);
        case 34:
            return t.stIntraMode34.of<P>()[i](0, T, L, stride, dst);
        default:
            return t.stIntraAngular.of<P>()[i](0, mode, T, L, stride, dst);
    }
}

template <typename P>
void check_intra(const RefSamples& r, int mode, int log2, uint32_t seed) {
    const int n = 1 << log2;
    // The sample type fixes the depth, so callers must pair uint8_t with 8-bit references and
    // uint16_t with 10-bit ones.
    const int bd = sizeof(P) == 1 ? 8 : 10;
    // Top row and left column from index -1, with room below it.
    std::vector<P> top(3 * n + 2), left(3 * n + 2);
    // For n = 4 the vector has 14 entries and T points at index 6, so T[-6] to T[7] are valid and
    // T[-1] is the corner.
    P* T = top.data() + n + 2;
    P* L = left.data() + n + 2;
    for (int i = -1; i < 2 * n; i++) {
        T[i] = static_cast<P>(r.top[i + 1]);
        L[i] = static_cast<P>(r.left[i + 1]);
    }
    const bool edge = n < 32;
    std::vector<P> dst(n * n + 4, 0xAB);
    // The expected values come from `r` and not from T and L, so a kernel that writes into its
    // reference arrays cannot alter them.
    predict_intra<P>(mode, log2, T, L, dst.data(), n);
    for (int y = 0; y < n; y++) {
        for (int x = 0; x < n; x++) {
            ASSERT_EQ(dst[y * n + x], reference_intra(r, mode, x, y, edge, bd))
                << "mode " << mode << " size " << n << " at " << x << "," << y << " seed " << seed;
        }
    }
    ASSERT_EQ(dst[n * n], 0xAB) << "wrote past the block";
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
                // Both arrays store the corner. Without this copy the kernel and the reference
                // could use different corner values.
                r.left[0] = r.top[0];
                if (bd == 8) {
                    check_intra<uint8_t>(r, mode, log2, seed);
                } else {
                    check_intra<uint16_t>(r, mode, log2, seed);
                }
            }
        }
    }
}

// One edge segment as ITU-T H.265 8.7.2.5 names it: p[i][k] and q[i][k], i the distance from
// the edge, k the line.
struct EdgeSamples {
    int p[4][4];
    int q[4][4];
};

// The bounds come first and the value last, unlike std::clamp, which takes the value first.
int clip3(int lo, int hi, int v) {
    return v < lo ? lo : v > hi ? hi : v;
}

// 8.7.2.5.6: the decision for one line.
int decision_for_line(const EdgeSamples& e, int k, int dpq, int beta, int tc) {
    // `dpq` arrives already doubled. With beta 64 and tc 4 the limits are 16 for curvature, 8 for
    // the spread on both sides and 10 for the step across the edge.
    return dpq < (beta >> 2) &&
                   std::abs(e.p[3][k] - e.p[0][k]) + std::abs(e.q[0][k] - e.q[3][k]) <
                       (beta >> 3) &&
                   std::abs(e.p[0][k] - e.q[0][k]) < ((5 * tc + 1) >> 1)
               ? 1
               : 0;
}

// 8.7.2.5.3 and 8.7.2.5.7: the luma decisions, then the filtering of each line. Returns dE
// (0 off, 1 normal, 2 strong) for the test's coverage count.
int reference_luma(EdgeSamples& e, int beta, int tc, bool no_p, bool no_q, int bd) {
    // This second difference is zero on a straight ramp, so a slope alone does not count as
    // activity.
    auto d2 = [](const int(*s)[4], int k) { return std::abs(s[2][k] - 2 * s[1][k] + s[0][k]); };
    const int dp0 = d2(e.p, 0), dp3 = d2(e.p, 3), dq0 = d2(e.q, 0), dq3 = d2(e.q, 3);
    const int dpq0 = dp0 + dq0, dpq3 = dp3 + dq3, dp = dp0 + dp3, dq = dq0 + dq3;
    // Leaves the samples untouched. A beta of 0 always ends here, because the sum cannot be
    // negative.
    if (dpq0 + dpq3 >= beta)
        return 0;
    const int dSam0 = decision_for_line(e, 0, 2 * dpq0, beta, tc);
    const int dSam3 = decision_for_line(e, 3, 2 * dpq3, beta, tc);
    const int dE = dSam0 == 1 && dSam3 == 1 ? 2 : 1;
    const bool dEp = dp < ((beta + (beta >> 1)) >> 3), dEq = dq < ((beta + (beta >> 1)) >> 3);
    const int max = (1 << bd) - 1;
    for (int k = 0; k < 4; k++) {
        // The filters work from these unfiltered copies, and `np` and `nq` start with the same
        // values, so samples that no branch changes are written back as they were.
        const int p0 = e.p[0][k], p1 = e.p[1][k], p2 = e.p[2][k], p3 = e.p[3][k];
        const int q0 = e.q[0][k], q1 = e.q[1][k], q2 = e.q[2][k], q3 = e.q[3][k];
        int np[3] = {p0, p1, p2}, nq[3] = {q0, q1, q2};
        if (dE == 2) {
            // No clamp to the sample range is needed: the average is within range, and the limit
            // around the old sample only pulls the result towards that sample.
            np[0] = clip3(p0 - 2 * tc, p0 + 2 * tc, (p2 + 2 * p1 + 2 * p0 + 2 * q0 + q1 + 4) >> 3);
            np[1] = clip3(p1 - 2 * tc, p1 + 2 * tc, (p2 + p1 + p0 + q0 + 2) >> 2);
            np[2] = clip3(p2 - 2 * tc, p2 + 2 * tc, (2 * p3 + 3 * p2 + p1 + p0 + q0 + 4) >> 3);
            nq[0] = clip3(q0 - 2 * tc, q0 + 2 * tc, (p1 + 2 * p0 + 2 * q0 + 2 * q1 + q2 + 4) >> 3);
            nq[1] = clip3(q1 - 2 * tc, q1 + 2 * tc, (p0 + q0 + q1 + q2 + 2) >> 2);
            nq[2] = clip3(q2 - 2 * tc, q2 + 2 * tc, (p0 + q0 + q1 + 3 * q2 + 2 * q3 + 4) >> 3);
        } else {
            // With p0 = p1 = 100 and q0 = q1 = 108 delta is (72 - 24 + 8) >> 4 = 3. A tc of 2
            // limits it to 2, so p0 becomes 102 and q0 106. A line whose delta reaches ten times
            // tc is left alone.
            int delta = (9 * (q0 - p0) - 3 * (q1 - p1) + 8) >> 4;
            if (std::abs(delta) < tc * 10) {
                delta = clip3(-tc, tc, delta);
                np[0] = clip3(0, max, p0 + delta);
                nq[0] = clip3(0, max, q0 - delta);
                if (dEp)
                    np[1] = clip3(
                        0, max,
                        p1 + clip3(-(tc >> 1), tc >> 1, (((p2 + p0 + 1) >> 1) - p1 + delta) >> 1));
                if (dEq)
                    nq[1] = clip3(
                        0, max,
                        q1 + clip3(-(tc >> 1), tc >> 1, (((q2 + q0 + 1) >> 1) - q1 - delta) >> 1));
            }
        }
        // The flags act only on the write-back, so a protected side still contributes to the
        // filtering of the other.
        for (int i = 0; i < 3; i++) {
            if (!no_p)
                e.p[i][k] = np[i];
            if (!no_q)
                e.q[i][k] = nq[i];
        }
    }
    return dE;
}

// 8.7.2.5.8: one chroma line.
void reference_chroma(EdgeSamples& e, int k, int tc, bool no_p, bool no_q, int bd) {
    const int p0 = e.p[0][k], p1 = e.p[1][k], q0 = e.q[0][k], q1 = e.q[1][k];
    // Chroma changes one sample on each side. The same step from 100 to 108 gives (32 - 8 + 4) >>
    // 3 = 3 before tc limits it.
    const int delta = clip3(-tc, tc, ((((q0 - p0) * 4) + p1 - q1 + 4) >> 3));
    if (!no_p)
        e.p[0][k] = clip3(0, (1 << bd) - 1, p0 + delta);
    if (!no_q)
        e.q[0][k] = clip3(0, (1 << bd) - 1, q0 - delta);
}

// Lines of a smooth ramp with a step at the edge and some noise, so that every decision is
// taken both ways over the trials.
EdgeSamples random_edge(std::mt19937& rng, int bd) {
    const int max = (1 << bd) - 1;
    const int base = static_cast<int>(rng() % (1 << bd));
    const int slope = static_cast<int>(rng() % 9) - 4;
    const int step = static_cast<int>(rng() % 41) - 20;
    // Noise and step grow by four at 10 bits, in line with the scaled beta and tc, while the slope
    // keeps its range of -4 to 4.
    const int noise = std::array<int, 5>{0, 1, 2, 6, 40}[rng() % 5] << (bd - 8);
    auto sample = [&](int pos) {
        const int n = noise ? static_cast<int>(rng() % (2 * noise + 1)) - noise : 0;
        // The step is added only from position 0 upwards, which is the q side; p samples have the
        // positions -1 to -4.
        return clip3(0, max, base + slope * pos + (pos >= 0 ? step << (bd - 8) : 0) + n);
    };
    EdgeSamples e;
    for (int k = 0; k < 4; k++) {
        for (int i = 0; i < 4; i++) {
            e.p[i][k] = sample(-1 - i);
            e.q[i][k] = sample(i);
        }
    }
    return e;
}

// The segment as lines 0-3 of an 8 x 8 block around a vertical edge (step 1) or its
// transpose (a horizontal edge, step 8), run through the kernel; lines 4-7 form a second
// segment with tc 0, which must stay as it is.
template <typename P>
EdgeSamples run_kernel(const EdgeSamples& e, bool vertical, bool luma, int beta, int tc, bool no_p,
                       bool no_q, int bd) {
    std::vector<P> buf(64);
    for (size_t i = 0; i < buf.size(); i++)
        buf[i] = static_cast<P>(i * 7);
    const std::vector<P> before = buf;
    const ptrdiff_t step = vertical ? 1 : 8, line = vertical ? 8 : 1;
    // q0 is at index 4 for a vertical edge and 32 for a horizontal one. Sample p[3][1] then lands
    // at index 8 or at index 1.
    P* q0 = buf.data() + 4 * step;
    for (int k = 0; k < 4; k++) {
        for (int i = 0; i < 4; i++) {
            q0[k * line - (i + 1) * step] = static_cast<P>(e.p[i][k]);
            q0[k * line + i * step] = static_cast<P>(e.q[i][k]);
        }
    }
    (void)bd;
    const H265D_DeblockSet<P>& k = plain_table().deblock<P>();
    const int dir = vertical ? 0 : 1;
    // One entry per segment of four lines. The second has a tc of 0 but the same beta, so it is tc
    // alone that must keep it unchanged.
    const int32_t b[2] = {beta, beta}, t[2] = {tc, 0}, np[2] = {no_p, 0}, nq[2] = {no_q, 0};
    if (luma) {
        k.apfLumaSkip[dir](q0, 8, b, t, np, nq);
    } else {
        k.apfChromaSkip[dir](q0, 8, t, np, nq);
    }
    for (int k2 = 4; k2 < 8; k2++) {
        for (int i = -4; i < 4; i++) {
            EXPECT_EQ(q0[k2 * line + i * step], before[q0 - buf.data() + k2 * line + i * step])
                << "a segment with tc 0 changed";
        }
    }
    // All four samples on each side are read back, including the outermost, so the caller also
    // notices changes where no filter should write.
    EdgeSamples out;
    for (int k = 0; k < 4; k++) {
        for (int i = 0; i < 4; i++) {
            out.p[i][k] = q0[k * line - (i + 1) * step];
            out.q[i][k] = q0[k * line + i * step];
        }
    }
    return out;
}

TEST(HevcKernels, DeblockingMatchesTheEquations) {
    const uint32_t seed = std::random_device{}();
    std::mt19937 rng(seed);
    int decisions[3] = {};
    for (int trial = 0; trial < 20000; trial++) {
        const int bd = trial % 3 == 2 ? 10 : 8;
        const bool luma = trial % 4 != 3, vertical = trial % 2 == 0;
        const bool no_p = rng() % 8 == 0, no_q = rng() % 8 == 0;
        const int beta = static_cast<int>(rng() % 65) << (bd - 8);
        const int tc = static_cast<int>(rng() % 25) << (bd - 8);
        const EdgeSamples in = random_edge(rng, bd);
        EdgeSamples want = in;
        if (luma) {
            // One call does both jobs: it filters `want` in place and returns the decision that is
            // counted.
            decisions[reference_luma(want, beta, tc, no_p, no_q, bd)]++;
        } else {
            for (int k = 0; k < 4; k++)
                reference_chroma(want, k, tc, no_p, no_q, bd);
        }
        const EdgeSamples got =
            bd == 8 ? run_kernel<uint8_t>(in, vertical, luma, beta, tc, no_p, no_q, bd)
                    : run_kernel<uint16_t>(in, vertical, luma, beta, tc, no_p, no_q, bd);
        for (int k = 0; k < 4; k++) {
            for (int i = 0; i < 4; i++) {
                ASSERT_EQ(got.p[i][k], want.p[i][k])
                    << "p" << i << " line " << k << " trial " << trial << " seed " << seed;
                ASSERT_EQ(got.q[i][k], want.q[i][k])
                    << "q" << i << " line " << k << " trial " << trial << " seed " << seed;
            }
        }
    }
    // Every luma decision was taken often enough to matter.
    for (int d : decisions)
        EXPECT_GT(d, 500);
}

}  // namespace
