#include "player/hevc/recon/h265d_recon.h"

#include <algorithm>

#include "player/hevc/kernels/h265d_kernel_table.h"

namespace h265d {

namespace {

template <typename P>
P* plane(const H265D_SliceCtx* s, int c, int x, int y) {
    const H265D_DpbPicture* pic = s->obj->pstCurPic;
    const int stride = c ? pic->iStrideC : pic->iStrideY;
    return reinterpret_cast<P*>(pic->pucOrg[c]) + y * stride + x;
}

int stride_of(const H265D_SliceCtx* s, int c) {
    return c ? s->obj->pstCurPic->iStrideC : s->obj->pstCurPic->iStrideY;
}

// Marks which of the n samples of one part of an intra block's reference line may be used
// (av[step * i] for sample i), the part's 4x4 luma units starting at (xn, yn) and `dx`, `dy`
// luma samples apart. A part (below-left, left, top, top-right) is an aligned block of the
// block's size, so it lies in one CTB and was decoded before the block as a whole or not at
// all: one availability test serves it. The picture's edge can cut it short, and constrained
// intra prediction takes only its intra units.
void mark_part(const H265D_SliceCtx* s, int xc, int yc, int xn, int yn, int dx, int dy, int n,
               int unit, bool* av, int step) {
    int usable = 0;  // units from the first, before the picture's edge
    if (h265d_available(s, xc, yc, xn, yn)) {
        const int room =
            dx ? s->sps->pic_width_in_luma_samples - xn : s->sps->pic_height_in_luma_samples - yn;
        usable = std::min(n / unit, (room + 3) >> 2);
    }
    const bool cip = s->pps->constrained_intra_pred_flag;
    const H265D_PicMaps* maps = s->obj->pstMaps;
    for (int u = 0; u < n / unit; u++, xn += dx, yn += dy) {
        const bool a =
            u < usable && (!cip || (maps->pucCuFlags[h265d_map_index(maps, xn, yn)] & CU_INTRA));
        for (int k = 0; k < unit; k++)
            av[step * (u * unit + k)] = a;
    }
}

// Samples kept below index -1 of a reference line: N projected ones and the corner.
constexpr int kRefRoom = 48;

}  // namespace

template <typename P>
void H265D_Recon<P>::intra_predict(H265D_SliceCtx* s, int c, int x, int y, int log2_size,
                                   int mode) {
    const int n = 1 << log2_size;
    const int sub = c ? 1 : 0;   // 4:2:0 chroma: luma coordinates are twice the chroma ones
    const int unit = c ? 2 : 4;  // component samples per 4x4 luma block
    const int stride = stride_of(s, c);
    P* dst = plane<P>(s, c, x, y);
    const int xl = x << sub, yl = y << sub;
    // Top row and left column from index -1 (the corner), with room below it for the
    // samples the angular kernels project.
    alignas(16) P top[kRefRoom + 2 * 32];
    alignas(16) P left[kRefRoom + 2 * 32];
    P* T = top + kRefRoom;
    P* L = left + kRefRoom;
    // Availability along the line L[2n-1] .. L[0], corner, T[0] .. T[2n-1].
    bool avail[4 * 32 + 1];
    bool* av = avail + 2 * n;
    const int ln = n << sub;  // the block's size in luma samples
    mark_part(s, xl, yl, xl - 1, yl, 0, 4, n, unit, av - 1, -1);
    mark_part(s, xl, yl, xl - 1, yl + ln, 0, 4, n, unit, av - 1 - n, -1);
    mark_part(s, xl, yl, xl - 1, yl - 1, 0, 0, 1, 1, av, 1);
    mark_part(s, xl, yl, xl, yl - 1, 4, 0, n, unit, av + 1, 1);
    mark_part(s, xl, yl, xl + ln, yl - 1, 4, 0, n, unit, av + 1 + n, 1);
    bool any = false;
    for (int i = 0; i < 2 * n; i++) {
        if (av[-1 - i])
            L[i] = dst[i * stride - 1];
        if (av[1 + i])
            T[i] = dst[-stride + i];
        any |= av[-1 - i] | av[1 + i];
    }
    if (av[0])
        T[-1] = dst[-stride - 1];
    any |= av[0];
    // Sample at line position i (negative: left column, 0: corner, positive: top row).
    auto at = [&](int i) -> P& { return i < 0 ? L[-1 - i] : T[i - 1]; };
    if (!any) {
        const P mid = static_cast<P>(1 << ((c ? s->sps->BitDepthC : s->sps->BitDepthY) - 1));
        std::fill(T - 1, T + 2 * n, mid);
        std::fill(L, L + 2 * n, mid);
    } else {
        int first = -2 * n;
        while (!av[first])
            first++;
        for (int i = -2 * n; i < first; i++)
            at(i) = at(first);
        for (int i = first + 1; i <= 2 * n; i++) {
            if (!av[i])
                at(i) = at(i - 1);
        }
    }
    L[-1] = T[-1];
    const H265D_KernelTable& k = s->obj->stKernels;
    const int size = log2_size - 2;
    if (c == 0 && mode != 1 && n > 4) {
        const int dist = std::min(std::abs(mode - 26), std::abs(mode - 10));
        const int threshold = n == 8 ? 7 : n == 16 ? 1 : 0;
        if (dist > threshold) {
            k.stIntraSmooth.of<P>()[log2_size - 3](s->sps->strong_intra_smoothing_enabled_flag,
                                                   mode, L, T);
        }
    }
    switch (mode) {
        case 0:
            k.stIntraPlanar.of<P>()[size](T, L, stride, dst);
            break;
        case 1:
            k.stIntraDc.of<P>()[size](c, T, L, stride, dst);
            break;
        case 2:
            k.stIntraMode2.of<P>()[size](c, T, L, stride, dst);
            break;
        case 10:
            k.stIntraHorizontal.of<P>()[size](c, T, L, stride, dst);
            break;
        case 18:
            k.stIntraMode18.of<P>()[size](c, T, L, stride, dst);
            break;
        case 26:
            k.stIntraVertical.of<P>()[size](c, T, L, stride, dst);
            break;
        case 34:
            k.stIntraMode34.of<P>()[size](c, T, L, stride, dst);
            break;
        default:
            k.stIntraAngular.of<P>()[size](c, mode, T, L, stride, dst);
            break;
    }
}

template <typename P>
void H265D_Recon<P>::add_residual(H265D_SliceCtx* s, int c, int x, int y, int log2_size, int tskip,
                                  bool intra_luma4) {
    P* dst = plane<P>(s, c, x, y);
    const int stride = stride_of(s, c);
    if (s->cu.transquant_bypass) {
        h265d_bypass_add_c<P>(dst, stride, s->coeffs, log2_size);
        return;
    }
    const H265D_KernelTable& k = s->obj->stKernels;
    const H265D_ResidualParam& rp = s->residual;
    const int depth = sizeof(P) == 1 ? 0 : 4;
    const int size = log2_size - 2;
    if (rp.factors == nullptr) {
        static constexpr int kLevelScale[6] = {40, 45, 51, 57, 64, 72};
        k.apfDequantFlat[depth + size](rp.coeff_num, kLevelScale[rp.qp % 6] << (rp.qp / 6),
                                       s->coeffs);
    } else {
        k.apfDequantScaled[depth + size](rp.coeff_num, rp.factors, rp.qp / 6, s->coeffs);
    }
    H265D_ItxAddFn<P>* const* itx = k.stItx.of<P>();
    H265D_ItxAddFn<P>* fn = tskip            ? itx[5]
                            : log2_size == 2 ? itx[intra_luma4 ? 0 : 1]
                                             : itx[size + 1];
    fn(stride, s->coeffs, dst, rp.col_num);
}

template <typename P>
void H265D_Recon<P>::pcm(H265D_SliceCtx* s, int x0, int y0, int log2_size, int32_t* pos) {
    int64_t bit = int64_t{*pos} * 8;
    const int64_t end = int64_t{s->size} * 8;
    auto read = [&](int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; i++, bit++) {
            const uint32_t b = bit < end ? (s->data[bit >> 3] >> (7 - (bit & 7))) & 1 : 0;
            v = (v << 1) | b;
        }
        return v;
    };
    // Larger PCM blocks are refused by the parameter sets; never store past the slots.
    const bool store = log2_size <= 5;
    for (int c = 0; c < 3; c++) {
        const int log2 = log2_size - (c ? 1 : 0);
        const int count = 1 << (2 * log2);
        const int bits = c ? s->sps->PcmBitDepthC : s->sps->PcmBitDepthY;
        const int shift = (c ? s->sps->BitDepthC : s->sps->BitDepthY) - bits;
        if (!store) {
            bit += int64_t{count} * bits;
            continue;
        }
        for (int i = 0; i < count; i++)
            s->coeffs[i] = static_cast<int16_t>(read(bits) << shift);
        s->coeffs_dirty = std::max(s->coeffs_dirty, count);
        P* dst = plane<P>(s, c, c ? x0 / 2 : x0, c ? y0 / 2 : y0);
        s->obj->stKernels.stPcmStore.of<P>()[log2 - 2](stride_of(s, c), s->coeffs, dst);
    }
    *pos = static_cast<int32_t>((bit + 7) >> 3);
}

template struct H265D_Recon<uint8_t>;
template struct H265D_Recon<uint16_t>;

}  // namespace h265d
