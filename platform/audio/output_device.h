// An audio output device that plays queued blocks in order. It opens paused:
// nothing plays until Resume. Volume is applied to each block as it is queued
// (a change reaches the blocks queued after it).
//
// An OutputDevice is used by one thread at a time; its owner serialises calls.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/audio/pcm_format.h"
#include "platform/base/export.h"

namespace platform::audio {

class PLATFORM_EXPORT OutputDevice {
public:
    static constexpr uint32_t kFullVolume = 0xFFFFFFFFu;

    explicit OutputDevice(const PcmFormat& format) : format_(format) {}
    virtual ~OutputDevice() = default;
    OutputDevice(const OutputDevice&) = delete;
    OutputDevice& operator=(const OutputDevice&) = delete;

    const PcmFormat& Format() const { return format_; }

    // Queues a copy of the block behind what is queued; false when refused.
    bool Queue(const uint8_t* data, uint32_t length);
    // Bytes queued and not yet played.
    virtual uint64_t PendingBytes() = 0;
    virtual bool Pause() = 0;
    virtual bool Resume() = 0;
    // Drops every queued byte unplayed.
    virtual void Reset() = 0;

    // Left channel in the low 16 bits, right channel in the high 16 bits.
    void SetVolume(uint32_t left_right) { volume_ = left_right; }
    uint32_t Volume() const { return volume_; }

protected:
    virtual bool QueueBytes(const uint8_t* data, uint32_t length) = 0;

private:
    const uint8_t* Scaled(const uint8_t* data, uint32_t length);

    PcmFormat format_;
    uint32_t volume_ = kFullVolume;
    std::vector<uint8_t> scaled_;  // grows to the longest block
};

}  // namespace platform::audio
