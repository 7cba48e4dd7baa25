// Entries of the picture-wide maps that kernels read as well as the drivers: the motion of a
// 4x4 block (the deblocking kernels compare it) and the SAO parameters of a CTB.
#pragma once

#include <cstdint>

namespace h265d {

struct H265D_Mv {
    int16_t x;
    int16_t y;
};

// Motion of one 4x4 block: vectors, reference indices and prediction flags (bit 0 list 0,
// bit 1 list 1; 0 for intra), with the picture buffer slot and long-term state of each
// reference, which stay valid after the slice's lists change.
struct H265D_MotionRecord {
    H265D_Mv mv[2];
    int8_t ref_idx[2];
    int8_t ref_slot[2];
    uint8_t pred_flag;
    uint8_t long_term;  // bit 0 list 0, bit 1 list 1
    uint8_t reserved[2];
};
static_assert(sizeof(H265D_MotionRecord) == 16, "motion records are 16 bytes");

struct H265D_SaoParam {
    int8_t type_idx[3];  // 0 off, 1 band, 2 edge
    int8_t band_position[3];
    int8_t eo_class[3];
    int8_t offset_val[3][4];  // SaoOffsetVal[1..4], already scaled
};

}  // namespace h265d
