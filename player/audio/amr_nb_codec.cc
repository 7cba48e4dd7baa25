/*
 * Turns 8 kHz PCM into AMR-NB frames and back, with one library handle for each direction.
 * Encoding joins new input to the bytes staged by the previous call, encodes the whole blocks and
 * moves the remainder to the front of the staging buffer. Decoding keeps no input bytes between
 * calls: it counts the whole frames, checks the room for all their PCM, then decodes them in
 * order.
 */
#include "player/audio/amr_nb_codec.h"

#include <opencore-amrnb/interf_dec.h>
#include <opencore-amrnb/interf_enc.h>

#include <cstring>

namespace {

constexpr int kSamples = 160;

// RFC 4867 storage sizes by frame type, header octet included; the reserved
// types and NO_DATA (15) carry no speech octets.
constexpr int32_t kFrameSizes[16] = {13, 14, 16, 18, 20, 21, 27, 32, 6, 1, 1, 1, 1, 1, 1, 1};
// The decoder library reads past a short frame (a reserved type, say), up to
// the size of the largest: it decodes a copy padded with zeros to that size.
constexpr int32_t kLargestFrame = 32;

}  // namespace

AmrNbCodec::AmrNbCodec() {
    // The 0 switches discontinuous transmission off, so each block gives a speech frame, as the
    // fixed size check in encode expects.
    encoder_ = Encoder_Interface_init(0);
    decoder_ = Decoder_Interface_init();
}

AmrNbCodec::~AmrNbCodec() {
    if (encoder_) {
        Encoder_Interface_exit(encoder_);
    }
    if (decoder_) {
        Decoder_Interface_exit(decoder_);
    }
}

int32_t AmrNbCodec::frameSize(uint8_t header) {
    // The frame type is bits 3 to 6 of the header: 0x1C gives type 3, 18 octets.
    return kFrameSizes[(header >> 3) & 0x0F];
}

bool AmrNbCodec::encode(const uint8_t* in, int32_t inLength, uint8_t* out, int32_t* outLength) {
    if (!encoder_ || !in || !out || !outLength || inLength <= 0 || *outLength <= 0) {
        return false;
    }
    const int64_t total = static_cast<int64_t>(staged_) + inLength;
    const int64_t frames = total / kBlockBytes;
    // Refused before staging is touched, so the caller can repeat the call with a larger buffer.
    // 500 bytes with nothing staged make one frame, need 18 bytes of room and leave 180 staged.
    if (*outLength < frames * kEncodedFrameBytes || total > INT32_MAX) {
        return false;
    }
    if (staging_.size() < static_cast<size_t>(total)) {
        staging_.resize(static_cast<size_t>(total));
    }
    std::memcpy(staging_.data() + staged_, in, static_cast<size_t>(inLength));
    int16_t speech[kSamples];
    for (int64_t i = 0; i < frames; ++i) {
        std::memcpy(speech, staging_.data() + i * kBlockBytes, kBlockBytes);
        uint8_t frame[32];
        if (Encoder_Interface_Encode(encoder_, MR67, speech, frame, 0) != kEncodedFrameBytes) {
            return false;
        }
        std::memcpy(out + i * kEncodedFrameBytes, frame, kEncodedFrameBytes);
    }
    const int64_t rest = total - frames * kBlockBytes;
    // With no whole block, source and destination are the same bytes, which memmove allows and
    // memcpy does not.
    std::memmove(staging_.data(), staging_.data() + frames * kBlockBytes,
                 static_cast<size_t>(rest));
    staged_ = static_cast<int32_t>(rest);
    *outLength = static_cast<int32_t>(frames * kEncodedFrameBytes);
    return true;
}

int32_t AmrNbCodec::countFrames(const uint8_t* in, int32_t inLength) {
    int32_t frames = 0;
    for (int32_t at = 0; at < inLength;) {
        const int32_t size = frameSize(in[at]);
        // A cut-off last frame is left out; table sizes are at least 1, so the walk advances.
        if (size > inLength - at) {
            break;
        }
        at += size;
        ++frames;
    }
    return frames;
}

bool AmrNbCodec::decode(const uint8_t* in, int32_t inLength, uint8_t* out, int32_t* outLength) {
    if (!decoder_ || !in || !out || !outLength || inLength <= 0 || *outLength <= 0) {
        return false;
    }
    const int32_t frames = countFrames(in, inLength);
    if (*outLength < static_cast<int64_t>(frames) * kBlockBytes) {
        return false;
    }
    int16_t speech[kSamples];
    int32_t at = 0;
    for (int32_t i = 0; i < frames; ++i) {
        const int32_t size = frameSize(in[at]);
        uint8_t frame[kLargestFrame] = {};
        std::memcpy(frame, in + at, static_cast<size_t>(size));
        Decoder_Interface_Decode(decoder_, frame, speech, 0);
        std::memcpy(out + i * kBlockBytes, speech, kBlockBytes);
        at += size;
    }
    *outLength = frames * kBlockBytes;
    return true;
}
