/*
 * Passes PCM through with one checked copy that serves both directions.
 */
#include "player/audio/pcm_codec.h"

#include <cstring>

namespace {

bool copyBytes(const uint8_t* in, int32_t inLength, uint8_t* out, int32_t* outLength) {
    // A capacity equal to inLength is enough; a refusal leaves out and *outLength as they were.
    // The two buffers must not overlap, because memcpy is used.
    if (!in || !out || !outLength || inLength <= 0 || *outLength < inLength) {
        return false;
    }
    std::memcpy(out, in, static_cast<size_t>(inLength));
    *outLength = inLength;
    return true;
}

}  // namespace

bool PcmCodec::encode(const uint8_t* in, int32_t inLength, uint8_t* out, int32_t* outLength) {
    return copyBytes(in, inLength, out, outLength);
}

bool PcmCodec::decode(const uint8_t* in, int32_t inLength, uint8_t* out, int32_t* outLength) {
    return copyBytes(in, inLength, out, outLength);
}
