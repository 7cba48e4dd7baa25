// Fake audio devices for tests. The test decides how much of the queued
// output has played (FakeOutput::Play) and what the capture device records
// (FakeCapture::Feed). Every device opened through a FakeBackend leaves a
// shared record that outlives it, so a test can inspect closed devices too.
//
// Thread-safe: the code under test and the test may call from any threads.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/audio/backend.h"
#include "platform/base/export.h"

namespace platform::audio {

class PLATFORM_EXPORT FakeOutput {
public:
    explicit FakeOutput(const PcmFormat& format) : format_(format) {}

    const PcmFormat& Format() const { return format_; }
    // Plays up to `bytes` queued bytes unless paused; answers how many played.
    uint32_t Play(uint32_t bytes);
    std::vector<uint8_t> Played() const;
    uint64_t Pending() const;
    uint64_t Discarded() const;
    bool Paused() const;
    bool Closed() const;
    // Makes the next Pause and Resume calls fail.
    void FailPauseResume(bool fail);

    // Device side.
    void Queue(const uint8_t* data, uint32_t length);
    bool SetPaused(bool paused);
    void Reset();
    void Close();

private:
    mutable std::mutex lock_;
    const PcmFormat format_;
    std::deque<uint8_t> pending_;
    std::vector<uint8_t> played_;
    uint64_t discarded_ = 0;
    bool paused_ = true;
    bool closed_ = false;
    bool fail_pause_resume_ = false;
};

class PLATFORM_EXPORT FakeCapture {
public:
    explicit FakeCapture(const PcmFormat& format) : format_(format) {}

    const PcmFormat& Format() const { return format_; }
    // Adds recorded bytes (kept only while started).
    void Feed(const uint8_t* data, uint32_t length);
    bool Started() const;
    bool Closed() const;

    // Device side.
    void SetStarted(bool started);
    bool Read(uint8_t* out, uint32_t length);
    void Close();

private:
    mutable std::mutex lock_;
    const PcmFormat format_;
    std::deque<uint8_t> recorded_;
    bool started_ = false;
    bool closed_ = false;
};

class PLATFORM_EXPORT FakeBackend : public Backend {
public:
    std::unique_ptr<OutputDevice> OpenOutput(const PcmFormat& format) override;
    std::unique_ptr<CaptureDevice> OpenCapture(const PcmFormat& format) override;

    // Every device opened so far, oldest first.
    std::vector<std::shared_ptr<FakeOutput>> Outputs() const;
    std::vector<std::shared_ptr<FakeCapture>> Captures() const;
    std::shared_ptr<FakeOutput> LastOutput() const;
    std::shared_ptr<FakeCapture> LastCapture() const;
    void FailOutputOpens(bool fail);
    void FailCaptureOpens(bool fail);

private:
    mutable std::mutex lock_;
    std::vector<std::shared_ptr<FakeOutput>> outputs_;
    std::vector<std::shared_ptr<FakeCapture>> captures_;
    bool fail_output_ = false;
    bool fail_capture_ = false;
};

// Installs a FakeBackend for the life of a test scope.
class ScopedFakeBackend {
public:
    ScopedFakeBackend() { previous_ = InstallBackend(&backend_); }
    ~ScopedFakeBackend() { InstallBackend(previous_); }
    FakeBackend* operator->() { return &backend_; }
    FakeBackend& get() { return backend_; }

private:
    FakeBackend backend_;
    Backend* previous_ = nullptr;
};

}  // namespace platform::audio
