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

// The arithmetic decoder without its context models. The offset is kept scaled: ullValue
// holds the 9-bit offset followed by the next iBits bits of the stream, so renormalising
// only lowers iBits and the stream is read five or six bytes at a time (bytes past the end
// read as 0). Hot loops may work on a local copy and write it back.
struct H265D_CabacEngine {
    const uint8_t* pucData;
    int32_t iSize;     // bytes
    int32_t iBytePos;  // next byte to load
    int32_t iBits;     // stream bits held below the offset
    uint32_t uiRange;
    uint64_t ullValue;  // (offset << iBits) | the next iBits bits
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

extern const uint8_t kRangeTabLps[64][4];
inline constexpr uint8_t kTransIdxLps[64] = {
    0,  0,  1,  2,  2,  4,  4,  5,  6,  7,  8,  9,  9,  11, 11, 12, 13, 13, 15, 15, 16, 16,
    18, 18, 19, 19, 21, 21, 22, 22, 23, 24, 24, 25, 26, 26, 27, 27, 28, 29, 29, 30, 30, 30,
    31, 32, 32, 33, 33, 33, 34, 34, 35, 35, 35, 36, 36, 36, 37, 37, 37, 38, 38, 63,
};

// The context model after a bin: [model][1 for the least probable symbol].
struct H265D_CabacNextStates {
    uint8_t v[128][2];
};

constexpr H265D_CabacNextStates h265d_cabac_next_states() {
    H265D_CabacNextStates t{};
    for (int model = 0; model < 128; model++) {
        const int state = model >> 1, mps = model & 1;
        t.v[model][0] = static_cast<uint8_t>(((state < 62 ? state + 1 : 62) << 1) | mps);
        t.v[model][1] =
            static_cast<uint8_t>((kTransIdxLps[state] << 1) | (state == 0 ? !mps : mps));
    }
    return t;
}

inline constexpr H265D_CabacNextStates kH265dCabacNext = h265d_cabac_next_states();

// Appends as many whole bytes of the stream below the offset as keep the value within 64
// bits (the offset has at most 9): five or six, so that refills are rare.
inline void h265d_cabac_refill(H265D_CabacEngine* e) {
    const int32_t p = e->iBytePos;
    const int bytes = (64 - 9 - e->iBits) >> 3;
    uint64_t w = 0;
    if (p >= 0 && p <= e->iSize - 8) {
        std::memcpy(&w, e->pucData + p, 8);
        w = __builtin_bswap64(w) >> (64 - 8 * bytes);
    } else {
        for (int32_t i = p; i < p + bytes; i++)
            w = (w << 8) | (i >= 0 && i < e->iSize ? e->pucData[i] : 0u);
    }
    e->ullValue = (e->ullValue << (8 * bytes)) | w;
    e->iBits += 8 * bytes;
    e->iBytePos = p + bytes;
}

// Moves `n` stream bits (at most 16) into the offset.
inline void h265d_cabac_consume(H265D_CabacEngine* e, int n) {
    if (e->iBits < n)
        h265d_cabac_refill(e);
    e->iBits -= n;
}

// One bin with the context model `state`. Without branches on the bin's value, which
// often cannot be predicted: both outcomes are computed and selected.
inline int h265d_cabac_decode_bin(H265D_CabacEngine* e, uint8_t* state) {
    const uint32_t model = *state;
    const uint32_t lps = kRangeTabLps[model >> 1][(e->uiRange >> 6) & 3];
    const uint32_t mps_range = e->uiRange - lps;
    const uint64_t scaled = uint64_t{mps_range} << e->iBits;
    const uint32_t is_lps = e->ullValue >= scaled ? 1 : 0;
    const uint64_t mask = 0 - uint64_t{is_lps};  // masks keep the compiler from branching
    e->ullValue -= scaled & mask;
    e->uiRange = mps_range ^ ((mps_range ^ lps) & static_cast<uint32_t>(mask));
    *state = kH265dCabacNext.v[model][is_lps];
    const int shift = __builtin_clz(e->uiRange) - 23;  // the range has 9 bits again
    e->uiRange <<= shift;
    h265d_cabac_consume(e, shift);
    return static_cast<int>((model & 1) ^ is_lps);
}

inline int h265d_cabac_bypass_bin(H265D_CabacEngine* e) {
    h265d_cabac_consume(e, 1);
    const uint64_t scaled = uint64_t{e->uiRange} << e->iBits;
    const int bin = e->ullValue >= scaled ? 1 : 0;
    e->ullValue -= scaled & (0 - uint64_t(bin));
    return bin;
}

// n bypass bins (at most 32), the first in the most significant bit. Up to 16 at a time:
// bypass bins shift the stream into the offset without touching the range, so together they
// are the quotient of the widened offset by the range, and the remainder is the new offset.
// A damaged stream can leave the offset at or above the range; one bin at a time would then
// give only ones, and so does the quotient capped at k bits.
inline uint32_t h265d_cabac_bypass_bins(H265D_CabacEngine* e, int n) {
    uint32_t v = 0;
    while (n > 0) {
        const int k = n < 16 ? n : 16;
        if (e->iBits < k)
            h265d_cabac_refill(e);
        e->iBits -= k;
        const uint32_t offset = static_cast<uint32_t>(e->ullValue >> e->iBits);
        const uint32_t bins = std::min(offset / e->uiRange, (1u << k) - 1);
        e->ullValue -= uint64_t{bins * e->uiRange} << e->iBits;
        v = (v << k) | bins;
        n -= k;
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
    if (e->ullValue >= uint64_t{e->uiRange} << e->iBits) {
        return 1;
    }
    if (e->uiRange < 256) {
        e->uiRange <<= 1;
        h265d_cabac_consume(e, 1);
    }
    return 0;
}

}  // namespace h265d
