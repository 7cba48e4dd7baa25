// One recording of a QueuedRecorder (queued_recorder.h): its queue of
// frames, its FrameWriter and what the two share. The recorder and the
// recording's writer thread both hold it, so that after Stop the writer can
// finish the recording alone, however long the file system takes to answer,
// while the recorder goes on with a recording of its own.
//
// Thread-safe: Input on the delivering thread, Write on the writer thread
// alone, the other operations on any thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "control/record/frame_writer.h"
#include "control/record/record_queue.h"
#include "control/record/writer_end.h"

namespace record {

class QueuedRecording {
public:
    QueuedRecording(const RecorderOptions& options, std::u16string name,
                    std::unique_ptr<FrameWriter> writer);
    QueuedRecording(const QueuedRecording&) = delete;
    QueuedRecording& operator=(const QueuedRecording&) = delete;

    // The writer thread's body: writes the frames as they are queued until
    // the recording is stopped and all of it is written, or the writer
    // fails; then closes the file, says how many pictures were left out,
    // gives the memory freed back to the system, and finishes end().
    uint32_t Write();
    // Queues a copy of the frame (length payload bytes); nothing once
    // stopped. Where it does not fit, a live recording leaves it out, a
    // download waits for room, up to kHungWriterMs (writer_end.h) while the
    // writer's file system answers it nothing: then it is left out, and so
    // are the frames that do not fit until it answers again.
    void Input(const DeviceFrameHeader& header, const uint8_t* payload, uint32_t length);
    // The writer closes its file and goes on under the new name; nothing
    // once stopped.
    void Rename(std::u16string_view name);
    // Takes no more frames: the writer writes what it has and ends.
    void Stop();
    bool IsRunning() const;
    // Until the writer has written every frame queued before the call, or the
    // recording has ended.
    void Drain();
    uint64_t LeftOutPictures() const;
    // The name the writer writes under.
    std::u16string name() const;
    const std::shared_ptr<WriterEnd>& end() const { return end_; }

private:
    // Writes until stopped or failed; the writer thread's exit code.
    uint32_t WriteAll();
    // One batch; false when the writer failed.
    bool WriteBatch(bool* stopping);
    // Until there is something to write, or a stop.
    void AwaitWork();
    // Until the frame fits, the recording stops, or the writer's file system
    // has answered it nothing for kHungWriterMs (and at once while it still
    // has not).
    void AwaitRoom(std::unique_lock<std::mutex>& guard, uint32_t length);
    void EndAfterFailure();
    void TellLeftOut();

    const RecorderOptions options_;
    const std::shared_ptr<WriterEnd> end_ = std::make_shared<WriterEnd>();
    mutable std::mutex lock_;
    std::condition_variable work_;      // frames, a new name or a stop for the writer
    std::condition_variable progress_;  // room in the queue, a batch written
    // Under lock_:
    bool stopped_ = false;
    bool named_ = false;  // the writer has begun the current file name
    std::u16string file_name_;
    RecordQueue queue_;
    uint64_t queued_ = 0;   // frames queued
    uint64_t written_ = 0;  // of which the writer has written
    // The writer's calls returned (end_->Calls()) when it was last seen hung.
    uint64_t hung_at_ = UINT64_MAX;

    // The writer thread's:
    std::unique_ptr<FrameWriter> writer_;
};

}  // namespace record
