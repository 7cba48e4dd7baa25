// Records device frames (DeviceFrameHeader and payload) into MP4 files (see
// Mp4Writer for the files) through a queue and a writer thread of its own
// (QueuedRecorder), which writes each frame as soon as it comes. A live
// recording leaves out whole groups of pictures where the disk cannot keep
// up; a download (Overflow::kWait) waits for room instead.
//
// Thread-safe: as QueuedRecorder; SetMediaInfo on any thread, taken by the
// next Start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "control/record/mp4_writer.h"
#include "control/record/queued_recorder.h"

class CMp4Recorder final : public record::QueuedRecorder {
public:
    explicit CMp4Recorder(record::Overflow overflow = record::Overflow::kLeaveOut,
                          size_t max_queued_bytes = record::RecordQueue::kMaxBytes);

    // Picture size and parameter sets known before the stream (from the
    // device's media information). The key frame that opens a file gives the
    // size and the rate, and its own parameter sets replace these.
    void SetMediaInfo(int width, int height, int frame_rate, const uint8_t* sps, size_t sps_length,
                      const uint8_t* pps, size_t pps_length);

private:
    std::unique_ptr<record::FrameWriter> NewWriter() override;

    std::mutex info_lock_;
    record::Mp4MediaInfo info_;
};
