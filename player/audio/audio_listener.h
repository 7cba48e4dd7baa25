// AudioListener: hands each audio frame record it is given to the user's
// callback, as an InputFrameParams built on the calling thread's stack
// (without a picture size), with the user's two values around it. Without a
// callback the records go nowhere.
//
// Set the callback before the listener is given to a source: the source calls
// onAudioFrame on its own thread.
#pragma once

#include "player/audio/i_audio_listener.h"
#include "player/engine/input_frame_params.h"

class AudioListener : public IAudioListener {
public:
    using Callback = void (*)(void* user, const InputFrameParams* record, void* user2);

    void setCallback(void* user, Callback callback, void* user2);
    void onAudioFrame(const InputFrameInfo& frame) override;

private:
    void* user_ = nullptr;
    Callback callback_ = nullptr;
    void* user2_ = nullptr;
};
