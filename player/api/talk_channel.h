// TalkChannel: the talk capture of a player instance and an audio listener
// beside it, made and destroyed with the instance. The channel itself starts
// nothing and does not connect the two: whoever uses the capture gives it a
// listener (this one or another) and starts it.
//
// Used on the thread that steers the port; the listener is called on the
// capture thread.
#pragma once

#include "player/audio/audio_listener.h"
#include "player/audio/talk_capture.h"

class TalkChannel {
public:
    TalkCapture& capture() { return capture_; }
    AudioListener& listener() { return listener_; }

private:
    // Declared first, destroyed last: the capture stops before its listener
    // goes.
    AudioListener listener_;
    TalkCapture capture_;
};
