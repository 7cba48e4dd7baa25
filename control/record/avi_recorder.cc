/*
 * Adapts the queued recorder to AVI by supplying its settings, through the constructor, and its
 * writer, through NewWriter.
 */
#include "control/record/avi_recorder.h"

#include "control/record/avi_writer.h"

namespace {

record::RecorderOptions AviOptions(size_t max_queued_frames, size_t max_queued_bytes) {
    record::RecorderOptions options;
    options.thread_name = "AviWriter";
    options.batch_interval_ms = 200;
    // Both limits go through unchanged from the constructor's caller.
    options.max_queued_frames = max_queued_frames;
    options.max_queued_bytes = max_queued_bytes;
    options.ended_text = "AVIFile: recording ended\n";
    options.close_failed_text = "AVIFile: write failed\n";
    return options;
}

}  // namespace

CAviRecorder::CAviRecorder(size_t max_queued_frames, size_t max_queued_bytes)
    : QueuedRecorder(AviOptions(max_queued_frames, max_queued_bytes)) {}

// Each call makes a fresh AviWriter and hands over its ownership, so no file state is kept in this
// class.
std::unique_ptr<record::FrameWriter> CAviRecorder::NewWriter() {
    return std::make_unique<record::AviWriter>();
}
