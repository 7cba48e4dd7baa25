// What a QueuedRecorder (queued_recorder.h) asks of the writer of a file
// format, and the options it runs a recording's queue and writer by.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "control/record/record_queue.h"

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
    // The bytes of frames it keeps after writing them (a fragment in the
    // making, packets held until the streams settle).
    virtual size_t HeldBytes() const = 0;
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

}  // namespace record
