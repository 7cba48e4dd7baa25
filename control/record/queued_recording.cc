#include "control/record/queued_recording.h"

#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <deque>
#include <optional>
#include <string>

#include "control/base/directories.h"
#include "control/record/record_file_name.h"

namespace record {

namespace {

// Makes the name's folder where it is missing, then begins the name: the
// folder setting makes the folder on a thread of its own, which a recording
// started at once may pass, and the thread that starts a recording never
// waits on a file system.
bool Begin(FrameWriter& writer, const std::u16string& name) {
    if (const std::optional<std::string> path = PathOf(name)) {
        CreateFolderOf(*path);
    }
    return writer.Begin(name);
}

}  // namespace

QueuedRecording::QueuedRecording(const RecorderOptions& options, std::u16string name,
                                 std::unique_ptr<FrameWriter> writer)
    : options_(options),
      file_name_(std::move(name)),
      queue_(options.max_queued_frames, options.max_queued_bytes),
      writer_(std::move(writer)) {}

uint32_t QueuedRecording::Write() {
    end_->Started();
    const uint32_t code = WriteAll();
    writer_.reset();  // whatever it still holds is closed here, not where the last holder goes
    TellLeftOut();
    // The frames' copies came in many sizes; what they leave free in the
    // heap would otherwise stay with the process.
    malloc_trim(0);
    end_->Finish();
    return code;
}

uint32_t QueuedRecording::WriteAll() {
    bool stopping = false;
    while (!stopping) {
        if (!WriteBatch(&stopping)) {
            EndAfterFailure();
            return 1;
        }
        if (!stopping) {
            AwaitWork();
        }
    }
    if (!writer_->End()) {
        if (options_.close_failed_text != nullptr) {
            std::fputs(options_.close_failed_text, stdout);
        }
        return 1;
    }
    return 0;
}

void QueuedRecording::Input(const DeviceFrameHeader& header, const uint8_t* payload,
                            uint32_t length) {
    std::unique_lock<std::mutex> guard(lock_);
    if (options_.overflow == Overflow::kWait) {
        AwaitRoom(guard, length);
    }
    if (stopped_ || !queue_.Push(header, payload, length)) {
        return;
    }
    ++queued_;
    guard.unlock();
    if (options_.batch_interval_ms == 0) {
        work_.notify_one();
    }
}

void QueuedRecording::AwaitRoom(std::unique_lock<std::mutex>& guard, uint32_t length) {
    const auto ready = [&] { return stopped_ || queue_.HasRoomFor(length); };
    // A frame's write on a slow share may be many slow writes: the writer is
    // hung only when its file system has answered nothing at all meanwhile.
    while (!ready() && end_->Answers() != hung_at_) {
        const uint64_t seen = end_->Answers();
        if (!progress_.wait_for(guard, std::chrono::milliseconds(kHungWriterMs), ready) &&
            end_->Answers() == seen) {
            hung_at_ = seen;  // until it answers again, no frame waits for it
        }
    }
}

void QueuedRecording::Rename(std::u16string_view name) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (stopped_) {
            return;
        }
        file_name_ = name;
        named_ = false;
    }
    work_.notify_one();
}

void QueuedRecording::Stop() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        stopped_ = true;
    }
    work_.notify_one();
    progress_.notify_all();
}

bool QueuedRecording::IsRunning() const {
    std::lock_guard<std::mutex> guard(lock_);
    return !stopped_;
}

void QueuedRecording::Drain() {
    std::unique_lock<std::mutex> guard(lock_);
    const uint64_t target = queued_;
    progress_.wait(guard, [&] { return stopped_ || written_ >= target; });
}

uint64_t QueuedRecording::LeftOutPictures() const {
    std::lock_guard<std::mutex> guard(lock_);
    return queue_.LeftOutPictures();
}

std::u16string QueuedRecording::name() const {
    std::lock_guard<std::mutex> guard(lock_);
    return file_name_;
}

void QueuedRecording::AwaitWork() {
    std::unique_lock<std::mutex> guard(lock_);
    const auto ready = [this] {
        return stopped_ || !named_ || (options_.batch_interval_ms == 0 && queue_.Frames() > 0);
    };
    if (options_.batch_interval_ms == 0) {
        work_.wait(guard, ready);
    } else {
        work_.wait_for(guard, std::chrono::milliseconds(options_.batch_interval_ms), ready);
    }
}

bool QueuedRecording::WriteBatch(bool* stopping) {
    std::deque<RecordFrame> batch;
    std::optional<std::u16string> name;
    uint64_t taken = 0;
    {
        std::lock_guard<std::mutex> guard(lock_);
        batch = queue_.TakeAll();
        taken = queued_;
        *stopping = stopped_;
        if (!named_) {
            name = file_name_;
            named_ = true;
        }
    }
    progress_.notify_all();  // room in frames again
    if (name) {
        if (!Begin(*writer_, *name)) {
            return false;
        }
        end_->Answered();
    }
    while (!batch.empty()) {
        if (!writer_->Write(batch.front())) {
            return false;
        }
        end_->Answered();
        const size_t bytes = batch.front().payload.size();
        batch.pop_front();  // its copy goes at once
        {
            std::lock_guard<std::mutex> guard(lock_);
            queue_.Written(bytes, writer_->HeldBytes());
        }
        progress_.notify_all();  // room again
    }
    {
        std::lock_guard<std::mutex> guard(lock_);
        written_ = taken;
    }
    progress_.notify_all();
    return true;
}

// Once, at the recording's end, however it ended: the count is whole then.
void QueuedRecording::TellLeftOut() {
    const uint64_t left_out = LeftOutPictures();
    if (left_out > 0) {
        std::fputs(("WARNING:Pictures left out, the disk is too slow: " + std::to_string(left_out) +
                    " pictures.\n")
                       .c_str(),
                   stdout);
    }
}

void QueuedRecording::EndAfterFailure() {
    if (options_.ended_text != nullptr) {
        std::fputs(options_.ended_text, stdout);
    }
    {
        std::lock_guard<std::mutex> guard(lock_);
        stopped_ = true;
        queue_.Clear();
        written_ = queued_;
    }
    progress_.notify_all();
}

}  // namespace record
