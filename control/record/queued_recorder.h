// What the recorders share: the delivering thread only copies each frame
// into a queue bounded in frames and bytes (RecordQueue); a writer thread of
// the recording's own takes the queued frames and writes them through a
// FrameWriter of the file's format, so that a thread that delivers a
// device's frames never waits on a disk or a network share.
//
// Where the writer cannot keep up, a live recording leaves out whole groups
// of pictures up to the next key frame, counts them and says how many once,
// when the recording ends; a download, which has no pace of its own, waits
// for room instead, unless no call of the writer has returned for a while
// (the file system does not answer: kHungWriterMs, writer_end.h).
//
// Stop ends the recording without losing what is queued: it hands the rest
// of the recording (the queued frames, the file's end, its index and its
// move) to the recording's writer, and returns once the writer has finished,
// or after kStopWaitMs where the file system does not answer in time; the
// writer then finishes alone when it answers, and reports as it would have
// (writer_end.h). Each Start begins a recording of its own (queue, writer
// and thread), which shares nothing with a writer still finishing an earlier
// one. So that restarts while the file system does not answer cannot grow
// the process without bound, a recorder leaves at most kMaxWritersLeft
// writers to finish alone: while that many have not finished, Start begins
// no recording and says why. A writer that fails ends the recording by
// itself: the recorder turns stopped, its queue is emptied and later frames
// are refused, and IsRunning answers false.
//
// Thread-safe: InputFrame on the delivering thread, the other operations on
// any thread (Start and Stop serialised by their own lock). Start, Stop and
// the destructor wait for a writer at most kStopWaitMs, a download's
// InputFrame for room while the writer writes; Drain waits without a bound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "control/record/frame_writer.h"
#include "control/record/local_recorder.h"
#include "control/record/writer_end.h"
#include "platform/base/thread.h"

namespace record {

class QueuedRecording;

class QueuedRecorder : public ILocalRecorder {
public:
    // The longest Stop waits for the writer to finish.
    static constexpr uint32_t kStopWaitMs = 1000;
    // The most writers of stopped recordings a recorder leaves to finish
    // alone: with the recording running, it holds at most one more queue
    // and thread than that.
    static constexpr size_t kMaxWritersLeft = 2;

    ~QueuedRecorder() override;
    QueuedRecorder(const QueuedRecorder&) = delete;
    QueuedRecorder& operator=(const QueuedRecorder&) = delete;

    // The name of the recording's files. While recording, the writer closes
    // its file and goes on under the new name.
    void SetFileName(std::u16string_view name) override;
    // When stopped: starts a new recording, its writer thread on an empty
    // queue. False when kMaxWritersLeft writers of earlier recordings have
    // not finished (said on standard output) or the thread cannot be
    // created; true otherwise (also when running).
    bool Start() override;
    // Hands the rest of the recording to its writer and waits for it up to
    // kStopWaitMs. True.
    bool Stop() override;
    bool IsRunning() const override;
    // Queues a copy of the frame (length payload bytes); ignored while
    // stopped and for metadata frames. 0.
    int InputFrame(const DeviceFrameHeader& header, const uint8_t* payload,
                   uint32_t length) override;

    // Waits until the writer has written every frame queued before the call,
    // or the recording has ended; without a bound of its own.
    void Drain();
    // Pictures left out because the writer could not keep up, since
    // construction.
    uint64_t LeftOutPictures() const;
    // Where the writer of the recording started last stands, for those that
    // wait for its files; null before the first Start.
    std::shared_ptr<const WriterEnd> LastWriter() const;

protected:
    explicit QueuedRecorder(const RecorderOptions& options);
    // The writer of the recording that starts, made by Start on its caller's
    // thread and then used by the writer thread alone.
    virtual std::unique_ptr<FrameWriter> NewWriter() = 0;

private:
    std::shared_ptr<QueuedRecording> Current() const;
    // Waits for the last recording's writer thread up to kStopWaitMs; one
    // that has not ended by then finishes alone.
    void LetWriterGo();
    // Whether fewer than kMaxWritersLeft writers left to finish alone have
    // not finished; else says that the recording cannot begin.
    bool MayStart();

    const RecorderOptions options_;
    std::mutex control_lock_;  // Start and Stop
    mutable std::mutex lock_;
    // Under lock_:
    std::u16string file_name_;
    std::shared_ptr<QueuedRecording> recording_;  // the one started last
    uint64_t left_out_before_ = 0;                // by the recordings before it
    platform::Thread thread_;                     // control_lock_: recording_'s writer
    // control_lock_: the writers left to finish alone, those that may not have.
    std::vector<std::shared_ptr<const WriterEnd>> left_;
};

}  // namespace record
