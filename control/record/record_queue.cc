#include "control/record/record_queue.h"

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
    leaving_out_ = !HasRoomFor(length);
    if (leaving_out_) {
        left_out_ += video;
        return false;
    }
    frames_.push_back({header, std::vector<uint8_t>(payload, payload + length)});
    bytes_ += length;
    return true;
}

bool RecordQueue::HasRoomFor(uint32_t length) const {
    return frames_.empty() || (frames_.size() < max_frames_ && bytes_ + length <= max_bytes_);
}

std::deque<RecordFrame> RecordQueue::TakeAll() {
    std::deque<RecordFrame> taken;
    taken.swap(frames_);
    bytes_ = 0;
    return taken;
}

void RecordQueue::Clear() {
    frames_.clear();
    bytes_ = 0;
    leaving_out_ = false;
}

}  // namespace record
