#include "control/record/record_queue.h"

namespace record {

void RecordQueue::Push(const DeviceFrameHeader& header, const uint8_t* payload, uint32_t length) {
    if (payload == nullptr) {
        length = 0;
    }
    while (!frames_.empty() && (frames_.size() >= max_frames_ || bytes_ + length > max_bytes_)) {
        DropOldest();
    }
    frames_.push_back({header, std::vector<uint8_t>(payload, payload + length)});
    bytes_ += length;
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
}

void RecordQueue::DropOldest() {
    bytes_ -= frames_.front().payload.size();
    frames_.pop_front();
    ++dropped_;
}

}  // namespace record
