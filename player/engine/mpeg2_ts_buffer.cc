/*
 * Turns a window of TS bytes into a list of owned, retimed frames. parse sets the window;
 * stepOneFrame demultiplexes a frame, lets fixUp drop or retime it, and appends a copy. A full
 * parse repeats this until the window is used up, while a lazy one halts at a video frame and
 * pullFrame later resumes at readPosition_. The window is kept by pointer, so its bytes must stay
 * valid as long as frames are pulled from it.
 */
#include "player/engine/mpeg2_ts_buffer.h"

#include <algorithm>

#include "player/engine/codec_codes.h"
#include "player/engine/ts_packet_header.h"

namespace {

constexpr int kMinWholeWindow = 2 * kTsPacketSize;
constexpr int64_t kMaxVideoStepMicros = 3000000;

}  // namespace

Mpeg2TSBuffer::Mpeg2TSBuffer() {
    resetCursorOnFailedPrev_ = true;
}

int64_t Mpeg2TSBuffer::toMicros(int64_t ticks90k) {
    // For example, 3003 ticks are 33366.67 microseconds and give 33366.
    return static_cast<int64_t>(static_cast<double>(ticks90k) / 90000.0 * 1000000.0);
}

void Mpeg2TSBuffer::setStartTime(int64_t time) {
    startTimeSet_ = true;
    startTime_ = time;
}

// Private info is not copied, so fixUp has to read it from the demultiplexed frame first. Null
// when the data cannot be allocated or copied.
std::unique_ptr<MediaFrame> Mpeg2TSBuffer::copyOf(const MediaFrame& source) const {
    auto frame = std::make_unique<MediaFrame>();
    frame->setFrameNumber(source.getFrameNumber())
        .setKind(source.getKind())
        .setMediaType(source.getMediaType())
        .setAux1(source.getAux1())
        .setCodecType(source.getCodecType())
        .setFrameType(source.getFrameType())
        .setDiscontinuity(source.getDiscontinuity())
        .setBitsPerSample(source.getBitsPerSample())
        .setAux2(source.getAux2())
        .setAux3(source.getAux3())
        .setRate(source.getRate())
        .setHeight(source.getHeight())
        .setWidth(source.getWidth())
        .setTimestamp(source.getTimestamp());
    if (!frame->allocData(source.getDataLength()) ||
        !frame->copyData(source.getData(), source.getDataLength())) {
        return nullptr;
    }
    return frame;
}

bool Mpeg2TSBuffer::fixUp(MediaFrame& frame, Mode mode) {
    const int64_t t = toMicros(frame.getTimestamp());
    // A one-time gate on the stream's own time: earlier frames are dropped before they touch any
    // timing state, and the first one at or past the start time removes the gate.
    if (startTimeSet_) {
        if (t < startTime_) {
            return false;
        }
        startTimeSet_ = false;
    }
    const auto takeRecord = [&](MediaFrame& f) {
        f.setFrameNumber(static_cast<int>(keyRecord_.frameNumber))
            .setAux2(keyRecord_.aux2)
            .setBitsPerSample(keyRecord_.bitsPerSample)
            .setRate(keyRecord_.rate)
            .setHeight(keyRecord_.height)
            .setWidth(keyRecord_.width);
    };
    if (frame.isKeyVideo() && frame.getPrivateInfoLength() >= KeyFramePrivateInfo::kSize) {
        KeyFramePrivateInfo::unpack(frame.getPrivateInfo(), keyRecord_);
        takeRecord(frame);
        frame.setTimestamp(toMicros(static_cast<int64_t>(keyRecord_.timestamp90k)));
        if (pictureHeight_ == 0 || pictureWidth_ == 0) {
            pictureHeight_ = keyRecord_.height;
            pictureWidth_ = keyRecord_.width;
        }
        aux2_ = keyRecord_.aux2;
        keySeen_ = true;
        // Keeps the stream's time, not the record's, because the following video frames measure
        // their step on the stream's clock.
        referenceTime_ = t;
    } else if (frame.isVideo()) {
        // Frames between keys are numbered from the key's record: after key 100 come 101, 102 and
        // so on.
        ++keyRecord_.frameNumber;
        takeRecord(frame);
        int64_t d = t - referenceTime_;
        // A lazy read replaces a step that is not positive or is above 3 seconds by the nominal
        // one, 40000 microseconds at rate 25 or when the rate is 0. A whole parse keeps the
        // measured step.
        if (mode == Mode::kLazy && (d <= 0 || d > kMaxVideoStepMicros)) {
            d = 1000000 / (keyRecord_.rate ? keyRecord_.rate : 25);
        }
        // With the last output at 5,000,000 and stream times 1,000,000 then 1,040,000, the step is
        // 40,000 and the frame gets 5,040,000.
        frame.setTimestamp(lastOutput_ + d);
        referenceTime_ = t;
    } else {
        frame.setTimestamp(lastOutput_);
    }
    // Equal times pass, but a frame that would fall behind is put one microsecond after the last
    // output.
    if (lastOutput_ > frame.getTimestamp()) {
        frame.setTimestamp(lastOutput_ + 1);
    }
    lastOutput_ = frame.getTimestamp();
    return keySeen_;
}

