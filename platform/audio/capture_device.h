// An audio capture device: once started it records continuously into its own
// queue, from which whole frames are read. The device delivers the format it
// was opened with, converting from whatever the hardware records.
//
// A CaptureDevice is used by one thread at a time.
#pragma once

#include <cstdint>

#include "platform/audio/pcm_format.h"
#include "platform/base/export.h"

namespace platform::audio {

class PLATFORM_EXPORT CaptureDevice {
public:
    explicit CaptureDevice(const PcmFormat& format) : format_(format) {}
    virtual ~CaptureDevice() = default;
    CaptureDevice(const CaptureDevice&) = delete;
    CaptureDevice& operator=(const CaptureDevice&) = delete;

    const PcmFormat& Format() const { return format_; }

    virtual bool Start() = 0;
    // Stops recording and drops what was recorded and not read.
    virtual void Stop() = 0;
    // Takes exactly `length` recorded bytes when that many are there; false
    // (nothing taken) otherwise. Never blocks.
    virtual bool ReadFrame(uint8_t* out, uint32_t length) = 0;

private:
    PcmFormat format_;
};

}  // namespace platform::audio
