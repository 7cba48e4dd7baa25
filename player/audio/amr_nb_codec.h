// AmrNbCodec (codec code 107): AMR-NB over opencore-amr, 8 kHz mono, frames
// in the RFC 4867 storage format (a header octet, then the mode's octets).
// Encoding is at 6.7 kbit/s: each complete 320-byte block of PCM becomes one
// 18-byte frame, and a remainder waits for the next call. Decoding walks the
// frames by the size each header announces, so every mode decodes.
//
// Used by one thread at a time.
#pragma once

#include <vector>

#include "player/audio/i_audio_codec.h"

class AmrNbCodec : public IAudioCodec {
public:
    static constexpr int32_t kBlockBytes = 320;  // 160 samples, 20 ms
    static constexpr int32_t kEncodedFrameBytes = 18;

    AmrNbCodec();
    ~AmrNbCodec() override;
    AmrNbCodec(const AmrNbCodec&) = delete;
    AmrNbCodec& operator=(const AmrNbCodec&) = delete;

    bool encode(const uint8_t* in, int32_t inLength, uint8_t* out, int32_t* outLength) override;
    bool decode(const uint8_t* in, int32_t inLength, uint8_t* out, int32_t* outLength) override;

    // Octets of the stored frame whose header octet this is, header included.
    static int32_t frameSize(uint8_t header);
    int32_t stagedBytes() const { return staged_; }

private:
    // Frames wholly inside the input, from its start.
    static int32_t countFrames(const uint8_t* in, int32_t inLength);

    void* encoder_ = nullptr;
    void* decoder_ = nullptr;
    std::vector<uint8_t> staging_;  // grows to the longest call, never shrinks
    int32_t staged_ = 0;
};
