/*
 * Converts between 16-bit samples and G.711 octets with one loop each way; the A-law and mu-law
 * classes differ only in the pair of sample functions their constructors hand to the shared base.
 */
#include "player/audio/g711_codec.h"

#include <cstring>

#include "player/audio/g711.h"

bool G711Codec::encode(const uint8_t* in, int32_t inLength, uint8_t* out, int32_t* outLength) {
    if (!in || !out || !outLength || inLength <= 0 || inLength % 2 != 0 ||
        inLength / 2 > *outLength) {
        return false;
    }
    const int32_t samples = inLength / 2;
    for (int32_t i = 0; i < samples; ++i) {
        int16_t s;
        // Copied as bytes because the caller's buffer need not be aligned for int16_t.
        std::memcpy(&s, in + 2 * i, 2);
        out[i] = encodeSample_(s);
    }
    *outLength = samples;
    return true;
}

bool G711Codec::decode(const uint8_t* in, int32_t inLength, uint8_t* out, int32_t* outLength) {
    // Doubled in 64 bits, since an inLength above 1,073,741,823 would overflow int32_t.
    if (!in || !out || !outLength || inLength <= 0 ||
        2 * static_cast<int64_t>(inLength) > *outLength) {
        return false;
    }
    for (int32_t i = 0; i < inLength; ++i) {
        const int16_t s = decodeSample_(in[i]);
        std::memcpy(out + 2 * i, &s, 2);
    }
    *outLength = 2 * inLength;
    return true;
}

G711ACodec::G711ACodec() : G711Codec(encodeAlawSample, decodeAlawSample) {}

G711UCodec::G711UCodec() : G711Codec(encodeUlawSample, decodeUlawSample) {}
