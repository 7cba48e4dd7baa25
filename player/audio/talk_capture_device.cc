/*
 * Reads PCM frames of a fixed size from the default capture device, encodes them and gives them
 * evenly spaced time stamps. configure sets the codec that open creates and the size that
 * captureFrame reads; captureFrame fills pcm_, encodes into encoded_ and advances stamp and number
 * only after the encoding succeeded.
 */
#include "player/audio/talk_capture_device.h"

#include <algorithm>

#include "platform/audio/backend.h"
#include "player/audio/audio_codec_factory.h"
#include "player/engine/media_frame.h"
#include "player/technic/time_value.h"

namespace {

// Every codec takes 8 kHz 16-bit mono; the device converts to it.
constexpr platform::audio::PcmFormat kCaptureFormat{1, 16, 8000};

}  // namespace

void TalkCaptureDevice::configure(int codecCode, int32_t frameBytes) {
    codecCode_ = codecCode;
    // The bounds keep a read within pcm_ and at least one sample long.
    frameBytes_ = std::clamp<int32_t>(frameBytes, 2, kLargestFrame);
}

bool TalkCaptureDevice::open() {
    codec_ = createAudioCodec(static_cast<uint32_t>(codecCode_));
    if (!codec_) {
        return false;
    }
    device_ = platform::audio::OpenDefaultCapture(kCaptureFormat);
    return device_ && device_->Start();
}

void TalkCaptureDevice::close() {
    if (device_) {
        device_->Stop();
        device_.reset();
    }
    codec_.reset();
}

int64_t TalkCaptureDevice::frameDurationMicros() const {
    // For 480 bytes: 480,000,000 / 16,000 = 30,000 microseconds.
    return static_cast<int64_t>(frameBytes_) * 1000000 /
           (kCaptureFormat.samples_per_sec * kCaptureFormat.BlockAlign());
}

bool TalkCaptureDevice::captureFrame(MediaFrame& frame) {
    if (!device_ || !codec_ || !device_->ReadFrame(pcm_, static_cast<uint32_t>(frameBytes_))) {
        return false;
    }
    int32_t encodedLength = kEncodeCapacity;
    if (!codec_->encode(pcm_, frameBytes_, encoded_, &encodedLength)) {
        return false;
    }
    // The clock is read once; adding durations afterwards keeps the spacing even, however late the
    // polling thread collects a frame.
    if (firstFrame_) {
        const TimeValue now = TimeValue::now();
        nextTimestamp_ = static_cast<int64_t>(now.seconds()) * 1000000 + now.microseconds();
        firstFrame_ = false;
    }
    const int64_t timestamp = nextTimestamp_;
    nextTimestamp_ += frameDurationMicros();
    frame.setDataRef(encoded_, static_cast<uint32_t>(encodedLength));
    frame.setCodecType(codecCode_).setMediaType(2).setKind(1).setTimestamp(timestamp);
    frame.setFrameNumber(nextFrameNumber_++);
    return true;
}
