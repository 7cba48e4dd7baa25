/*
 * Routes each device opening to the installed backend, or to SDL when none is installed. The
 * choice is made anew at every opening, so installing another backend leaves open devices as they
 * are.
 */
#include "platform/audio/backend.h"

#include <atomic>

#include "platform/audio/sdl_backend.h"

namespace platform::audio {
namespace {

std::atomic<Backend*> g_installed{nullptr};

Backend& Current() {
    Backend* installed = g_installed.load();
    return installed ? *installed : SdlBackend::Instance();
}

}  // namespace

Backend* InstallBackend(Backend* backend) {
    return g_installed.exchange(backend);
}

std::unique_ptr<OutputDevice> OpenDefaultOutput(const PcmFormat& format) {
    // Checked before a backend is chosen, so none sees an unplayable format.
    if (!format.IsPlayable()) {
        return nullptr;
    }
    return Current().OpenOutput(format);
}

std::unique_ptr<CaptureDevice> OpenDefaultCapture(const PcmFormat& format) {
    if (!format.IsPlayable()) {
        return nullptr;
    }
    return Current().OpenCapture(format);
}

}  // namespace platform::audio
