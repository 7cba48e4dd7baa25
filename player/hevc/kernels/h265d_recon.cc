// Sample reconstruction of intra blocks, residuals and PCM blocks into the current picture.
#include <algorithm>

#include "player/hevc/h265d_slice_ctx.h"
#include "player/hevc/kernels/h265d_intra.h"
#include "player/hevc/kernels/h265d_transform.h"

namespace h265d {

namespace {

// Address of sample (x, y) of component c in the current picture, in that component's own sample
// units. The cast to P comes before the offsets are added, so the stride counts samples, not
// bytes.
template <typename P>
P* plane(const H265D_SliceCtx* s, int c, int x, int y) {
    const H265D_DpbPicture* pic = s->obj->pstCurPic;
    const int stride = c ? pic->iStrideC : pic->iStrideY;
    return reinterpret_cast<P*>(pic->pucOrg[c]) + y * stride + x;
}

int stride_of(const H265D_SliceCtx* s, int c) {
    return c ? s->obj->pstCurPic->iStrideC : s->obj->pstCurPic->iStrideY;
}

// Whether the 4x4 luma block at (xn, yn) may serve as intra reference for (xc, yc).
bool usable(const H265D_SliceCtx* s, int xc, int yc, int xn, int yn) {
    if (!h265d_available(s, xc, yc, xn, yn))
        return false;
    // Under constrained intra prediction an available neighbour still counts only if its coding
    // unit is intra; other samples are replaced by the substitution in intra_predict.
    if (!s->pps->constrained_intra_pred_flag)
        return true;
    return s->obj->pucCuFlags[h265d_map_index(s->obj, xn, yn)] & CU_INTRA;
}

}  // namespace

// Gathers the neighbours into one line of 4 * n + 1 samples, smooths it where the mode asks for
// it, and predicts into the picture. ref[0] is the corner, ref[1] to ref[2 * n] run right along
// the row above, and ref[-1] to ref[-2 * n] run down the left column. Neighbours are read from the
// picture itself, so earlier blocks must already be reconstructed there.
template <typename P>
void H265D_Recon<P>::intra_predict(H265D_SliceCtx* s, int c, int x, int y, int log2_size,
                                   int mode) {
    const int n = 1 << log2_size;
    const int sub = c ? 1 : 0;   // 4:2:0 chroma: luma coordinates are twice the chroma ones
    const int unit = c ? 2 : 4;  // component samples per 4x4 luma block
    const int bit_depth = c ? s->sps->BitDepthC : s->sps->BitDepthY;
    const int stride = stride_of(s, c);
    P* dst = plane<P>(s, c, x, y);
    const int xl = x << sub, yl = y << sub;
    P buf[4 * 64 + 1];
    P* ref = buf + 2 * n;
    bool avail[4 * 64 + 1];
    bool* av = avail + 2 * n;
    bool any = false;
    // Left column (bottom to top), corner, top row (left to right).
    for (int i = 0; i < 2 * n; i += unit) {
        // Availability is asked once per 4x4 luma block, in luma coordinates: for chroma, i = 2
        // becomes a luma offset of 4.
        const bool a = usable(s, xl, yl, xl - 1, yl + (i << sub));
        for (int k = 0; k < unit; k++) {
            av[-1 - i - k] = a;
            if (a)
                ref[-1 - i - k] = dst[(i + k) * stride - 1];
        }
        any |= a;
    }
    av[0] = usable(s, xl, yl, xl - 1, yl - 1);
    if (av[0])
        ref[0] = dst[-stride - 1];
    any |= av[0];
    for (int i = 0; i < 2 * n; i += unit) {
        const bool a = usable(s, xl, yl, xl + (i << sub), yl - 1);
        for (int k = 0; k < unit; k++) {
            av[1 + i + k] = a;
            if (a)
                ref[1 + i + k] = dst[-stride + i + k];
        }
        any |= a;
    }
    if (!any) {
        // Without a single usable neighbour the whole line takes the mid value, 128 at 8 bits.
        std::fill(buf, buf + 4 * n + 1, static_cast<P>(1 << (bit_depth - 1)));
    } else {
        // Entries before the first usable one copy it, and later gaps repeat their predecessor. If
        // only the row above is usable at n = 4, first is 1: ref[-8] to ref[0] take ref[1], and an
        // unusable ref[5] to ref[8] take ref[4]. The search ends because at least one entry is
        // set.
        int first = -2 * n;
        while (!av[first])
            first++;
        for (int i = -2 * n; i < first; i++)
            ref[i] = ref[first];
        for (int i = first + 1; i <= 2 * n; i++) {
            if (!av[i])
                ref[i] = ref[i - 1];
        }
    }
    if (c == 0 && mode != 1 && n > 4) {
        // Distance to the nearer of the pure directions, horizontal 10 and vertical 26. Smoothing
        // needs at least 8 at n = 8, 2 at 16 and 1 at 32; planar, mode 0, has distance 10 and
        // passes.
        const int dist = std::min(std::abs(mode - 26), std::abs(mode - 10));
        const int threshold = n == 8 ? 7 : n == 16 ? 1 : 0;
        if (dist > threshold) {
            const int limit = 1 << (bit_depth - 5);
            // Strong smoothing needs both sides to be nearly straight. At 8 bits, corner 100,
            // middle 110 and end 122 give |222 - 220| = 2, below the limit of 8.
            const bool strong = s->sps->strong_intra_smoothing_enabled_flag && n == 32 &&
                                std::abs(ref[0] + ref[2 * n] - 2 * ref[n]) < limit &&
                                std::abs(ref[0] + ref[-2 * n] - 2 * ref[-n]) < limit;
            h265d_intra_smooth_c<P>(ref, log2_size, strong, bit_depth);
        }
    }
    const int edge = c == 0 && n < 32;
    if (mode == 0) {
        h265d_intra_planar_c<P>(dst, stride, ref, log2_size, mode, edge, bit_depth);
    } else if (mode == 1) {
        h265d_intra_dc_c<P>(dst, stride, ref, log2_size, mode, edge, bit_depth);
    } else {
        h265d_intra_angular_c<P>(dst, stride, ref, log2_size, mode, edge, bit_depth);
    }
}

// Adds the residual of one block to the prediction already in the picture, so it must run after
// that prediction. Bypass is tested first because such coefficients are the residual itself and
// must not be scaled; transform skip handles 4x4 blocks only.
template <typename P>
void H265D_Recon<P>::add_residual(H265D_SliceCtx* s, int c, int x, int y, int log2_size, int tskip,
                                  bool intra_luma4) {
    P* dst = plane<P>(s, c, x, y);
    const int stride = stride_of(s, c);
    const int bit_depth = c ? s->sps->BitDepthC : s->sps->BitDepthY;
    if (s->cu.transquant_bypass) {
        h265d_bypass_add_c<P>(dst, stride, s->coeffs, log2_size, bit_depth);
        return;
    }
    if (tskip) {
        h265d_transform_skip4_add_c<P>(dst, stride, s->coeffs, bit_depth);
        return;
    }
    switch (log2_size) {
        case 2:
            (intra_luma4 ? h265d_idst4_add_c<P> : h265d_idct4_add_c<P>)(dst, stride, s->coeffs,
                                                                        bit_depth);
            break;
        case 3:
            h265d_idct8_add_c<P>(dst, stride, s->coeffs, bit_depth);
            break;
        case 4:
            h265d_idct16_add_c<P>(dst, stride, s->coeffs, bit_depth);
            break;
        default:
            h265d_idct32_add_c<P>(dst, stride, s->coeffs, bit_depth);
            break;
    }
}

template <typename P>
void H265D_Recon<P>::pcm(H265D_SliceCtx* s, int x0, int y0, int log2_size, int32_t* pos) {
    // Bit positions are 64-bit because a byte position times 8 can exceed int32_t.
    int64_t bit = int64_t{*pos} * 8;
    const int64_t end = int64_t{s->size} * 8;
    auto read = [&](int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; i++, bit++) {
            // Bits come most significant first, and positions past the end of the data read as
            // zero.
            const uint32_t b = bit < end ? (s->data[bit >> 3] >> (7 - (bit & 7))) & 1 : 0;
            v = (v << 1) | b;
        }
        return v;
    };
    // The three components follow each other without alignment; only the final position is rounded
    // up to a whole byte. Samples of lower PCM depth are shifted up to the picture's depth.
    for (int c = 0; c < 3; c++) {
        const int n = (1 << log2_size) >> (c ? 1 : 0);
        const int bits = c ? s->sps->PcmBitDepthC : s->sps->PcmBitDepthY;
        const int shift = (c ? s->sps->BitDepthC : s->sps->BitDepthY) - bits;
        P* dst = plane<P>(s, c, c ? x0 / 2 : x0, c ? y0 / 2 : y0);
        const int stride = stride_of(s, c);
        for (int y = 0; y < n; y++) {
            for (int x = 0; x < n; x++)
                dst[y * stride + x] = static_cast<P>(read(bits) << shift);
        }
    }
    *pos = static_cast<int32_t>((bit + 7) >> 3);
}

template struct H265D_Recon<uint8_t>;
template struct H265D_Recon<uint16_t>;

}  // namespace h265d
