// IAudioListener: receives audio frame records from a source (the talk
// capture), one call per frame, on the source's thread. The record and the
// bytes it points to are valid during the call only.
#pragma once

class InputFrameInfo;

class IAudioListener {
public:
    virtual ~IAudioListener() = default;
    virtual void onAudioFrame(const InputFrameInfo& frame) = 0;
};
