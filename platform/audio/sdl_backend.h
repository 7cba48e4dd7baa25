// Output and capture over SDL2 queued audio. The SDL audio subsystem is
// started with the first open device and shut down with the last one, so a
// change of SDL_AUDIODRIVER between devices takes effect.
//
// Thread-safe: opening and closing are serialised here, for the whole
// process (this library is shared by the player library and the control,
// which open devices on their own threads); each device is used by one
// thread at a time.
#pragma once

#include <memory>
#include <mutex>

#include "platform/audio/backend.h"

namespace platform::audio {

class SdlBackend : public Backend {
public:
    static SdlBackend& Instance();

    std::unique_ptr<OutputDevice> OpenOutput(const PcmFormat& format) override;
    std::unique_ptr<CaptureDevice> OpenCapture(const PcmFormat& format) override;

    // SDL's device id for the format, or 0; starts the subsystem as needed.
    uint32_t OpenDevice(const PcmFormat& format, bool capture);
    void CloseDevice(uint32_t id);

private:
    std::mutex lock_;
};

}  // namespace platform::audio
