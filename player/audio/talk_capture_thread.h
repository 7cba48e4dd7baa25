// TalkCaptureThread: the capture thread of a TalkCapture. It takes each
// recorded frame from its TalkCaptureDevice, optionally wraps it into MPEG-TS
// packets, and hands it to the listener.
//
// startCapture, stopCapture and the setters run on the owner's thread; the
// listener is called on the capture thread. A change of listener while
// capturing reaches the next frame.
#pragma once

#include <atomic>
#include <cstdint>

#include "player/audio/i_audio_listener.h"
#include "player/audio/talk_capture_device.h"
#include "player/engine/ts_muxer.h"
#include "player/technic/sn_thread.h"

class MediaFrame;

class TalkCaptureThread : public SNThread {
public:
    static constexpr int kElementaryFrames = 1;
    static constexpr int kTransportStream = 2;
    static constexpr int32_t kTsCapacity = 6144;

    TalkCaptureThread();
    ~TalkCaptureThread() override;

    int startCapture();
    void stopCapture();
    void setListener(IAudioListener* listener) { listener_ = listener; }
    void setCodec(int codecCode) { codecCode_ = codecCode; }
    void setOutputMode(int mode) { outputMode_ = mode; }

    // PCM bytes per frame for a codec: 30 ms for G.723.1, 40 ms for AMR-NB,
    // 20 ms for every other codec.
    static int32_t frameBytesFor(int codecCode);

protected:
    int run() override;

private:
    void captureCycle();
    bool wrapIntoTransportStream(MediaFrame& frame);
    void deliver(const MediaFrame& frame);

    TalkCaptureDevice device_;
    std::atomic<IAudioListener*> listener_{nullptr};
    int codecCode_ = 101;
    std::atomic<int> outputMode_{kElementaryFrames};
    std::atomic<bool> stopping_{true};
    uint8_t tsBuffer_[kTsCapacity] = {};
    TSMuxer muxer_{256};
};
