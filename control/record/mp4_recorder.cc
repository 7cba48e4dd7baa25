/*
 * Fills in what QueuedRecorder needs to record MP4: the options of its queue and thread, and
 * writers that start from the media information given last.
 */
#include "control/record/mp4_recorder.h"

namespace {

record::RecorderOptions Mp4Options(record::Overflow overflow, size_t max_queued_bytes) {
    record::RecorderOptions options;
    options.thread_name = "Mp4Writer";
    options.overflow = overflow;
    options.max_queued_bytes = max_queued_bytes;
    return options;
}

}  // namespace

CMp4Recorder::CMp4Recorder(record::Overflow overflow, size_t max_queued_bytes)
    : QueuedRecorder(Mp4Options(overflow, max_queued_bytes)) {}

void CMp4Recorder::SetMediaInfo(int width, int height, int /*frame_rate*/, const uint8_t* sps,
                                size_t sps_length, const uint8_t* pps, size_t pps_length) {
    std::lock_guard<std::mutex> guard(info_lock_);
    info_.width = width;
    info_.height = height;
    // A null pointer gives an empty range, so the length beside it is ignored and the set becomes
    // empty.
    info_.sps.assign(sps, sps ? sps + sps_length : sps);
    info_.pps.assign(pps, pps ? pps + pps_length : pps);
}

std::unique_ptr<record::FrameWriter> CMp4Recorder::NewWriter() {
    // Mp4Writer copies the information in its constructor, so the lock need not outlast this call.
    std::lock_guard<std::mutex> guard(info_lock_);
    return std::make_unique<record::Mp4Writer>(info_);
}
