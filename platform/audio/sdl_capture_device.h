// An SDL2 queued-audio capture device. See capture_device.h.
#pragma once

#include "platform/audio/capture_device.h"

namespace platform::audio {

class SdlCaptureDevice : public CaptureDevice {
public:
    // Takes over an open SDL capture device id.
    SdlCaptureDevice(const PcmFormat& format, uint32_t id) : CaptureDevice(format), id_(id) {}
    ~SdlCaptureDevice() override;

    bool Start() override;
    void Stop() override;
    bool ReadFrame(uint8_t* out, uint32_t length) override;

private:
    uint32_t id_;
};

}  // namespace platform::audio
