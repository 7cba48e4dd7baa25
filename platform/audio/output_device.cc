/*
 * Applies the volume to a block and passes it on. Queue sends the caller's own bytes at full
 * volume, otherwise a scaled copy built in scaled_. That buffer is reused by the next block, so
 * QueueBytes must be done with the bytes when it returns.
 */
#include "platform/audio/output_device.h"

#include <cstring>

namespace platform::audio {
namespace {

// Even channels follow the left volume, odd channels the right one.
uint32_t ChannelVolume(uint32_t left_right, uint32_t channel) {
    return channel % 2 == 0 ? (left_right & 0xFFFFu) : (left_right >> 16);
}

}  // namespace

bool OutputDevice::Queue(const uint8_t* data, uint32_t length) {
    if (!data || length == 0) {
        return false;
    }
    const uint8_t* bytes = volume_ == kFullVolume ? data : Scaled(data, length);
    return QueueBytes(bytes, length);
}

const uint8_t* OutputDevice::Scaled(const uint8_t* data, uint32_t length) {
    if (scaled_.size() < length) {
        scaled_.resize(length);
    }
    // Keeps the modulo below from dividing by zero. The channel index restarts at 0, so a block
    // must begin on a frame boundary.
    const uint32_t channels = format_.channels ? format_.channels : 1;
    if (format_.bits_per_sample == 8) {
        for (uint32_t i = 0; i < length; ++i) {
            const int32_t centred = static_cast<int32_t>(data[i]) - 128;
            const int32_t v = static_cast<int32_t>(ChannelVolume(volume_, i % channels));
            // Unsigned 8-bit silence is 128, so scaling works on the distance from it: byte 255 at
            // volume 0x8000 gives 127 * 32768 / 65535 = 63, stored as 191.
            scaled_[i] = static_cast<uint8_t>(centred * v / 0xFFFF + 128);
        }
        return scaled_.data();
    }
    const uint32_t samples = length / 2;
    for (uint32_t i = 0; i < samples; ++i) {
        int16_t s;
        std::memcpy(&s, data + 2 * i, 2);
        const int32_t v = static_cast<int32_t>(ChannelVolume(volume_, i % channels));
        // The largest product, -32768 * 65535 = -2147450880, still fits in int32_t.
        const int16_t out = static_cast<int16_t>(s * v / 0xFFFF);
        std::memcpy(scaled_.data() + 2 * i, &out, 2);
    }
    if (length % 2) {
        scaled_[length - 1] = data[length - 1];
    }
    return scaled_.data();
}

}  // namespace platform::audio
