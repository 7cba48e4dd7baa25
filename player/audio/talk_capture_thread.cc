/*
 * Polls the capture device in a loop, wraps frames into transport stream packets when asked and
 * passes them to the listener. startCapture opens the device before it starts the thread, and
 * stopCapture closes it only after stopping the thread, because the loop uses device_ without a
 * lock. Listener and output mode are atomics read afresh for each frame.
 */
#include "player/audio/talk_capture_thread.h"

#include "platform/base/clock.h"
#include "player/engine/input_frame_info.h"
#include "player/engine/media_frame.h"
#include "player/engine/player_result.h"

namespace {

constexpr uint32_t kWaitMs = 10;
constexpr uint16_t kProgramNumber = 0x1000;
constexpr uint8_t kPrivateData[20] = {20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 16};

}  // namespace

TalkCaptureThread::TalkCaptureThread() {
    muxer_.setProgram(kProgramNumber, "TS stream");
    setName("TalkCaptureThread");
}

TalkCaptureThread::~TalkCaptureThread() {
    // Stopping must happen here, while device_, muxer_ and this class's run still exist; the base
    // destructor would be too late.
    stopCapture();
}

// 8 kHz 16-bit mono is 16 bytes per millisecond, so 640 bytes last 40 ms. A larger value than
// TalkCaptureDevice::kLargestFrame would be cut by configure.
int32_t TalkCaptureThread::frameBytesFor(int codecCode) {
    switch (codecCode) {
        case 101:
            return 480;
        case 107:
            return 640;
        default:
            return 320;
    }
}

int TalkCaptureThread::startCapture() {
    if (isRunning()) {
        return OLV_PLAYER_CAPTURE_RUNNING;
    }
    device_.configure(codecCode_, frameBytesFor(codecCode_));
    if (!device_.open()) {
        device_.close();
        return OLV_PLAYER_NO_CAPTURE_DEVICE;
    }
    // Cleared before the start, since a new thread that still saw true would leave its loop at
    // once.
    stopping_ = false;
    if (start() < 0) {
        stopping_ = true;
        return OLV_PLAYER_THREAD_NOT_STARTED;
    }
    return 0;
}

void TalkCaptureThread::stopCapture() {
    stopping_ = true;
    stop();
    device_.close();
}

int TalkCaptureThread::run() {
    notifyStarted();
    while (!stopping_) {
        captureCycle();
    }
    return 0;
}

void TalkCaptureThread::captureCycle() {
    MediaFrame frame;
    if (!device_.captureFrame(frame)) {
        // Reached when no frame is ready and when encoding failed; the pause keeps the loop from
        // spinning.
        platform::SleepMs(kWaitMs);
        return;
    }
    if (outputMode_ == kTransportStream && !wrapIntoTransportStream(frame)) {
        return;
    }
    deliver(frame);
}

bool TalkCaptureThread::wrapIntoTransportStream(MediaFrame& frame) {
    // Every captured frame is a key frame: PAT and PMT go in front of each.
    frame.setFrameType(1).setKind(kTransportStream);
    // Microseconds become 90 kHz ticks: 500,000 turns into 45,000.
    frame.setTimestamp(
        static_cast<int64_t>(static_cast<double>(frame.getTimestamp()) / 1000000.0 * 90000.0));
    frame.setPrivateInfo(kPrivateData, sizeof kPrivateData);
    // A frame that cannot be wrapped is dropped rather than handed on as
    // packets that it is not.
    const uint16_t pid = muxer_.streamPid(TSMuxer::kPmtPid, frame.getCodecType());
    if (pid == TSMuxer::kNoStream) {
        return false;
    }
    const int packets = muxer_.muxFrame(pid, tsBuffer_, sizeof tsBuffer_, frame);
    if (packets <= 0) {
        return false;
    }
    // Three packets give 564 bytes. The frame now points into tsBuffer_, so it must be delivered
    // before the next one is muxed.
    frame.setDataRef(tsBuffer_, static_cast<uint32_t>(packets) * 188u);
    return true;
}

void TalkCaptureThread::deliver(const MediaFrame& frame) {
    // Loaded once, so the null test and the call use the same pointer even if setListener runs in
    // between.
    IAudioListener* listener = listener_;
    if (!listener) {
        return;
    }
    InputFrameInfo info;
    info.setDataRef(frame.getData(), frame.getDataLength());
    info.setCodecType(frame.getCodecType())
        .setMediaType(2)
        .setKind(frame.getKind())
        .setTimestamp(frame.getTimestamp())
        .setFrameNumber(frame.getFrameNumber());
    listener->onAudioFrame(info);
}
