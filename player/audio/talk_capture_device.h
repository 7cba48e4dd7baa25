// TalkCaptureDevice: the default capture device recording 8 kHz, 16-bit mono
// PCM (converted from whatever the hardware records), cut into frames of a
// fixed size and encoded with the talk codec. Each frame is stamped with its
// capture time: the first frame with the current time, every later one with
// the previous stamp plus the previous frame's duration (bytes × 1,000,000 /
// 16,000). Stamps and frame
// numbers continue across closing and opening.
//
// Used by one thread at a time: configured and opened by the owner, read by
// the capture thread while it runs.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/audio/capture_device.h"
#include "player/audio/i_audio_codec.h"

class MediaFrame;

class TalkCaptureDevice {
public:
    static constexpr int32_t kEncodeCapacity = 2048;
    static constexpr int32_t kLargestFrame = 640;

    TalkCaptureDevice() = default;
    ~TalkCaptureDevice() { close(); }
    TalkCaptureDevice(const TalkCaptureDevice&) = delete;
    TalkCaptureDevice& operator=(const TalkCaptureDevice&) = delete;

    // The codec and the PCM bytes of one frame (at most kLargestFrame).
    void configure(int codecCode, int32_t frameBytes);
    // Creates the codec, opens the device and starts recording; false when any
    // of it fails (close() then undoes the rest).
    bool open();
    void close();

    // When a whole frame has been recorded: encodes it and points `frame` at
    // the encoded bytes (valid until the next call), with codec, media type,
    // kind 1, time stamp and frame number set. False when no frame is ready
    // or encoding fails.
    bool captureFrame(MediaFrame& frame);

private:
    int64_t frameDurationMicros() const;

    bool firstFrame_ = true;
    int64_t nextTimestamp_ = 0;  // microseconds
    int32_t nextFrameNumber_ = 1;
    int32_t frameBytes_ = 480;
    int codecCode_ = 101;
    std::unique_ptr<IAudioCodec> codec_;
    std::unique_ptr<platform::audio::CaptureDevice> device_;
    uint8_t pcm_[kLargestFrame] = {};
    uint8_t encoded_[kEncodeCapacity] = {};
};
