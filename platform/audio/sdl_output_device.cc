/*
 * Forwards playback to SDL's queue for one device id, which the destructor hands back to the
 * backend.
 */
#include "platform/audio/sdl_output_device.h"

#include <SDL2/SDL.h>

#include "platform/audio/sdl_backend.h"

namespace platform::audio {

SdlOutputDevice::~SdlOutputDevice() {
    SdlBackend::Instance().CloseDevice(id_);
}

uint64_t SdlOutputDevice::PendingBytes() {
    // Excludes bytes already passed to the hardware, so 0 can come before the sound ends.
    return SDL_GetQueuedAudioSize(id_);
}

bool SdlOutputDevice::Pause() {
    SDL_PauseAudioDevice(id_, 1);
    return true;
}

bool SdlOutputDevice::Resume() {
    SDL_PauseAudioDevice(id_, 0);
    return true;
}

void SdlOutputDevice::Reset() {
    SDL_ClearQueuedAudio(id_);
}

bool SdlOutputDevice::QueueBytes(const uint8_t* data, uint32_t length) {
    // SDL copies the bytes, so the base class may reuse its scaling buffer.
    return SDL_QueueAudio(id_, data, length) == 0;
}

}  // namespace platform::audio
