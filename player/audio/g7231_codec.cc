/*
 * Cuts PCM of any length into 480-byte blocks for one G.723.1 coder and feeds coded frames one by
 * one to a second. encode first completes the block left in staging_, then codes whole blocks and
 * stages the rest, so staged_ stays below kBlockBytes between calls. decode keeps no bytes between
 * calls.
 */
#include "player/audio/g7231_codec.h"

#include <cstring>

// The coders are declared before the two flags, so they are already constructed when init runs on
// them here.
G7231Codec::G7231Codec()
    : encoderReady_(encoder_.init(G7231Coder::kEncoder)),
      decoderReady_(decoder_.init(G7231Coder::kDecoder)) {}

bool G7231Codec::codeBlock(const uint8_t* block, uint8_t* out, int32_t* written) {
    if (!encoder_.processFrame(block)) {
        return false;
    }
    const int32_t size = encoder_.outputSize();
    std::memcpy(out + *written, encoder_.outputData(), static_cast<size_t>(size));
    *written += size;
    return true;
}

bool G7231Codec::encode(const uint8_t* in, int32_t inLength, uint8_t* out, int32_t* outLength) {
    if (!encoderReady_ || !in || !out || !outLength || inLength <= 0 || *outLength <= 0) {
        return false;
    }
    const int64_t total = static_cast<int64_t>(staged_) + inLength;
    // With 400 bytes staged and 1,100 new ones, total is 1,500: three blocks, so 72 octets of room
    // are needed and 60 bytes end up staged. Refusing here leaves the staging untouched.
    if (*outLength < total / kBlockBytes * kEncodedFrameBytes) {
        return false;
    }
    if (total < kBlockBytes) {
        std::memcpy(staging_ + staged_, in, static_cast<size_t>(inLength));
        staged_ = static_cast<int32_t>(total);
        *outLength = 0;
        // Success with zero octets: the input was taken, but no block is complete yet.
        return true;
    }
    int32_t written = 0;
    int32_t used = 0;
    if (staged_ > 0) {
        used = kBlockBytes - staged_;
        std::memcpy(staging_ + staged_, in, static_cast<size_t>(used));
        if (!codeBlock(staging_, out, &written)) {
            return false;
        }
        staged_ = 0;
    }
    for (; inLength - used >= kBlockBytes; used += kBlockBytes) {
        if (!codeBlock(in + used, out, &written)) {
            return false;
        }
    }
    staged_ = inLength - used;
    std::memcpy(staging_, in + used, static_cast<size_t>(staged_));
    *outLength = written;
    return true;
}

bool G7231Codec::decode(const uint8_t* in, int32_t inLength, uint8_t* out, int32_t* outLength) {
    if (!decoderReady_ || !in || !out || !outLength || inLength <= 0 || *outLength <= 0) {
        return false;
    }
    // *outLength becomes the running count of bytes written, so the capacity is kept apart.
    const int32_t capacity = *outLength;
    std::memset(out, 0, static_cast<size_t>(capacity));
    *outLength = 0;
    for (int32_t at = 0; at < inLength;) {
        // Each frame states its own size, so types may be mixed in one run; the smallest size is
        // 1, so the loop always advances.
        const int32_t size = frameSize(in[at]);
        // A frame is decoded only when it is whole and its samples fit, so a
        // refused frame leaves the decoder state as it was.
        if (size > inLength - at || capacity - *outLength < kBlockBytes ||
            !decoder_.processFrame(in + at)) {
            return false;
        }
        std::memcpy(out + *outLength, decoder_.outputData(), kBlockBytes);
        *outLength += kBlockBytes;
        at += size;
    }
    return true;
}
