// What the recorders share: the delivering thread only copies each frame
// into a queue bounded in frames and bytes (RecordQueue); a writer thread of
// the recording's own takes the queued frames and writes them through a
// FrameWriter of the file's format, so that a thread that delivers a
// device's frames never waits on a disk or a network share.
//
// Where the writer cannot keep up, a live recording leaves out whole groups
// of pictures up to the next key frame, counts them and says so once; a
// download, which has no pace of its own, waits for room instead.
//
// Stop ends the recording without losing what is queued: the writer writes
// every frame taken before the stop, closes the file and ends. A writer that
// fails ends the recording by itself: the recorder turns stopped, its queue
// is emptied and later frames are refused, and IsRunning answers false.
//
// Thread-safe: InputFrame on the delivering thread, the other operations on
// any thread (Start and Stop serialised by their own lock). Stop waits for
// the writer thread; never call it from the writer.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "control/record/local_recorder.h"
#include "control/record/record_queue.h"
#include "platform/base/thread.h"

namespace record {

// Writes the frames of one recording into its files, on the writer thread.
class FrameWriter {
public:
    virtual ~FrameWriter() = default;
    // The recording's name: its first file, or the base of its numbered
    // ones; the current file closes. False ends the recording.
    virtual bool Begin(const std::u16string& name) = 0;
    // False ends the recording.
    virtual bool Write(const RecordFrame& frame) = 0;
    // Closes the file; false when its last data could not be written.
    virtual bool End() = 0;
};

// What InputFrame does where the queue has no room for a frame.
enum class Overflow {
    kLeaveOut,  // leave out the pictures up to the next key frame (live)
    kWait,      // wait for room (a download, which the reader paces)
};

struct RecorderOptions {
    const char* thread_name = "Recorder";
    // How often the writer takes the queue; 0: as soon as a frame comes.
    uint32_t batch_interval_ms = 0;
    Overflow overflow = Overflow::kLeaveOut;
    size_t max_queued_frames = RecordQueue::kMaxFrames;
    size_t max_queued_bytes = RecordQueue::kMaxBytes;
    // Printed when a failure of the writer ends the recording, and when the
    // last data of a file cannot be written; null prints nothing (the writer
    // says it itself).
    const char* ended_text = nullptr;
    const char* close_failed_text = nullptr;
};

class QueuedRecorder : public ILocalRecorder {
public:
    ~QueuedRecorder() override;
    QueuedRecorder(const QueuedRecorder&) = delete;
    QueuedRecorder& operator=(const QueuedRecorder&) = delete;

    // The name of the recording's files. While recording, the writer closes
    // its file and goes on under the new name.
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

    // Waits until the writer has written every frame queued before the call,
    // or the recording has ended.
    void Drain();
    // Pictures left out because the writer could not keep up, since
    // construction.
    uint64_t LeftOutPictures() const;

protected:
    explicit QueuedRecorder(const RecorderOptions& options);
    // The writer of the recording that starts, made by Start on its caller's
    // thread and then used by the writer thread alone.
    virtual std::unique_ptr<FrameWriter> NewWriter() = 0;

private:
    uint32_t WriterMain(FrameWriter* writer);
    // One batch; false when the writer failed.
    bool WriteBatch(FrameWriter* writer, bool* stopping);
    // Until there is something to write, or a stop.
    void AwaitWork();
    void EndAfterFailure();
    void TellLeftOut(uint64_t left_out);

    const RecorderOptions options_;
    std::mutex control_lock_;  // Start and Stop
    mutable std::mutex queue_lock_;
    std::condition_variable work_;      // frames, a new name or a stop for the writer
    std::condition_variable progress_;  // room in the queue, a batch written
    // Under queue_lock_:
    bool stopped_ = true;
    bool named_ = false;  // the writer has begun the current file name
    std::u16string file_name_;
    RecordQueue queue_;
    uint64_t queued_ = 0;   // frames queued since construction
    uint64_t written_ = 0;  // of which the writer has written

    // Set by Start, then the writer thread's:
    std::unique_ptr<FrameWriter> writer_;
    uint64_t left_out_at_start_ = 0;
    bool told_ = false;  // the pictures left out were said in this recording
    platform::Thread thread_;
};

}  // namespace record
