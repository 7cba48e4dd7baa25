// G7231Codec (codec code 101): G.723.1 at 8 kHz mono behind IAudioCodec.
// Encoding codes each complete 480-byte block (30 ms) into one 24-octet
// frame; a remainder waits for the next call. Decoding takes a run of frames
// of 24, 20, 4 or 1 octets and writes 480 bytes per frame. The caller's input
// is never changed.
//
// Used by one thread at a time.
#pragma once

#include "player/audio/g7231_coder.h"
#include "player/audio/i_audio_codec.h"

class G7231Codec : public IAudioCodec {
public:
    static constexpr int32_t kBlockBytes = G7231Coder::kBlockBytes;
    static constexpr int32_t kEncodedFrameBytes = 24;

    G7231Codec();

    bool encode(const uint8_t* in, int32_t inLength, uint8_t* out, int32_t* outLength) override;
    bool decode(const uint8_t* in, int32_t inLength, uint8_t* out, int32_t* outLength) override;

    static int32_t frameSize(uint8_t firstOctet) { return G7231Coder::frameSize(firstOctet); }
    int32_t stagedBytes() const { return staged_; }

private:
    // Codes one block and appends its frame at out + *written.
    bool codeBlock(const uint8_t* block, uint8_t* out, int32_t* written);

    uint8_t staging_[kBlockBytes] = {};
    int32_t staged_ = 0;
    G7231Coder encoder_;
    G7231Coder decoder_;
    bool encoderReady_ = false;
    bool decoderReady_ = false;
};
