// CABAC arithmetic decoding engine and context models. The hot decode calls are inline so
// that they bind at compile time.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace h265d {

// Context index offsets of the syntax elements (one table of models per slice).
enum H265D_CtxOffset : int {
    CTX_SAO_MERGE = 0,
    CTX_SAO_TYPE = 1,
    CTX_SPLIT_CU = 2,  // 3
    CTX_TRANSQUANT_BYPASS = 5,
    CTX_SKIP = 6,  // 3
    CTX_PRED_MODE = 9,
    CTX_PART_MODE = 10,  // 4
    CTX_PREV_INTRA_LUMA = 14,
    CTX_INTRA_CHROMA = 15,
    CTX_RQT_ROOT_CBF = 16,
    CTX_MERGE_FLAG = 17,
    CTX_MERGE_IDX = 18,
    CTX_INTER_PRED_IDC = 19,  // 5
    CTX_REF_IDX = 24,         // 2
    CTX_MVP_FLAG = 26,
    CTX_SPLIT_TRANSFORM = 27,  // 3
    CTX_CBF_LUMA = 30,         // 2
    CTX_CBF_CHROMA = 32,       // 5
    CTX_MVD_GT0 = 37,
    CTX_MVD_GT1 = 38,
    CTX_CU_QP_DELTA = 39,      // 2
    CTX_TRANSFORM_SKIP = 41,   // 2: luma, chroma
    CTX_LAST_X = 43,           // 18
    CTX_LAST_Y = 61,           // 18
    CTX_CODED_SUB_BLOCK = 79,  // 4
    CTX_SIG_COEFF = 83,        // 44 (42 + 2 transform-skip contexts, unused here)
    CTX_GT1 = 127,             // 24
    CTX_GT2 = 151,             // 6
    CTX_COUNT = 157,
};

// The arithmetic decoder without its context models. Its value holds the 9-bit offset at a
// fixed scale, compared with the range scaled the same, and below it the next iBits bits of
// the stream: renormalising shifts the value and lowers iBits, and the stream is read three
// or four bytes at a time (bytes past the end read as 0). Hot loops may work on a local copy
// and write it back.
//
// Only damaged data brings the offset to or above the range. At any precision the offset
// then stays there: every decision is the least probable symbol and every bypass bin 1.
// The bits above the offset leave it room to grow by more than the bits read between two
// refills, and refills and bypass bins bring it back to the range, so that it never passes
// the value's top bit and damaged data decodes as at any precision.
inline constexpr int kCabacScale = 27;

struct H265D_CabacEngine {
    uint64_t ullValue;  // (offset << kCabacScale) | the next iBits bits << (kCabacScale - iBits)
    uint32_t uiRange;   // 9 bits
    int32_t iBits;      // stream bits held below the offset (below 0 only until the refill)
    const uint8_t* pucData;
    int32_t iSize;     // bytes
    int32_t iBytePos;  // next byte to load
};

struct H265D_Cabac {
    H265D_CabacEngine stEngine;
    uint8_t aucState[CTX_COUNT];  // (pStateIdx << 1) | valMps
};

// Sets the models for slice QP and init type (0 I, 1 and 2 P/B as chosen by cabac_init_flag).
void h265d_cabac_init_contexts(H265D_Cabac* c, int init_type, int qp);
// Starts decoding at a byte offset of the slice data.
void h265d_cabac_start(H265D_Cabac* c, const uint8_t* data, int32_t size, int32_t byte_pos);
// Byte position just after the bits consumed so far (for PCM and substreams).
inline int32_t h265d_cabac_byte_pos(const H265D_Cabac* c) {
    return (c->stEngine.iBytePos * 8 - c->stEngine.iBits + 7) >> 3;
}

