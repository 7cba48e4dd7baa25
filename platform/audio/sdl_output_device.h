// An SDL2 queued-audio output device; opened paused. See output_device.h.
#pragma once

#include "platform/audio/output_device.h"

namespace platform::audio {

class SdlOutputDevice : public OutputDevice {
public:
    // Takes over an open SDL device id.
    SdlOutputDevice(const PcmFormat& format, uint32_t id) : OutputDevice(format), id_(id) {}
    ~SdlOutputDevice() override;

    uint64_t PendingBytes() override;
    bool Pause() override;
    bool Resume() override;
    void Reset() override;

protected:
    bool QueueBytes(const uint8_t* data, uint32_t length) override;

private:
    uint32_t id_;
};

}  // namespace platform::audio
