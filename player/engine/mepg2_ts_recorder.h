// Mepg2TSRecorder: records a live stream to an MPEG-TS file. Frames given on
// the feeding thread become TS packets and wait in a bounded queue; the
// writer thread appends them to the file in batches, after the header block,
// and drains the queue into the file when stopped. A failed open or write
// ends the recording and is kept in lastError().
//
// Threads: setPath, setHeader, start, stop and destruction on the owner's
// thread; inputFrame on one feeding thread; the writer loop on its own
// thread. Never call stop from the writer thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "player/engine/frame_to_ts_converter.h"
#include "player/engine/isample_recorder.h"
#include "player/engine/video_picture_settings.h"
#include "player/technic/sn_file.h"
#include "player/technic/sn_mutex.h"
#include "player/technic/sn_thread.h"

namespace platform {
class Event;
}

class Mepg2TSRecorder : public ISampleRecorder, public SNThread {
public:
    static constexpr uint32_t kWriteIntervalMs = 100;
    static constexpr size_t kMaxQueuedBytes = 64 * 1024 * 1024;

    // The write interval is a seam for tests.
    explicit Mepg2TSRecorder(uint32_t writeIntervalMs = kWriteIntervalMs);
    ~Mepg2TSRecorder() override;

    void setPath(const char* path) override;
    void setHeader(const uint8_t* bytes, int length) override;
    // False when recording already or the thread cannot start.
    bool start() override;
    // Writes what is queued, closes the file; always true.
    bool stop() override;
    void setPictureSettings(const VideoPictureSettings& settings) override;
    // 0 when queued or dropped on purpose (before the first key frame, a
    // codec TS does not carry); -58 for a kind other than 1 and 2; -56 while
    // not recording; -63 when the queue is full.
    int inputFrame(MediaFrame& frame) override;

    bool isRecording() const { return recording_; }
    // 0, or -153 (the file could not be opened) or -154 (a write failed) for
    // the last recording.
    int lastError() const { return lastError_; }

protected:
    int run() override;

private:
    bool openFile();
    // Writes and frees every queued frame; false on a write error.
    bool writeQueued();
    int enqueue(const MediaFrame& frame);

    const uint32_t writeIntervalMs_;
    std::atomic<bool> stopRequested_{false};
    // Raised by setPath; the writer reopens when it differs from the one it
    // opened.
    std::atomic<uint32_t> pathGeneration_{0};
    uint32_t openedGeneration_ = 0;  // the writer's
    std::atomic<bool> recording_{false};
    std::atomic<bool> waitingForKey_{true};
    std::atomic<int> lastError_{0};
    std::unique_ptr<platform::Event> wake_;

    SNMutex settingsLock_;  // guards path_ and header_
    std::string path_;
    std::vector<uint8_t> header_;

    SNMutex queueLock_;  // guards queue_ and queuedBytes_
    std::deque<std::unique_ptr<MediaFrame>> queue_;
    size_t queuedBytes_ = 0;

    SNFile file_;                   // the writer's
    FrameToTSConverter converter_;  // the feeding thread's
    VideoPictureSettings pictureSettings_;
};

// Owns one recorder for a player instance and forwards to it.
class TSRecorderHolder {
public:
    TSRecorderHolder();
    ~TSRecorderHolder();
    TSRecorderHolder(const TSRecorderHolder&) = delete;
    TSRecorderHolder& operator=(const TSRecorderHolder&) = delete;

    void setPath(const char* path) { recorder_->setPath(path); }
    void setHeader(const uint8_t* bytes, int length) { recorder_->setHeader(bytes, length); }
    bool start() { return recorder_->start(); }
    bool stop() { return recorder_->stop(); }
    int inputFrame(MediaFrame& frame) { return recorder_->inputFrame(frame); }

private:
    std::unique_ptr<Mepg2TSRecorder> recorder_;
};
