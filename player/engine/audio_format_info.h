// AudioFormatInfo: an audio format in WAVEFORMATEX order plus one carried
// word. The constructor derives bytes per second and block size; setters
// store exactly what they are given. A value type.
#pragma once

#include <cstdint>

// Keeps the eight fields of an audio format, starting as 16-bit mono at 8000 samples per second.
// Each setter changes one field and returns the object, so calls can be chained. Copying goes
// through assign for both the copy constructor and the operator.
class AudioFormatInfo {
public:
    AudioFormatInfo();
    // The member defaults are set first and then overwritten, the derived sizes included.
    AudioFormatInfo(const AudioFormatInfo& other) { assign(other); }
    AudioFormatInfo& operator=(const AudioFormatInfo& other) { return assign(other); }

    AudioFormatInfo& assign(const AudioFormatInfo& other);

    AudioFormatInfo& setFormatTag(uint16_t v) {
        formatTag_ = v;
        return *this;
    }
    // On a default object setChannels(2) leaves 16000 bytes per second and a block size of 2; the
    // matching 32000 and 4 have to be set separately.
    AudioFormatInfo& setChannels(uint16_t v) {
        channels_ = v;
        return *this;
    }
    AudioFormatInfo& setSamplesPerSec(uint32_t v) {
        samplesPerSec_ = v;
        return *this;
    }
    AudioFormatInfo& setAvgBytesPerSec(uint32_t v) {
        avgBytesPerSec_ = v;
        return *this;
    }
    AudioFormatInfo& setBlockAlign(uint16_t v) {
        blockAlign_ = v;
        return *this;
    }
    AudioFormatInfo& setBitsPerSample(uint16_t v) {
        bitsPerSample_ = v;
        return *this;
    }
    AudioFormatInfo& setExtraSize(uint16_t v) {
        extraSize_ = v;
        return *this;
    }
    AudioFormatInfo& setReserved(uint32_t v) {
        reserved_ = v;
        return *this;
    }

    uint16_t getFormatTag() const { return formatTag_; }
    uint16_t getChannels() const { return channels_; }
    uint32_t getSamplesPerSec() const { return samplesPerSec_; }
    uint32_t getAvgBytesPerSec() const { return avgBytesPerSec_; }
    uint16_t getBlockAlign() const { return blockAlign_; }
    uint16_t getBitsPerSample() const { return bitsPerSample_; }
    uint16_t getExtraSize() const { return extraSize_; }
    uint32_t getReserved() const { return reserved_; }

private:
    uint16_t formatTag_ = 1;
    uint16_t channels_ = 1;
    uint32_t samplesPerSec_ = 8000;
    // Zero only until the constructor body runs, by which time the defaults it multiplies are all
    // in place.
    uint32_t avgBytesPerSec_ = 0;
    uint16_t blockAlign_ = 0;
    uint16_t bitsPerSample_ = 16;
    uint16_t extraSize_ = 0;
    uint32_t reserved_ = 0;
};
