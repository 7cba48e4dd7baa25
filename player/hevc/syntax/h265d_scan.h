// Coefficient scan orders (up-right diagonal, horizontal, vertical) for 2x2 .. 32x32 blocks
// and the default scaling lists. Built once, read-only.
#pragma once

#include <cstdint>

namespace h265d {

struct H265D_ScanPos {
    uint8_t x;
    uint8_t y;
};

// scan index: 0 diagonal, 1 horizontal, 2 vertical; log2 size 1..5 (entries 1 << 2*log2).
const H265D_ScanPos* h265d_scan_order(int scan_idx, int log2_size);

extern const uint8_t kDefaultScalingIntra[64];
extern const uint8_t kDefaultScalingInter[64];

}  // namespace h265d
