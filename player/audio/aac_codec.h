// AacCodec (codec code 110): AAC in ADTS frames, decoded by FAAD2 into 16-bit
// PCM at the stream's own rate and channel count. Encoding is not offered.
// The decoder is initialised once from the first ADTS frame and stays
// initialised until reset(). A frame split between two calls is lost.
//
// Used by one thread at a time.
#pragma once

#include "player/audio/i_audio_codec.h"

class AacCodec : public IAudioCodec {
public:
    AacCodec();
    ~AacCodec() override;
    AacCodec(const AacCodec&) = delete;
    AacCodec& operator=(const AacCodec&) = delete;

    // Always false: nothing is written.
    bool encode(const uint8_t* in, int32_t inLength, uint8_t* out, int32_t* outLength) override;
    // Decodes every whole ADTS frame of the input, in order, while its PCM
    // fits; stops before the first frame whose PCM would not fit.
    bool decode(const uint8_t* in, int32_t inLength, uint8_t* out, int32_t* outLength) override;
    // The next decode initialises a fresh decoder.
    bool reset() override;
    void getOutputFormat(AudioFormatInfo& format) override;
    void setInputFormat(const AudioFormatInfo& format) override;

    // Finds the next whole ADTS frame in [in, in + length): its offset and
    // size. False when there is none (a frame running past the end included).
    static bool findAdtsFrame(const uint8_t* in, int32_t length, int32_t* offset, int32_t* size);

    uint32_t sampleRate() const { return sampleRate_; }
    uint8_t channels() const { return channels_; }
    bool configured() const { return configured_; }

private:
    bool configure(const uint8_t* frame, int32_t size);
    void closeDecoder();

    void* decoder_ = nullptr;  // FAAD2 handle
    bool configured_ = false;
    uint32_t sampleRate_ = 16000;
    uint8_t channels_ = 1;
};
