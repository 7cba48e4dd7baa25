/*
 * Portable sample adaptive offset filters for 8-bit and 10-bit planes, reached through the kernel
 * table that the init routine fills. The band filter picks an offset from a sample's own value and
 * works in place. The edge filter compares each sample with two opposite neighbours, so it reads
 * src and writes dst; the two must be separate, or filtered samples would enter later comparisons.
 */
#include "player/hevc/kernels/h265d_sao.h"

#include <algorithm>

#include "player/hevc/kernels/h265d_kernel_table.h"
#include "player/hevc/kernels/h265d_map_records.h"

namespace h265d {

namespace {

template <typename P>
constexpr int kBits = sizeof(P) == 1 ? 8 : 10;

template <typename P>
P clip(int v) {
    return static_cast<P>(std::clamp(v, 0, (1 << kBits<P>)-1));
}

template <typename P>
void band(P* dst, ptrdiff_t stride, const H265D_SaoParam* sao, int w, int h, int c) {
    int table[32] = {};
    // The four bands wrap past 31: position 30 sets bands 30, 31, 0 and 1.
    for (int k = 0; k < 4; k++)
        table[(k + sao->band_position[c]) & 31] = sao->offset_val[c][k];
    for (int y = 0; y < h; y++) {
        P* d = dst + y * stride;
        for (int x = 0; x < w; x++)
            d[x] = clip<P>(d[x] + table[d[x] >> (kBits<P> - 5)]);
    }
}

template <typename P>
void edge(P* dst, ptrdiff_t ds, const P* src, ptrdiff_t ss, const H265D_SaoParam* sao,
          const int32_t edges[4], int w, int h, int c) {
    static constexpr int kDx[4] = {1, 0, 1, -1};  // neighbour b; neighbour a is -b
    static constexpr int kDy[4] = {0, 1, 1, 1};
    const int eo = sao->eo_class[c];
    const ptrdiff_t off = kDy[eo] * ss + kDx[eo];
    // Edge index 0..4 by the sum of the two signs + 2; SaoOffsetVal order 1, 2, 0, 3, 4.
    const int offsets[5] = {sao->offset_val[c][0], sao->offset_val[c][1], 0, sao->offset_val[c][2],
                            sao->offset_val[c][3]};
    // Samples whose neighbour lies past a flagged side are not written, so dst must already hold
    // them. At unflagged sides src must be readable one sample beyond the block.
    const int x0 = kDx[eo] != 0 && edges[0] ? 1 : 0;
    const int x1 = kDx[eo] != 0 && edges[2] ? w - 1 : w;
    const int y0 = kDy[eo] != 0 && edges[1] ? 1 : 0;
    const int y1 = kDy[eo] != 0 && edges[3] ? h - 1 : h;
    auto sign = [](int d) { return (d > 0) - (d < 0); };
    for (int y = y0; y < y1; y++) {
        const P* s = src + y * ss;
        P* d = dst + y * ds;
        for (int x = x0; x < x1; x++) {
            const int v = s[x];
            // A sample below both neighbours gives index 2 - 1 - 1 = 0; one above both gives 4.
            d[x] = clip<P>(v + offsets[2 + sign(v - s[x - off]) + sign(v - s[x + off])]);
        }
    }
}

}  // namespace

void h265d_init_sao_kernels_c(H265D_KernelTable* t) {
    t->pfSaoBand8 = band<uint8_t>;
    t->pfSaoEdge8 = edge<uint8_t>;
    t->pfSaoEdge16 = edge<uint16_t>;
    t->pfSaoBand16 = band<uint16_t>;
}

}  // namespace h265d
