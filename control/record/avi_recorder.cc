#include "control/record/avi_recorder.h"

#include <cstdio>
#include <deque>
#include <optional>

#include "control/record/avi_writer.h"
#include "netsdk/wire/frame_header.h"

using record::AviWriter;
using record::RecordFrame;

namespace {

constexpr uint32_t kBatchIntervalMs = 200;

}  // namespace

CAviRecorder::CAviRecorder(size_t max_queued_frames, size_t max_queued_bytes)
    : queue_(max_queued_frames, max_queued_bytes) {}

CAviRecorder::~CAviRecorder() {
    Stop();
}

void CAviRecorder::SetFileName(std::u16string_view name) {
    std::lock_guard<std::mutex> guard(queue_lock_);
    file_name_ = name;
    opened_ = false;
}

bool CAviRecorder::Start() {
    std::lock_guard<std::mutex> control(control_lock_);
    {
        std::lock_guard<std::mutex> guard(queue_lock_);
        if (!stopped_) {
            return true;
        }
    }
    // A writer that ended after a failure is still to be joined.
    writer_.Join(platform::kInfinite);
    {
        std::lock_guard<std::mutex> guard(queue_lock_);
        queue_.Clear();
        stopped_ = false;
        opened_ = false;
    }
    wake_.Reset();
    if (!writer_.Start([this] { return WriterMain(); }, "AviWriter",
                       platform::StartMode::kRunning)) {
        std::lock_guard<std::mutex> guard(queue_lock_);
        stopped_ = true;
        return false;
    }
    return true;
}

bool CAviRecorder::Stop() {
    std::lock_guard<std::mutex> control(control_lock_);
    {
        std::lock_guard<std::mutex> guard(queue_lock_);
        stopped_ = true;
    }
    wake_.Set();
    writer_.Join(platform::kInfinite);
    std::lock_guard<std::mutex> guard(queue_lock_);
    queue_.Clear();
    return true;
}

bool CAviRecorder::IsRunning() const {
    std::lock_guard<std::mutex> guard(queue_lock_);
    return !stopped_;
}

uint64_t CAviRecorder::DroppedFrames() const {
    std::lock_guard<std::mutex> guard(queue_lock_);
    return queue_.Dropped();
}

int CAviRecorder::InputFrame(const DeviceFrameHeader& header, const uint8_t* payload,
                             uint32_t length) {
    if (device_frame::IsMetadata(header)) {
        return 0;
    }
    std::lock_guard<std::mutex> guard(queue_lock_);
    if (!stopped_) {
        queue_.Push(header, payload, length);
    }
    return 0;
}

uint32_t CAviRecorder::WriterMain() {
    AviWriter writer;
    uint64_t dropped_seen = DroppedFrames();
    bool stopping = false;
    while (!stopping) {
        if (!WriteBatch(&writer, &dropped_seen, &stopping)) {
            EndAfterFailure();
            return 1;
        }
        if (!stopping) {
            wake_.Wait(kBatchIntervalMs);
        }
    }
    if (!writer.Close()) {
        std::fputs("AVIFile: write failed\n", stdout);
        return 1;
    }
    return 0;
}

bool CAviRecorder::WriteBatch(AviWriter* writer, uint64_t* dropped_seen, bool* stopping) {
    std::deque<RecordFrame> batch;
    std::optional<std::u16string> open_name;
    uint64_t dropped = 0;
    {
        std::lock_guard<std::mutex> guard(queue_lock_);
        batch = queue_.TakeAll();
        *stopping = stopped_;
        dropped = queue_.Dropped();
        if (!opened_) {
            open_name = file_name_;
            opened_ = true;
        }
    }
    if (open_name && !writer->Open(*open_name)) {
        return false;
    }
    if (dropped != *dropped_seen) {
        // What follows the dropped frames cannot be decoded before a key frame.
        writer->WaitForKeyFrame();
        *dropped_seen = dropped;
    }
    for (const RecordFrame& frame : batch) {
        if (!writer->Write(frame)) {
            return false;
        }
    }
    return true;
}

void CAviRecorder::EndAfterFailure() {
    std::fputs("AVIFile: recording ended\n", stdout);
    std::lock_guard<std::mutex> guard(queue_lock_);
    stopped_ = true;
    queue_.Clear();
}
