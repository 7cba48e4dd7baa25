// The FFmpeg H.265 (HEVC) decoder. Same threading as IZRDecoder.
#pragma once

#include "player/decode/izr_decoder.h"

class H265Decoder : public IZRDecoder {
public:
    int codecId() const override { return 173; }
};
