// Opening audio devices. The default backend is SDL2's queued audio (its
// driver chosen as SDL chooses, e.g. by SDL_AUDIODRIVER); tests may install
// another backend (fake devices) before the code under test runs.
//
// Thread-safe. InstallBackend is meant for test set-up and must be undone
// (InstallBackend(nullptr)) before the installed backend is destroyed.
#pragma once

#include <memory>

#include "platform/audio/capture_device.h"
#include "platform/audio/output_device.h"
#include "platform/audio/pcm_format.h"
#include "platform/base/export.h"

namespace platform::audio {

class PLATFORM_EXPORT Backend {
public:
    virtual ~Backend() = default;
    // Null when the format is not playable or no device opens.
    virtual std::unique_ptr<OutputDevice> OpenOutput(const PcmFormat& format) = 0;
    virtual std::unique_ptr<CaptureDevice> OpenCapture(const PcmFormat& format) = 0;
};

// Installs a backend (null restores SDL); answers the previous installed one.
PLATFORM_EXPORT Backend* InstallBackend(Backend* backend);

// The default output or capture device of the installed backend.
PLATFORM_EXPORT std::unique_ptr<OutputDevice> OpenDefaultOutput(const PcmFormat& format);
PLATFORM_EXPORT std::unique_ptr<CaptureDevice> OpenDefaultCapture(const PcmFormat& format);

}  // namespace platform::audio
