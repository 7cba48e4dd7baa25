/*
 * Keeps one current recording and the thread that writes it, and passes frames, names and stops on
 * to it. Start and Stop hold control_lock_ throughout but take lock_ only briefly inside it, so
 * frames can still be delivered while they wait for a writer. A writer that outlasts the wait is
 * detached, and its end is kept in left_, which limits later starts.
 */
#include "control/record/queued_recorder.h"

#include <cstdio>

#include "control/record/queued_recording.h"
#include "control/record/record_file_name.h"
#include "netsdk/wire/frame_header.h"

namespace record {

QueuedRecorder::QueuedRecorder(const RecorderOptions& options) : options_(options) {}

QueuedRecorder::~QueuedRecorder() {
    Stop();
}

void QueuedRecorder::SetFileName(std::u16string_view name) {
    std::lock_guard<std::mutex> guard(lock_);
    file_name_ = name;
    if (recording_) {
        recording_->Rename(name);
    }
}

bool QueuedRecorder::Start() {
    std::lock_guard<std::mutex> control(control_lock_);
    const std::shared_ptr<QueuedRecording> last = Current();
    if (last && last->IsRunning()) {
        return true;
    }
    LetWriterGo();  // one that ended after a failure
    if (!MayStart()) {
        return false;
    }
    std::shared_ptr<QueuedRecording> next;
    {
        std::lock_guard<std::mutex> guard(lock_);
        next = std::make_shared<QueuedRecording>(options_, file_name_, NewWriter());
        // Added under the same lock that replaces the recording, so the total neither drops nor
        // counts twice: 5 from before and 2 from the last give 7 on both sides of the switch.
        left_out_before_ += last ? last->LeftOutPictures() : 0;
        recording_ = next;
    }
    // The thread's function holds its own reference, so the recording outlives this recorder if
    // the thread is abandoned.
    if (!thread_.Start([next] { return next->Write(); }, options_.thread_name,
                       platform::StartMode::kRunning)) {
        // No thread will run Write, so the recording is stopped here; otherwise IsRunning would
        // stay true and the next Start would return without trying again.
        next->Stop();
        next->end()->Finish();  // it never had a file
        return false;
    }
    return true;
}

bool QueuedRecorder::Stop() {
    std::lock_guard<std::mutex> control(control_lock_);
    if (const std::shared_ptr<QueuedRecording> recording = Current()) {
        recording->Stop();
        LetWriterGo();
    }
    return true;
}

void QueuedRecorder::LetWriterGo() {
    if (thread_.Join(kStopWaitMs)) {
        return;
    }
    // Start calls this before it replaces recording_, so the current recording is still the one
    // thread_ writes.
    const std::shared_ptr<QueuedRecording> recording = Current();
    HandOn(recording->end(), recording->name());
    left_.push_back(recording->end());
    thread_.Abandon();
}

bool QueuedRecorder::MayStart() {
    // Finished writers are dropped before counting: of two left, one finished leaves one, and the
    // start goes ahead.
    std::erase_if(left_, [](const auto& end) { return end->Finished(); });
    if (left_.size() < kMaxWritersLeft) {
        return true;
    }
    std::string line =
        "ERROR:Recording not started, the recordings before it still wait for the disk: ";
    {
        std::lock_guard<std::mutex> guard(lock_);
        line += PathOf(file_name_).value_or("?");
    }
    std::fputs((line + "\n").c_str(), stdout);
    return false;
}

std::shared_ptr<QueuedRecording> QueuedRecorder::Current() const {
    std::lock_guard<std::mutex> guard(lock_);
    return recording_;
}

bool QueuedRecorder::IsRunning() const {
    const std::shared_ptr<QueuedRecording> recording = Current();
    return recording && recording->IsRunning();
}

uint64_t QueuedRecorder::LeftOutPictures() const {
    std::lock_guard<std::mutex> guard(lock_);
    return left_out_before_ + (recording_ ? recording_->LeftOutPictures() : 0);
}

std::shared_ptr<const WriterEnd> QueuedRecorder::LastWriter() const {
    const std::shared_ptr<QueuedRecording> recording = Current();
    return recording ? recording->end() : nullptr;
}

int QueuedRecorder::InputFrame(const DeviceFrameHeader& header, const uint8_t* payload,
                               uint32_t length) {
    if (device_frame::IsMetadata(header)) {
        return 0;
    }
    // Input may wait for room, so it runs without lock_; Stop needs that lock to reach the
    // recording and end the wait.
    if (const std::shared_ptr<QueuedRecording> recording = Current()) {
        recording->Input(header, payload, length);
    }
    return 0;
}

void QueuedRecorder::Drain() {
    if (const std::shared_ptr<QueuedRecording> recording = Current()) {
        recording->Drain();
    }
}

}  // namespace record
