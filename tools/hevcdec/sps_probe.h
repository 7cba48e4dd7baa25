// Finds the picture size and bit depth of the first sequence parameter set of an H.265
// Annex B stream, so that the decoder is created for the stream's own size.
#pragma once

#include <cstddef>
#include <cstdint>

struct SpsProbe {
    int width;
    int height;
    int bit_depth;  // the larger of luma and chroma
};

// False when no complete sequence parameter set is found in the first `len` bytes.
bool probe_sps(const uint8_t* data, size_t len, SpsProbe* out);