bool Mpeg2TSBuffer::stepOneFrame(Mode mode) {
    MediaFrame scratch;
    while (windowLength_ - readPosition_ >= kTsPacketSize) {
        int consumed = 0;
        uint16_t pid = demuxer_.demuxFrame(window_ + readPosition_, windowLength_ - readPosition_,
                                           &consumed, &scratch);
        readPosition_ += consumed;
        lastStep_ = consumed;
        if (pid == 0) {
            break;
        }
        // A frame that is dropped or cannot be copied does not end the step; the loop goes on with
        // the next one.
        if (fixUp(scratch, mode)) {
            if (auto frame = copyOf(scratch)) {
                append(std::move(frame));
                return true;
            }
        }
    }
    leftover_ = windowLength_ - readPosition_;
    return flushLast(mode);
}

bool Mpeg2TSBuffer::flushLast(Mode mode) {
    if (!endOfData_) {
        return false;
    }
    MediaFrame scratch;
    if (demuxer_.flush(&scratch) == 0 || !fixUp(scratch, mode)) {
        return false;
    }
    auto frame = copyOf(scratch);
    if (!frame) {
        return false;
    }
    append(std::move(frame));
    return true;
}

bool Mpeg2TSBuffer::pullFrame() {
    return window_ && stepOneFrame(Mode::kLazy);
}

int Mpeg2TSBuffer::parseWhole() {
    // A short window is refused unless it ends the data: then its units are
    // still to be completed.
    if (windowLength_ < kMinWholeWindow && !endOfData_) {
        covered_ = windowLength_;
        leftover_ = resumeBack_ = 0;
        return -1;
    }
    while (stepOneFrame(Mode::kWhole)) {
    }
    covered_ = windowLength_;
    // Counts back from the window's end over the unread tail and the bytes of a unit still in
    // assembly: 100 unread and 376 pending give 476, capped at the window length because that unit
    // may have begun in an earlier window.
    resumeBack_ = std::min(windowLength_, leftover_ + demuxer_.pendingBytes());
    if (isEmpty()) {
        return -1;
    }
    rewind();
    return 0;
}

bool Mpeg2TSBuffer::parseUntilVideo() {
    do {
        if (!pullFrame()) {
            return false;
        }
    } while (!frameAt(frameCount() - 1)->isVideo());
    return true;
}

int Mpeg2TSBuffer::parse(const uint8_t* bytes, int length, bool fullParse, bool endOfData) {
    // A lazy parse keeps the list while frames lie ahead of the cursor: of 5 frames, cursor 3
    // keeps them and cursor 4 clears them.
    if (fullParse || cursor() >= frameCount() - 1) {
        clear();
    }
    window_ = bytes;
    windowLength_ = bytes ? length : 0;
    readPosition_ = 0;
    endOfData_ = endOfData;
    if (fullParse) {
        return parseWhole();
    }
    return parseUntilVideo() ? 0 : -1;
}
