// TalkCapture: speech from the default capture device, cut into frames (20,
// 30 or 40 ms by codec), encoded with the chosen codec, optionally wrapped
// into MPEG-TS packets, and handed to a listener on a capture thread of its
// own.
//
// Every operation runs on the owner's thread; the listener is called on the
// capture thread. Destruction stops the capture.
#pragma once

#include "player/audio/talk_capture_thread.h"

class TalkCapture {
public:
    // 0; -61 already running; -653 no codec for the code or no capture
    // device; -62 the thread did not start (the device stays open until stop).
    int start() { return thread_.startCapture(); }
    void stop() { thread_.stopCapture(); }
    // Not owned; must outlive the capture or be replaced before it goes.
    void setListener(IAudioListener* listener) { thread_.setListener(listener); }
    // Takes effect at the next start.
    void setCodec(int codecCode) { thread_.setCodec(codecCode); }
    // 1 elementary frames (time stamps in microseconds), 2 MPEG-TS packets
    // (time stamps in 90 kHz units).
    void setOutputMode(int mode) { thread_.setOutputMode(mode); }

private:
    TalkCaptureThread thread_;
};
