// SSE4.1 forms of the sample adaptive offset kernels (built with -msse4.1). The offset of
// each sample comes from a byte shuffle: band offset looks up the band's distance from
// sao_band_position (0..3, 4 for every other band), edge offset the sum of the two signs
// plus 2. Rows go 16 (8-bit) or 8 (16-bit) samples at a time; the rest of a row goes
// through a small buffer, so only the block's samples are read and written.
#include <smmintrin.h>

#include <cstdint>
#include <cstring>

#include "player/hevc/kernels/h265d_kernel_table.h"
#include "player/hevc/kernels/h265d_map_records.h"
#include "player/hevc/kernels/x86/h265d_x86.h"

namespace h265d {

namespace {

// Samples of one vector step.
template <typename P>
constexpr int kStep = 16 / sizeof(P);

// Runs step(d, s, a, b) over n samples of a row: s the samples, a and b their neighbours
// at -off and +off. The last partial step reads and writes through buffers.
template <typename P, typename Step>
void run_row(P* d, const P* s, ptrdiff_t off, int n, const Step& step) {
    constexpr int kN = kStep<P>;
    int x = 0;
    for (; x + kN <= n; x += kN)
        step(d + x, s + x, s + x - off, s + x + off);
    if (x >= n)
        return;
    const size_t bytes = (n - x) * sizeof(P);
    P bs[kN] = {}, ba[kN] = {}, bb[kN] = {}, bd[kN];
    std::memcpy(bs, s + x, bytes);
    std::memcpy(ba, s + x - off, bytes);
    std::memcpy(bb, s + x + off, bytes);
    step(bd, bs, ba, bb);
    std::memcpy(d + x, bd, bytes);
}

__m128i load(const void* p) {
    return _mm_loadu_si128(static_cast<const __m128i*>(p));
}
void store(void* p, __m128i v) {
    _mm_storeu_si128(static_cast<__m128i*>(p), v);
}

// Sixteen 8-bit samples plus sixteen signed byte offsets, saturated to 0..255.
__m128i add_offsets8(__m128i s, __m128i off) {
    const __m128i lo = _mm_add_epi16(_mm_cvtepu8_epi16(s), _mm_cvtepi8_epi16(off));
    const __m128i hi = _mm_add_epi16(_mm_unpackhi_epi8(s, _mm_setzero_si128()),
                                     _mm_cvtepi8_epi16(_mm_srli_si128(off, 8)));
    return _mm_packus_epi16(lo, hi);
}

// Eight 10-bit samples plus offsets (in the low 8 bytes of off), clipped to 0..1023.
__m128i add_offsets16(__m128i s, __m128i off) {
    return _mm_min_epi16(
        _mm_max_epi16(_mm_add_epi16(s, _mm_cvtepi8_epi16(off)), _mm_setzero_si128()),
        _mm_set1_epi16(1023));
}

// The offsets of bands given as bytes: entry (band - position) & 31 of the four, else 0.
struct BandLookup {
    __m128i table, position;
    BandLookup(const H265D_SaoParam* sao, int c)
        : table(_mm_setr_epi8(sao->offset_val[c][0], sao->offset_val[c][1], sao->offset_val[c][2],
                              sao->offset_val[c][3], 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)),
          position(_mm_set1_epi8(sao->band_position[c])) {}
    __m128i operator()(__m128i bands) const {
        const __m128i rel = _mm_and_si128(_mm_sub_epi8(bands, position), _mm_set1_epi8(31));
        return _mm_shuffle_epi8(table, _mm_min_epu8(rel, _mm_set1_epi8(4)));
    }
};

void band8(uint8_t* dst, ptrdiff_t stride, const H265D_SaoParam* sao, int w, int h, int c) {
    const BandLookup lookup(sao, c);
    const auto step = [&](uint8_t* d, const uint8_t* s, const uint8_t*, const uint8_t*) {
        const __m128i v = load(s);
        const __m128i bands = _mm_srli_epi16(v, 3);  // the lookup keeps the low 5 bits
        store(d, add_offsets8(v, lookup(bands)));
    };
    for (int y = 0; y < h; y++)
        run_row(dst + y * stride, dst + y * stride, 0, w, step);
}

void band16(uint16_t* dst, ptrdiff_t stride, const H265D_SaoParam* sao, int w, int h, int c) {
    const BandLookup lookup(sao, c);
    const auto step = [&](uint16_t* d, const uint16_t* s, const uint16_t*, const uint16_t*) {
        const __m128i v = load(s);
        const __m128i bands = _mm_srli_epi16(v, 5);
        store(d, add_offsets16(v, lookup(_mm_packus_epi16(bands, bands))));
    };
    for (int y = 0; y < h; y++)
        run_row(dst + y * stride, dst + y * stride, 0, w, step);
}

// The edge offset table, indexed by 2 + Sign(s - a) + Sign(s - b).
__m128i edge_table8(const H265D_SaoParam* sao, int c) {
    const int8_t* o = sao->offset_val[c];
    return _mm_setr_epi8(o[0], o[1], 0, o[2], o[3], 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
}

// Sign(s - a) of unsigned bytes, as -1, 0 or 1.
__m128i sign8(__m128i s, __m128i a) {
    const __m128i bias = _mm_set1_epi8(static_cast<char>(0x80));
    s = _mm_xor_si128(s, bias);
    a = _mm_xor_si128(a, bias);
    return _mm_sub_epi8(_mm_cmpgt_epi8(a, s), _mm_cmpgt_epi8(s, a));
}

__m128i sign16(__m128i s, __m128i a) {
    return _mm_sub_epi16(_mm_cmpgt_epi16(a, s), _mm_cmpgt_epi16(s, a));
}

// The rows and columns the class may filter: sides flagged in `edges` whose neighbours the
// class would read are left out.
struct EdgeArea {
    int x0, x1, y0, y1;
    ptrdiff_t off;  // from a sample to its neighbour b in the source; a is at -off
};

EdgeArea edge_area(int eo, ptrdiff_t src_stride, const int32_t edges[4], int w, int h) {
    static constexpr int kDx[4] = {1, 0, 1, -1};
    static constexpr int kDy[4] = {0, 1, 1, 1};
    return {kDx[eo] != 0 && edges[0] ? 1 : 0, kDx[eo] != 0 && edges[2] ? w - 1 : w,
            kDy[eo] != 0 && edges[1] ? 1 : 0, kDy[eo] != 0 && edges[3] ? h - 1 : h,
            kDy[eo] * src_stride + kDx[eo]};
}

void edge8(uint8_t* dst, ptrdiff_t ds, const uint8_t* src, ptrdiff_t ss, const H265D_SaoParam* sao,
           const int32_t edges[4], int w, int h, int c) {
    const EdgeArea area = edge_area(sao->eo_class[c], ss, edges, w, h);
    const __m128i table = edge_table8(sao, c), two = _mm_set1_epi8(2);
    const auto step = [&](uint8_t* d, const uint8_t* s, const uint8_t* a, const uint8_t* b) {
        const __m128i v = load(s);
        const __m128i idx = _mm_add_epi8(_mm_add_epi8(sign8(v, load(a)), sign8(v, load(b))), two);
        store(d, add_offsets8(v, _mm_shuffle_epi8(table, idx)));
    };
    for (int y = area.y0; y < area.y1; y++) {
        run_row(dst + y * ds + area.x0, src + y * ss + area.x0, area.off, area.x1 - area.x0, step);
    }
}

void edge16(uint16_t* dst, ptrdiff_t ds, const uint16_t* src, ptrdiff_t ss,
            const H265D_SaoParam* sao, const int32_t edges[4], int w, int h, int c) {
    const EdgeArea area = edge_area(sao->eo_class[c], ss, edges, w, h);
    const __m128i table = edge_table8(sao, c), two = _mm_set1_epi16(2);
    const auto step = [&](uint16_t* d, const uint16_t* s, const uint16_t* a, const uint16_t* b) {
        const __m128i v = load(s);
        const __m128i idx =
            _mm_add_epi16(_mm_add_epi16(sign16(v, load(a)), sign16(v, load(b))), two);
        store(d, add_offsets16(v, _mm_shuffle_epi8(table, _mm_packus_epi16(idx, idx))));
    };
    for (int y = area.y0; y < area.y1; y++) {
        run_row(dst + y * ds + area.x0, src + y * ss + area.x0, area.off, area.x1 - area.x0, step);
    }
}

}  // namespace

void h265d_init_sao_kernels_sse41(H265D_KernelTable* t) {
    t->pfSaoBand8 = band8;
    t->pfSaoEdge8 = edge8;
    t->pfSaoEdge16 = edge16;
    t->pfSaoBand16 = band16;
}

}  // namespace h265d
