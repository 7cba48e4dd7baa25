// Records the control's live frames into AVI files (see AviWriter for the
// files). The delivering thread only copies each frame into a bounded queue;
// a writer thread of the recorder's own takes the queued frames every 200 ms
// and writes them. The first file carries the given name.
//
// Stop ends the recording without losing what is queued: the writer writes
// every frame taken before the stop, closes the file and ends. A writer that
// fails (a file that cannot be created or written, a video codec AVI cannot
// carry) ends the recording by itself: the recorder turns stopped, its queue
// is emptied and later frames are refused, and IsRunning answers false.
//
// Thread-safe: InputFrame on the delivering thread, the other operations on
// any thread (Start and Stop serialised by their own lock). Stop waits for
// the writer thread; never call it from the writer.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "control/record/local_recorder.h"
#include "control/record/record_queue.h"
#include "netsdk/olvnetsdk.h"
#include "platform/base/event.h"
#include "platform/base/thread.h"

namespace record {
class AviWriter;
}

class CAviRecorder final : public ILocalRecorder {
public:
    explicit CAviRecorder(size_t max_queued_frames = record::RecordQueue::kMaxFrames,
                          size_t max_queued_bytes = record::RecordQueue::kMaxBytes);
    ~CAviRecorder() override;
    CAviRecorder(const CAviRecorder&) = delete;
    CAviRecorder& operator=(const CAviRecorder&) = delete;

    // The name of the first file and the base of the numbered ones. While
    // recording, the writer closes its file and continues in the new one.
    void SetFileName(std::u16string_view name) override;
    // When stopped: starts the writer thread on an empty queue. False when
    // the thread cannot be created; true otherwise (also when running).
    bool Start() override;
    // Writes what is queued, closes the file and stops the writer. True.
    bool Stop() override;
    bool IsRunning() const override;

    // Queues a copy of the frame (length payload bytes); ignored while
    // stopped and for metadata frames. 0.
    int InputFrame(const DeviceFrameHeader& header, const uint8_t* payload,
                   uint32_t length) override;

    // Frames dropped because the queue was full, since construction.
    uint64_t DroppedFrames() const;

private:
    uint32_t WriterMain();
    // One batch; false when the writer failed.
    bool WriteBatch(record::AviWriter* writer, uint64_t* dropped_seen, bool* stopping);
    void EndAfterFailure();

    std::mutex control_lock_;  // Start and Stop
    mutable std::mutex queue_lock_;
    // Under queue_lock_:
    bool stopped_ = true;
    bool opened_ = false;  // the writer has opened the current file name
    std::u16string file_name_;
    record::RecordQueue queue_;

    platform::Event wake_{platform::ResetPolicy::kAuto, false};
    platform::Thread writer_;
};
