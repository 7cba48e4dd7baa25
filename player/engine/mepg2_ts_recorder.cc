/*
 * Takes frames on a feeding thread and lets a writer thread put them in a file, so slow disk
 * writes do not hold up the feed. inputFrame filters and converts, enqueue stores a deep copy, and
 * run swaps the whole queue out once per pass. The two threads share the queue under queueLock_,
 * the path and header under settingsLock_, and atomic flags.
 */
#include "player/engine/mepg2_ts_recorder.h"

#include "platform/base/event.h"
#include "player/engine/codec_codes.h"
#include "player/engine/media_frame.h"
#include "player/engine/player_result.h"

namespace {

// The library's code for a failed file transfer.
constexpr int kWriteFailed = OLV_PLAYER_READ_FAILED;

}  // namespace

Mepg2TSRecorder::Mepg2TSRecorder(uint32_t writeIntervalMs)
    : writeIntervalMs_(writeIntervalMs),
      wake_(std::make_unique<platform::Event>(platform::ResetPolicy::kAuto, false)) {}

Mepg2TSRecorder::~Mepg2TSRecorder() {
    // Ends the writer here, while the members its loop uses still exist.
    stop();
}

void Mepg2TSRecorder::setPath(const char* path) {
    ScopedLock hold(settingsLock_);
    if (path) {
        path_ = path;
    }
    // Raised under the lock that openFile holds, so the writer reads path and number as a pair; a
    // later change makes them differ and the next pass reopens.
    ++pathGeneration_;
}

// The bytes are copied and written by the next openFile, so a file already open does not get them.
void Mepg2TSRecorder::setHeader(const uint8_t* bytes, int length) {
    ScopedLock hold(settingsLock_);
    if (bytes && length > 0) {
        header_.assign(bytes, bytes + length);
    } else {
        header_.clear();
    }
}

void Mepg2TSRecorder::setPictureSettings(const VideoPictureSettings& settings) {
    pictureSettings_ = settings;
}

bool Mepg2TSRecorder::start() {
    if (isRunning()) {
        return false;
    }
    stopRequested_ = false;
    waitingForKey_ = true;
    lastError_ = 0;
    // Set before the thread starts: if the first open fails at once, run clears the flag, and
    // setting it afterwards would leave it true with no writer.
    recording_ = true;
    if (SNThread::start() != 0) {
        recording_ = false;
        stopRequested_ = true;
        return false;
    }
    return true;
}

bool Mepg2TSRecorder::stop() {
    stopRequested_ = true;
    // The flag is set before the signal, so a writer woken from its wait sees the stop.
    wake_->Set();
    if (isRunning()) {
        SNThread::stop();
    }
    recording_ = false;
    ScopedLock hold(queueLock_);
    // A frame accepted after the writer's last pass is dropped, or it would open the next
    // recording.
    queue_.clear();
    queuedBytes_ = 0;
    return true;
}

int Mepg2TSRecorder::enqueue(const MediaFrame& frame) {
    auto copy = std::make_unique<MediaFrame>();
    if (!copy->assignDeep(frame)) {
        return OLV_PLAYER_QUEUE_FULL;
    }
    ScopedLock hold(queueLock_);
    // The limit itself is allowed: with 67,000,000 bytes waiting, a frame of 108,864 fits the
    // 67,108,864 exactly and one byte more is refused.
    if (queuedBytes_ + copy->getDataLength() > kMaxQueuedBytes) {
        return OLV_PLAYER_QUEUE_FULL;
    }
    queuedBytes_ += copy->getDataLength();
    queue_.push_back(std::move(copy));
    return 0;
}

int Mepg2TSRecorder::inputFrame(MediaFrame& frame) {
    const int kind = frame.getKind();
    if (kind != frame_kind::kElementary && kind != frame_kind::kTransportStream) {
        return OLV_PLAYER_OUT_OF_RANGE;
    }
    if (!recording_) {
        return OLV_PLAYER_WRONG_STATE;
    }
    // Ready-made packets skip both the wait for a key frame and the converter.
    if (kind == frame_kind::kTransportStream) {
        return enqueue(frame);
    }
    if (waitingForKey_) {
        if (!frame.isKeyVideo()) {
            return 0;
        }
        frame.setDiscontinuity(true);
        waitingForKey_ = false;
    }
    MediaFrame* packets = nullptr;
    if (converter_.convert(frame, &packets) != 0) {
        return 0;  // a codec that TS does not carry here: not recorded
    }
    return enqueue(*packets);
}

bool Mepg2TSRecorder::openFile() {
    file_.close();
    ScopedLock hold(settingsLock_);
    openedGeneration_ = pathGeneration_;
    if (!file_.open(path_.c_str(), SNFile::kWrite | SNFile::kCreate | SNFile::kTruncate)) {
        lastError_ = OLV_PLAYER_OPEN_FAILED;
        return false;
    }
    if (!header_.empty() && file_.write(header_.data(), static_cast<int>(header_.size())) < 0) {
        lastError_ = kWriteFailed;
        return false;
    }
    return true;
}

bool Mepg2TSRecorder::writeQueued() {
    std::deque<std::unique_ptr<MediaFrame>> batch;
    {
        ScopedLock hold(queueLock_);
        // The swap keeps the lock short. The count restarts at 0 here, so a full queue may build
        // up again while this batch is being written.
        batch.swap(queue_);
        queuedBytes_ = 0;
    }
    for (const auto& frame : batch) {
        if (file_.write(frame->getData(), static_cast<int>(frame->getDataLength())) < 0) {
            lastError_ = kWriteFailed;
            return false;
        }
    }
    return true;
}

int Mepg2TSRecorder::run() {
    notifyStarted();
    for (;;) {
        // Seen before the batch is taken: a stop comes after its last frame,
        // so the final pass writes everything accepted (into the newest path).
        const bool stopping = stopRequested_;
        if ((!file_.isOpen() || openedGeneration_ != pathGeneration_) && !openFile()) {
            break;
        }
        if (!writeQueued() || stopping) {
            break;
        }
        // enqueue does not signal, so frames wait up to one interval and go out in batches; only
        // stop() cuts the wait short.
        wake_->Wait(writeIntervalMs_);
    }
    file_.close();
    recording_ = false;
    stopRequested_ = true;
    return 0;
}

TSRecorderHolder::TSRecorderHolder() : recorder_(std::make_unique<Mepg2TSRecorder>()) {}

TSRecorderHolder::~TSRecorderHolder() {
    recorder_->stop();
}
