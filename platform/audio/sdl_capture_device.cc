/*
 * Lets SDL collect recorded bytes in its queue while the device is unpaused; ReadFrame polls that
 * queue without waiting.
 */
#include "platform/audio/sdl_capture_device.h"

#include <SDL2/SDL.h>

#include "platform/audio/sdl_backend.h"

namespace platform::audio {

SdlCaptureDevice::~SdlCaptureDevice() {
    SdlBackend::Instance().CloseDevice(id_);
}

bool SdlCaptureDevice::Start() {
    SDL_PauseAudioDevice(id_, 0);
    return true;
}

void SdlCaptureDevice::Stop() {
    SDL_PauseAudioDevice(id_, 1);
    // Discards unread sound so that the next Start does not deliver it.
    SDL_ClearQueuedAudio(id_);
}

bool SdlCaptureDevice::ReadFrame(uint8_t* out, uint32_t length) {
    // A partly filled frame stays queued until the rest arrives.
    if (!out || length == 0 || SDL_GetQueuedAudioSize(id_) < length) {
        return false;
    }
    return SDL_DequeueAudio(id_, out, length) == length;
}

}  // namespace platform::audio
