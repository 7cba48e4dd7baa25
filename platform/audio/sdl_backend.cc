#include "platform/audio/sdl_backend.h"

#include <SDL2/SDL.h>

#include "platform/audio/sdl_capture_device.h"
#include "platform/audio/sdl_output_device.h"

namespace platform::audio {
namespace {

// About 20 ms of sample frames, as a power of two.
uint16_t BufferFrames(uint32_t rate) {
    uint32_t frames = 64;
    while (frames < rate / 50 && frames < 8192) {
        frames *= 2;
    }
    return static_cast<uint16_t>(frames);
}

// SDL keeps an error text for every thread that calls it and frees it only
// for threads it made itself: the callers' threads (the command threads,
// for one) give theirs back at once.
void ReleaseThreadState() {
    SDL_TLSCleanup();
}

}  // namespace

SdlBackend& SdlBackend::Instance() {
    static SdlBackend backend;
    return backend;
}

std::unique_ptr<OutputDevice> SdlBackend::OpenOutput(const PcmFormat& format) {
    const uint32_t id = OpenDevice(format, false);
    if (id == 0) {
        return nullptr;
    }
    return std::make_unique<SdlOutputDevice>(format, id);
}

std::unique_ptr<CaptureDevice> SdlBackend::OpenCapture(const PcmFormat& format) {
    const uint32_t id = OpenDevice(format, true);
    if (id == 0) {
        return nullptr;
    }
    return std::make_unique<SdlCaptureDevice>(format, id);
}

uint32_t SdlBackend::OpenDevice(const PcmFormat& format, bool capture) {
    std::lock_guard<std::mutex> hold(lock_);
    // SDL would take the process's SIGINT and SIGTERM and turn them into quit
    // events that nobody reads: a program playing sound could not be ended.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        return 0;
    }
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(format.samples_per_sec);
    want.format = format.bits_per_sample == 8 ? AUDIO_U8 : AUDIO_S16LSB;
    want.channels = static_cast<Uint8>(format.channels);
    want.samples = BufferFrames(format.samples_per_sec);
    SDL_AudioSpec have{};
    // No allowed changes: SDL converts between this format and the hardware's.
    const SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, capture ? 1 : 0, &want, &have, 0);
    if (id == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    ReleaseThreadState();
    return id;
}

void SdlBackend::CloseDevice(uint32_t id) {
    std::lock_guard<std::mutex> hold(lock_);
    SDL_CloseAudioDevice(id);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    ReleaseThreadState();
}

}  // namespace platform::audio
