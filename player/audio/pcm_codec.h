// PcmCodec (codec code 108): linear PCM passed through unchanged both ways.
// Stateless.
#pragma once

#include "player/audio/i_audio_codec.h"

class PcmCodec : public IAudioCodec {
public:
    bool encode(const uint8_t* in, int32_t inLength, uint8_t* out, int32_t* outLength) override;
    bool decode(const uint8_t* in, int32_t inLength, uint8_t* out, int32_t* outLength) override;
};
