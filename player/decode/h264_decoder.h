// The FFmpeg H.264 decoder. Same threading as IZRDecoder.
#pragma once

#include "player/decode/izr_decoder.h"

class H264Decoder : public IZRDecoder {
public:
    int codecId() const override { return 27; }
};
