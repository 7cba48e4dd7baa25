// Finds the picture size, bit depth and picture buffer size of the first sequence parameter
// set of an H.265 Annex B stream, so that the decoder is created for the stream's own size.
#pragma once

#include <cstddef>
#include <cstdint>

struct SpsProbe {
    int width;
    int height;
    int bit_depth;  // the larger of luma and chroma
    int pictures;   // sps_max_dec_pic_buffering_minus1 + 1 of the highest sub-layer
};

// False when no complete sequence parameter set is found in the first `len` bytes.
bool probe_sps(const uint8_t* data, size_t len, SpsProbe* out);