inline constexpr uint8_t kRangeTabLps[64][4] = {
    {128, 176, 208, 240}, {128, 167, 197, 227}, {128, 158, 187, 216}, {123, 150, 178, 205},
    {116, 142, 169, 195}, {111, 135, 160, 185}, {105, 128, 152, 175}, {100, 122, 144, 166},
    {95, 116, 137, 158},  {90, 110, 130, 150},  {85, 104, 123, 142},  {81, 99, 117, 135},
    {77, 94, 111, 128},   {73, 89, 105, 122},   {69, 85, 100, 116},   {66, 80, 95, 110},
    {62, 76, 90, 104},    {59, 72, 86, 99},     {56, 69, 81, 94},     {53, 65, 77, 89},
    {51, 62, 73, 85},     {48, 59, 69, 80},     {46, 56, 66, 76},     {43, 53, 63, 72},
    {41, 50, 59, 69},     {39, 48, 56, 65},     {37, 45, 54, 62},     {35, 43, 51, 59},
    {33, 41, 48, 56},     {32, 39, 46, 53},     {30, 37, 43, 50},     {29, 35, 41, 48},
    {27, 33, 39, 45},     {26, 31, 37, 43},     {24, 30, 35, 41},     {23, 28, 33, 39},
    {22, 27, 32, 37},     {21, 26, 30, 35},     {20, 24, 29, 33},     {19, 23, 27, 31},
    {18, 22, 26, 30},     {17, 21, 25, 28},     {16, 20, 23, 27},     {15, 19, 22, 25},
    {14, 18, 21, 24},     {14, 17, 20, 23},     {13, 16, 19, 22},     {12, 15, 18, 21},
    {12, 14, 17, 20},     {11, 14, 16, 19},     {11, 13, 15, 18},     {10, 12, 15, 17},
    {10, 12, 14, 16},     {9, 11, 13, 15},      {9, 11, 12, 14},      {8, 10, 12, 14},
    {8, 9, 11, 13},       {7, 9, 11, 12},       {7, 9, 10, 12},       {7, 8, 10, 11},
    {6, 8, 9, 11},        {6, 7, 9, 10},        {6, 7, 8, 9},         {2, 2, 2, 2},
};
inline constexpr uint8_t kTransIdxLps[64] = {
    0,  0,  1,  2,  2,  4,  4,  5,  6,  7,  8,  9,  9,  11, 11, 12, 13, 13, 15, 15, 16, 16,
    18, 18, 19, 19, 21, 21, 22, 22, 23, 24, 24, 25, 26, 26, 27, 27, 28, 29, 29, 30, 30, 30,
    31, 32, 32, 33, 33, 33, 34, 34, 35, 35, 35, 36, 36, 36, 37, 37, 37, 38, 38, 63,
};

// What a decision looks up, by context model (pStateIdx << 1 | valMps) and range quarter at
// [(range & 0xC0) << 1 | model]: the range of the least probable symbol and the shift that
// renormalises it; and the model after a bin, at [128 + model] after the most probable symbol
// and at [127 - model] after the least probable one.
struct H265D_CabacTables {
    uint8_t lps[512];
    uint8_t lps_shift[512];
    uint8_t next[256];
};

constexpr H265D_CabacTables h265d_cabac_make_tables() {
    H265D_CabacTables t{};
    for (int model = 0; model < 128; model++) {
        const int state = model >> 1, mps = model & 1;
        for (int q = 0; q < 4; q++) {
            const int lps = kRangeTabLps[state][q];
            int shift = 0;
            while ((lps << shift) < 256)
                shift++;
            t.lps[q << 7 | model] = static_cast<uint8_t>(lps);
            t.lps_shift[q << 7 | model] = static_cast<uint8_t>(shift);
        }
        t.next[128 + model] = static_cast<uint8_t>(((state < 62 ? state + 1 : 62) << 1) | mps);
        t.next[127 - model] =
            static_cast<uint8_t>((kTransIdxLps[state] << 1) | (state == 0 ? !mps : mps));
    }
    return t;
}

inline constexpr H265D_CabacTables kH265dCabacTables = h265d_cabac_make_tables();

// An offset at or above the range (damaged data) goes back to the range, the stream bits
// below it kept.
inline void h265d_cabac_hold_offset(H265D_CabacEngine* e) {
    const uint64_t scaled = uint64_t{e->uiRange} << kCabacScale;
    if (e->ullValue >= scaled) [[unlikely]]
        e->ullValue = scaled | (e->ullValue & ((uint64_t{1} << kCabacScale) - 1));
}

// Appends as many whole bytes of the stream below the held bits as fit above the scale.
inline void h265d_cabac_refill(H265D_CabacEngine* e) {
    const int32_t p = e->iBytePos;
    const int room = kCabacScale - e->iBits;
    const int bytes = room >> 3;
    uint64_t w = 0;
    if (p >= 0 && p <= e->iSize - 8) {
        std::memcpy(&w, e->pucData + p, 8);
        w = __builtin_bswap64(w) >> (64 - 8 * bytes);
    } else {
        for (int32_t i = p; i < p + bytes; i++)
            w = (w << 8) | (i >= 0 && i < e->iSize ? e->pucData[i] : 0u);
    }
    e->ullValue |= w << (room & 7);
    e->iBits += 8 * bytes;
    e->iBytePos = p + bytes;
    h265d_cabac_hold_offset(e);
}

