/*
 * Derives the two size fields once, at construction, and copies all eight fields as they stand,
 * without deriving anything again.
 */
#include "player/engine/audio_format_info.h"

AudioFormatInfo::AudioFormatInfo() {
    // The defaults give 1 × 8000 × 16 / 8 = 16000 bytes per second and a block of 2 bytes.
    avgBytesPerSec_ = uint32_t{channels_} * samplesPerSec_ * bitsPerSample_ / 8;
    blockAlign_ = static_cast<uint16_t>(bitsPerSample_ * channels_ / 8);
}

AudioFormatInfo& AudioFormatInfo::assign(const AudioFormatInfo& other) {
    if (this != &other) {
        formatTag_ = other.formatTag_;
        channels_ = other.channels_;
        samplesPerSec_ = other.samplesPerSec_;
        avgBytesPerSec_ = other.avgBytesPerSec_;
        blockAlign_ = other.blockAlign_;
        bitsPerSample_ = other.bitsPerSample_;
        extraSize_ = other.extraSize_;
        reserved_ = other.reserved_;
    }
    return *this;
}
