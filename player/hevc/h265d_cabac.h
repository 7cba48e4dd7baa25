// CABAC arithmetic decoding engine and context models. The hot decode calls are inline so
// that they bind at compile time.
#pragma once

#include <cstdint>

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

struct H265D_Cabac {
    const uint8_t* pucData;
    int32_t iSize;    // bytes
    int32_t iBitPos;  // bits consumed
    uint32_t uiRange;
    uint32_t uiOffset;
    uint8_t aucState[CTX_COUNT];  // (pStateIdx << 1) | valMps
};

// Sets the models for slice QP and init type (0 I, 1 and 2 P/B as chosen by cabac_init_flag).
void h265d_cabac_init_contexts(H265D_Cabac* c, int init_type, int qp);
// Starts decoding at a byte offset of the slice data.
void h265d_cabac_start(H265D_Cabac* c, const uint8_t* data, int32_t size, int32_t byte_pos);
// Byte position just after the bits consumed so far (for PCM and substreams).
inline int32_t h265d_cabac_byte_pos(const H265D_Cabac* c) {
    return (c->iBitPos + 7) >> 3;
}

extern const uint8_t kRangeTabLps[64][4];
extern const uint8_t kTransIdxLps[64];

inline uint32_t h265d_cabac_read_bits(H265D_Cabac* c, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; i++) {
        const int byte = c->iBitPos >> 3;
        const uint32_t bit = byte < c->iSize ? (c->pucData[byte] >> (7 - (c->iBitPos & 7))) & 1 : 0;
        v = (v << 1) | bit;
        c->iBitPos++;
    }
    return v;
}

inline int h265d_cabac_decode(H265D_Cabac* c, int ctx) {
    uint8_t& s = c->aucState[ctx];
    const int state = s >> 1;
    int mps = s & 1;
    const uint32_t lps = kRangeTabLps[state][(c->uiRange >> 6) & 3];
    c->uiRange -= lps;
    int bin;
    if (c->uiOffset >= c->uiRange) {
        bin = !mps;
        c->uiOffset -= c->uiRange;
        c->uiRange = lps;
        if (state == 0)
            mps = !mps;
        s = static_cast<uint8_t>((kTransIdxLps[state] << 1) | mps);
    } else {
        bin = mps;
        s = static_cast<uint8_t>(((state < 62 ? state + 1 : 62) << 1) | mps);
    }
    if (c->uiRange < 256) {
        const int shift = __builtin_clz(c->uiRange) - 23;
        c->uiRange <<= shift;
        c->uiOffset = (c->uiOffset << shift) | h265d_cabac_read_bits(c, shift);
    }
    return bin;
}

inline int h265d_cabac_bypass(H265D_Cabac* c) {
    c->uiOffset = (c->uiOffset << 1) | h265d_cabac_read_bits(c, 1);
    if (c->uiOffset >= c->uiRange) {
        c->uiOffset -= c->uiRange;
        return 1;
    }
    return 0;
}

inline uint32_t h265d_cabac_bypass_bits(H265D_Cabac* c, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; i++)
        v = (v << 1) | static_cast<uint32_t>(h265d_cabac_bypass(c));
    return v;
}

inline int h265d_cabac_terminate(H265D_Cabac* c) {
    c->uiRange -= 2;
    if (c->uiOffset >= c->uiRange) {
        return 1;
    }
    if (c->uiRange < 256) {
        c->uiRange <<= 1;
        c->uiOffset = (c->uiOffset << 1) | h265d_cabac_read_bits(c, 1);
    }
    return 0;
}

}  // namespace h265d