// Moves `n` stream bits into the offset; the refill puts the bits that the shift left out
// in place before the offset is next compared.
inline void h265d_cabac_shift(H265D_CabacEngine* e, int n) {
    e->ullValue <<= n;
    e->iBits -= n;
    if (e->iBits < 0)
        h265d_cabac_refill(e);
}

// One bin with the context model `state`. The bin's value often cannot be predicted, so
// both outcomes, renormalisation included, are computed and one is selected by a mask (-1
// for the least probable symbol): the range after a most probable symbol needs at most one
// shift, that after a least probable one has its shift in the table.
inline int h265d_cabac_decode_bin(H265D_CabacEngine* e, uint8_t* state) {
    const H265D_CabacTables& t = kH265dCabacTables;
    const int32_t model = *state;
    const uint32_t i = ((e->uiRange & 0xC0) << 1) | static_cast<uint32_t>(model);
    const uint32_t lps = t.lps[i];
    const uint32_t mps_range = e->uiRange - lps;
    const uint64_t scaled = uint64_t{mps_range} << kCabacScale;
    const int32_t lps_mask = -static_cast<int32_t>(e->ullValue >= scaled);
    const uint32_t mask = static_cast<uint32_t>(lps_mask);
    const uint32_t mps_shift = mps_range < 256 ? 1 : 0;
    const uint32_t shift = mps_shift ^ ((mps_shift ^ t.lps_shift[i]) & mask);
    e->uiRange = (mps_range ^ ((mps_range ^ lps) & mask)) << shift;
    e->ullValue -= scaled & static_cast<uint64_t>(int64_t{lps_mask});
    const int32_t after = model ^ lps_mask;  // the model, or -1 - model after an LPS
    *state = t.next[128 + after];
    h265d_cabac_shift(e, static_cast<int>(shift));
    return after & 1;
}

// One bypass bin: the offset doubled with the next stream bit is compared with the range,
// which is the offset with that bit compared with half the range, subtracted before the
// shift, so that the offset never exceeds the range.
inline int h265d_cabac_bypass_bin(H265D_CabacEngine* e) {
    h265d_cabac_hold_offset(e);
    if (e->iBits < 1)
        h265d_cabac_refill(e);
    const uint64_t half = uint64_t{e->uiRange} << (kCabacScale - 1);
    const int bin = e->ullValue >= half ? 1 : 0;
    e->ullValue = (e->ullValue - (half & (0 - uint64_t(bin)))) << 1;
    e->iBits -= 1;
    return bin;
}

// n bypass bins (at most 32), the first in the most significant bit. Up to 16 at a time:
// bypass bins shift the stream into the offset without touching the range, so together they
// are the quotient of the widened offset by the range, and the remainder is the new offset.
// An offset at or above the range (damaged data) takes the bins one by one.
inline uint32_t h265d_cabac_bypass_bins(H265D_CabacEngine* e, int n) {
    uint32_t v = 0;
    while (n > 0) {
        const int k = n < 16 ? n : 16;
        n -= k;
        if (e->iBits < k)
            h265d_cabac_refill(e);
        const int low = kCabacScale - k;  // the offset widened by k bits starts here
        const uint64_t offset = e->ullValue >> low;
        if (offset >= uint64_t{e->uiRange} << k) [[unlikely]] {
            for (int b = 0; b < k; b++)
                v = (v << 1) | static_cast<uint32_t>(h265d_cabac_bypass_bin(e));
            continue;
        }
        const uint32_t bins = static_cast<uint32_t>(offset) / e->uiRange;
        e->ullValue = (e->ullValue - (uint64_t{bins * e->uiRange} << low)) << k;
        e->iBits -= k;
        v = (v << k) | bins;
    }
    return v;
}

inline int h265d_cabac_decode(H265D_Cabac* c, int ctx) {
    return h265d_cabac_decode_bin(&c->stEngine, &c->aucState[ctx]);
}

inline int h265d_cabac_bypass(H265D_Cabac* c) {
    return h265d_cabac_bypass_bin(&c->stEngine);
}

inline uint32_t h265d_cabac_bypass_bits(H265D_Cabac* c, int n) {
    return h265d_cabac_bypass_bins(&c->stEngine, n);
}

inline int h265d_cabac_terminate(H265D_Cabac* c) {
    H265D_CabacEngine* e = &c->stEngine;
    e->uiRange -= 2;
    if (e->ullValue >= uint64_t{e->uiRange} << kCabacScale) {
        return 1;
    }
    if (e->uiRange < 256) {
        e->uiRange <<= 1;
        h265d_cabac_shift(e, 1);
    }
    return 0;
}

}  // namespace h265d
