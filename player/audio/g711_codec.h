// G711ACodec (A-law, codec code 102) and G711UCodec (mu-law, 103): 8 kHz mono
// G.711 behind IAudioCodec. Encoding writes one octet per sample, decoding two
// bytes per octet; either fails, writing nothing, when out cannot hold it.
// Stateless: any number may run on any threads.
#pragma once

#include "player/audio/i_audio_codec.h"

class G711Codec : public IAudioCodec {
public:
    bool encode(const uint8_t* in, int32_t inLength, uint8_t* out, int32_t* outLength) override;
    bool decode(const uint8_t* in, int32_t inLength, uint8_t* out, int32_t* outLength) override;

protected:
    using EncodeSample = uint8_t (*)(int16_t);
    using DecodeSample = int16_t (*)(uint8_t);
    G711Codec(EncodeSample encodeSample, DecodeSample decodeSample)
        : encodeSample_(encodeSample), decodeSample_(decodeSample) {}

private:
    EncodeSample encodeSample_;
    DecodeSample decodeSample_;
};

class G711ACodec : public G711Codec {
public:
    G711ACodec();
};

class G711UCodec : public G711Codec {
public:
    G711UCodec();
};
