/*
 * Stands in for audio hardware with in-memory queues. FakeBackend creates a shared record for each
 * device it opens, and the device object forwards its calls to that record while a test drives the
 * other side. Output bytes move from pending to played, or are counted as discarded on a reset;
 * captured bytes wait until they are read. Each record has its own lock, apart from the backend's.
 */
#include "platform/audio/fake_backend.h"

#include <algorithm>

namespace platform::audio {
namespace {

// The output device handed to the code under test; it holds no state but its share of the record.
class FakeOutputDevice : public OutputDevice {
public:
    // The base class is initialised before state_, so the format is read before the pointer is
    // moved from.
    explicit FakeOutputDevice(std::shared_ptr<FakeOutput> state)
        : OutputDevice(state->Format()), state_(std::move(state)) {}
    // Only marks the record closed; the test's shared pointer keeps its bytes readable.
    ~FakeOutputDevice() override { state_->Close(); }

    uint64_t PendingBytes() override { return state_->Pending(); }
    bool Pause() override { return state_->SetPaused(true); }
    bool Resume() override { return state_->SetPaused(false); }
    void Reset() override { state_->Reset(); }

protected:
    bool QueueBytes(const uint8_t* data, uint32_t length) override {
        state_->Queue(data, length);
        return true;
    }

private:
    std::shared_ptr<FakeOutput> state_;
};

// The capture counterpart, likewise a thin handle on a shared record.
class FakeCaptureDevice : public CaptureDevice {
public:
    explicit FakeCaptureDevice(std::shared_ptr<FakeCapture> state)
        : CaptureDevice(state->Format()), state_(std::move(state)) {}
    ~FakeCaptureDevice() override { state_->Close(); }

    bool Start() override {
        state_->SetStarted(true);
        return true;
    }
    void Stop() override { state_->SetStarted(false); }
    bool ReadFrame(uint8_t* out, uint32_t length) override { return state_->Read(out, length); }

private:
    std::shared_ptr<FakeCapture> state_;
};

}  // namespace

uint32_t FakeOutput::Play(uint32_t bytes) {
    std::lock_guard<std::mutex> hold(lock_);
    // A new record starts paused, so nothing plays until the device has been resumed.
    if (paused_) {
        return 0;
    }
    // Compared in 64 bits, and the result never exceeds bytes, so the cast loses nothing. With 100
    // bytes pending, Play(160) moves 100 and returns 100.
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(bytes, pending_.size()));
    played_.insert(played_.end(), pending_.begin(), pending_.begin() + n);
    pending_.erase(pending_.begin(), pending_.begin() + n);
    return n;
}

std::vector<uint8_t> FakeOutput::Played() const {
    std::lock_guard<std::mutex> hold(lock_);
    return played_;
}

uint64_t FakeOutput::Pending() const {
    std::lock_guard<std::mutex> hold(lock_);
    return pending_.size();
}

uint64_t FakeOutput::Discarded() const {
    std::lock_guard<std::mutex> hold(lock_);
    return discarded_;
}

bool FakeOutput::Paused() const {
    std::lock_guard<std::mutex> hold(lock_);
    return paused_;
}

bool FakeOutput::Closed() const {
    std::lock_guard<std::mutex> hold(lock_);
    return closed_;
}

void FakeOutput::FailPauseResume(bool fail) {
    std::lock_guard<std::mutex> hold(lock_);
    // Stays in force until called again with false.
    fail_pause_resume_ = fail;
}

void FakeOutput::Queue(const uint8_t* data, uint32_t length) {
    std::lock_guard<std::mutex> hold(lock_);
    pending_.insert(pending_.end(), data, data + length);
}

bool FakeOutput::SetPaused(bool paused) {
    std::lock_guard<std::mutex> hold(lock_);
    // A failed call leaves the paused state as it was.
    if (fail_pause_resume_) {
        return false;
    }
    paused_ = paused;
    return true;
}

