// The shape of linear PCM as a device plays or records it. A value type.
#pragma once

#include <cstdint>

#include "platform/base/export.h"

namespace platform::audio {

struct PLATFORM_EXPORT PcmFormat {
    uint16_t channels = 1;
    uint16_t bits_per_sample = 16;  // 8 (unsigned) or 16 (signed little endian)
    uint32_t samples_per_sec = 8000;

    uint32_t BlockAlign() const { return channels * bits_per_sample / 8u; }
    uint32_t BytesPerSec() const { return samples_per_sec * BlockAlign(); }
    // What a device can open: 1 to 8 channels, 8 or 16 bits, 1 Hz to 384 kHz.
    bool IsPlayable() const;

    bool operator==(const PcmFormat&) const = default;
};

}  // namespace platform::audio
