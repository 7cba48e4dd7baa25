/*
 * Admits frames against a shared byte budget and moves their bytes from queued to taken to
 * written. Each TakeAll should be followed by Written for its frames, or their bytes keep using up
 * the budget.
 */
#include "control/record/record_queue.h"

#include <algorithm>

#include "netsdk/wire/frame_header.h"

namespace record {

bool RecordQueue::Push(const DeviceFrameHeader& header, const uint8_t* payload, uint32_t length) {
    if (payload == nullptr) {
        length = 0;
    }
    const bool video = !device_frame::IsAudio(header);
    if (leaving_out_ && !(video && device_frame::IsKeyFrame(header))) {
        left_out_ += video;
        return false;
    }
    // A key frame that does not fit keeps the gap open, so the frames depending on it stay out
    // too.
    leaving_out_ = !HasRoomFor(length);
    if (leaving_out_) {
        left_out_ += video;
        return false;
    }
    frames_.push_back({header, std::vector<uint8_t>(payload, payload + length)});
    queued_bytes_ += length;
    return true;
}

bool RecordQueue::HasRoomFor(uint32_t length) const {
    const bool alone = frames_.empty() && taken_bytes_ == 0;
    return alone || (frames_.size() < max_frames_ && Bytes() + length <= max_bytes_);
}

std::deque<RecordFrame> RecordQueue::TakeAll() {
    std::deque<RecordFrame> taken;
    taken.swap(frames_);
    taken_bytes_ += queued_bytes_;
    queued_bytes_ = 0;
    return taken;
}

void RecordQueue::Written(size_t payload_bytes, size_t writer_bytes) {
    // Clamped because Clear may have zeroed the count while the writer still held frames; the
    // unsigned subtraction would wrap.
    taken_bytes_ -= std::min(taken_bytes_, payload_bytes);
    writer_bytes_ = writer_bytes;
}

void RecordQueue::Clear() {
    frames_.clear();
    queued_bytes_ = 0;
    taken_bytes_ = 0;
    leaving_out_ = false;
}

}  // namespace record
