// Records the control's live frames into AVI files (see AviWriter for the
// files) through a queue and a writer thread of its own (QueuedRecorder),
// which takes the queued frames every 200 ms. The first file carries the
// given name.
//
// A writer that fails (a file that cannot be created or written, a video
// codec AVI cannot carry) ends the recording by itself, saying "AVIFile:
// recording ended".
//
// Thread-safe: as QueuedRecorder.
#pragma once

#include <cstddef>
#include <memory>

#include "control/record/queued_recorder.h"

class CAviRecorder final : public record::QueuedRecorder {
public:
    explicit CAviRecorder(size_t max_queued_frames = record::RecordQueue::kMaxFrames,
                          size_t max_queued_bytes = record::RecordQueue::kMaxBytes);

private:
    std::unique_ptr<record::FrameWriter> NewWriter() override;
};