void FakeOutput::Reset() {
    std::lock_guard<std::mutex> hold(lock_);
    // Unplayed bytes are counted before they are dropped; what has played and the paused state
    // stay untouched.
    discarded_ += pending_.size();
    pending_.clear();
}

void FakeOutput::Close() {
    std::lock_guard<std::mutex> hold(lock_);
    closed_ = true;
}

void FakeCapture::Feed(const uint8_t* data, uint32_t length) {
    std::lock_guard<std::mutex> hold(lock_);
    // Bytes fed while stopped are dropped, not kept for a later start.
    if (started_) {
        recorded_.insert(recorded_.end(), data, data + length);
    }
}

bool FakeCapture::Started() const {
    std::lock_guard<std::mutex> hold(lock_);
    return started_;
}

bool FakeCapture::Closed() const {
    std::lock_guard<std::mutex> hold(lock_);
    return closed_;
}

void FakeCapture::SetStarted(bool started) {
    std::lock_guard<std::mutex> hold(lock_);
    started_ = started;
    // Stopping empties the queue, so a restart begins with fresh bytes; starting twice keeps what
    // is already there.
    if (!started) {
        recorded_.clear();
    }
}

bool FakeCapture::Read(uint8_t* out, uint32_t length) {
    std::lock_guard<std::mutex> hold(lock_);
    // All or nothing: with 319 bytes recorded, a read of 320 takes none and they stay for the next
    // call. A null buffer or zero length also fails.
    if (!out || length == 0 || recorded_.size() < length) {
        return false;
    }
    std::copy(recorded_.begin(), recorded_.begin() + length, out);
    recorded_.erase(recorded_.begin(), recorded_.begin() + length);
    return true;
}

void FakeCapture::Close() {
    std::lock_guard<std::mutex> hold(lock_);
    closed_ = true;
    // Ends recording, so later feeds are ignored; unlike a stop, this keeps the unread bytes.
    started_ = false;
}

std::unique_ptr<OutputDevice> FakeBackend::OpenOutput(const PcmFormat& format) {
    std::lock_guard<std::mutex> hold(lock_);
    // A refused opening leaves no record, so the lists hold successful openings only.
    if (fail_output_) {
        return nullptr;
    }
    // The list and the device share one record, which therefore lives on after the device is
    // destroyed.
    outputs_.push_back(std::make_shared<FakeOutput>(format));
    return std::make_unique<FakeOutputDevice>(outputs_.back());
}

std::unique_ptr<CaptureDevice> FakeBackend::OpenCapture(const PcmFormat& format) {
    std::lock_guard<std::mutex> hold(lock_);
    if (fail_capture_) {
        return nullptr;
    }
    captures_.push_back(std::make_shared<FakeCapture>(format));
    return std::make_unique<FakeCaptureDevice>(captures_.back());
}

// Returns a copy of the list, so later openings do not change it, but its elements are the live
// records.
std::vector<std::shared_ptr<FakeOutput>> FakeBackend::Outputs() const {
    std::lock_guard<std::mutex> hold(lock_);
    return outputs_;
}

std::vector<std::shared_ptr<FakeCapture>> FakeBackend::Captures() const {
    std::lock_guard<std::mutex> hold(lock_);
    return captures_;
}

std::shared_ptr<FakeOutput> FakeBackend::LastOutput() const {
    std::lock_guard<std::mutex> hold(lock_);
    // Null until a first output has opened.
    return outputs_.empty() ? nullptr : outputs_.back();
}

std::shared_ptr<FakeCapture> FakeBackend::LastCapture() const {
    std::lock_guard<std::mutex> hold(lock_);
    return captures_.empty() ? nullptr : captures_.back();
}

void FakeBackend::FailOutputOpens(bool fail) {
    std::lock_guard<std::mutex> hold(lock_);
    // Affects later openings only; devices already open keep working.
    fail_output_ = fail;
}

void FakeBackend::FailCaptureOpens(bool fail) {
    std::lock_guard<std::mutex> hold(lock_);
    fail_capture_ = fail;
}

}  // namespace platform::audio
