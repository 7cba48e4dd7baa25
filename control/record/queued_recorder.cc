#include "control/record/queued_recorder.h"

#include <chrono>
#include <cstdio>
#include <deque>
#include <optional>

#include "netsdk/wire/frame_header.h"
#include "platform/base/event.h"  // kInfinite

namespace record {

namespace {

constexpr const char* kLeftOutText = "WARNING:Pictures left out, the disk is too slow.\n";

}  // namespace

QueuedRecorder::QueuedRecorder(const RecorderOptions& options)
    : options_(options), queue_(options.max_queued_frames, options.max_queued_bytes) {}

QueuedRecorder::~QueuedRecorder() {
    Stop();
}

void QueuedRecorder::SetFileName(std::u16string_view name) {
    {
        std::lock_guard<std::mutex> guard(queue_lock_);
        file_name_ = name;
        named_ = false;
    }
    work_.notify_one();
}

bool QueuedRecorder::Start() {
    std::lock_guard<std::mutex> control(control_lock_);
    {
        std::lock_guard<std::mutex> guard(queue_lock_);
        if (!stopped_) {
            return true;
        }
    }
    // A writer that ended after a failure is still to be joined.
    thread_.Join(platform::kInfinite);
    writer_ = NewWriter();
    {
        std::lock_guard<std::mutex> guard(queue_lock_);
        queue_.Clear();
        written_ = queued_;
        stopped_ = false;
        named_ = false;
        left_out_at_start_ = queue_.LeftOutPictures();
    }
    told_ = false;
    if (!thread_.Start([this, writer = writer_.get()] { return WriterMain(writer); },
                       options_.thread_name, platform::StartMode::kRunning)) {
        std::lock_guard<std::mutex> guard(queue_lock_);
        stopped_ = true;
        writer_.reset();
        return false;
    }
    return true;
}

bool QueuedRecorder::Stop() {
    std::lock_guard<std::mutex> control(control_lock_);
    {
        std::lock_guard<std::mutex> guard(queue_lock_);
        stopped_ = true;
    }
    work_.notify_one();
    progress_.notify_all();
    thread_.Join(platform::kInfinite);
    writer_.reset();
    {
        std::lock_guard<std::mutex> guard(queue_lock_);
        queue_.Clear();
        written_ = queued_;
    }
    progress_.notify_all();
    return true;
}

bool QueuedRecorder::IsRunning() const {
    std::lock_guard<std::mutex> guard(queue_lock_);
    return !stopped_;
}

uint64_t QueuedRecorder::LeftOutPictures() const {
    std::lock_guard<std::mutex> guard(queue_lock_);
    return queue_.LeftOutPictures();
}

int QueuedRecorder::InputFrame(const DeviceFrameHeader& header, const uint8_t* payload,
                               uint32_t length) {
    if (device_frame::IsMetadata(header)) {
        return 0;
    }
    std::unique_lock<std::mutex> guard(queue_lock_);
    if (options_.overflow == Overflow::kWait) {
        progress_.wait(guard, [&] { return stopped_ || queue_.HasRoomFor(length); });
    }
    if (stopped_ || !queue_.Push(header, payload, length)) {
        return 0;
    }
    ++queued_;
    guard.unlock();
    if (options_.batch_interval_ms == 0) {
        work_.notify_one();
    }
    return 0;
}

void QueuedRecorder::Drain() {
    std::unique_lock<std::mutex> guard(queue_lock_);
    const uint64_t target = queued_;
    progress_.wait(guard, [&] { return stopped_ || written_ >= target; });
}

uint32_t QueuedRecorder::WriterMain(FrameWriter* writer) {
    bool stopping = false;
    while (!stopping) {
        if (!WriteBatch(writer, &stopping)) {
            EndAfterFailure();
            return 1;
        }
        if (!stopping) {
            AwaitWork();
        }
    }
    if (!writer->End()) {
        if (options_.close_failed_text != nullptr) {
            std::fputs(options_.close_failed_text, stdout);
        }
        return 1;
    }
    return 0;
}

void QueuedRecorder::AwaitWork() {
    std::unique_lock<std::mutex> guard(queue_lock_);
    const auto ready = [this] {
        return stopped_ || !named_ || (options_.batch_interval_ms == 0 && queue_.Frames() > 0);
    };
    if (options_.batch_interval_ms == 0) {
        work_.wait(guard, ready);
    } else {
        work_.wait_for(guard, std::chrono::milliseconds(options_.batch_interval_ms), ready);
    }
}

bool QueuedRecorder::WriteBatch(FrameWriter* writer, bool* stopping) {
    std::deque<RecordFrame> batch;
    std::optional<std::u16string> name;
    uint64_t left_out = 0;
    uint64_t taken = 0;
    {
        std::lock_guard<std::mutex> guard(queue_lock_);
        batch = queue_.TakeAll();
        taken = queued_;
        *stopping = stopped_;
        left_out = queue_.LeftOutPictures();
        if (!named_) {
            name = file_name_;
            named_ = true;
        }
    }
    progress_.notify_all();  // room again
    if (name && !writer->Begin(*name)) {
        return false;
    }
    TellLeftOut(left_out);
    for (const RecordFrame& frame : batch) {
        if (!writer->Write(frame)) {
            return false;
        }
    }
    {
        std::lock_guard<std::mutex> guard(queue_lock_);
        written_ = taken;
    }
    progress_.notify_all();
    return true;
}

void QueuedRecorder::TellLeftOut(uint64_t left_out) {
    if (!told_ && left_out > left_out_at_start_) {
        std::fputs(kLeftOutText, stdout);
        told_ = true;
    }
}

void QueuedRecorder::EndAfterFailure() {
    if (options_.ended_text != nullptr) {
        std::fputs(options_.ended_text, stdout);
    }
    {
        std::lock_guard<std::mutex> guard(queue_lock_);
        stopped_ = true;
        queue_.Clear();
        written_ = queued_;
    }
    progress_.notify_all();
}

}  // namespace record
