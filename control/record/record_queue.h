// The frames a recording has taken and its writer has not yet: copies of
// header and payload, oldest first, bounded in frames and bytes. A frame that
// would pass a bound is left out, and so is every frame after it up to the
// next video key frame that fits: the recording loses whole groups of
// pictures (their sound with them), never a picture that later ones need.
// The pictures left out are counted.
//
// Not thread-safe: the recorder guards it with its queue lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "netsdk/olvnetsdk.h"

namespace record {

struct RecordFrame {
    DeviceFrameHeader header{};
    std::vector<uint8_t> payload;
};

class RecordQueue {
public:
    static constexpr size_t kMaxFrames = 4096;
    static constexpr size_t kMaxBytes = 32 << 20;

    explicit RecordQueue(size_t max_frames = kMaxFrames, size_t max_bytes = kMaxBytes)
        : max_frames_(max_frames), max_bytes_(max_bytes) {}

    // Copies the frame (length payload bytes) in; false when it is left out.
    bool Push(const DeviceFrameHeader& header, const uint8_t* payload, uint32_t length);
    // Whether a frame of length payload bytes fits within the bounds now (an
    // empty queue takes any frame).
    bool HasRoomFor(uint32_t length) const;
    // Every queued frame, oldest first; the queue is empty afterwards.
    std::deque<RecordFrame> TakeAll();
    void Clear();

    size_t Frames() const { return frames_.size(); }
    size_t Bytes() const { return bytes_; }
    // Pictures left out for the bounds since construction.
    uint64_t LeftOutPictures() const { return left_out_; }

private:
    const size_t max_frames_;
    const size_t max_bytes_;
    std::deque<RecordFrame> frames_;
    size_t bytes_ = 0;
    bool leaving_out_ = false;  // until the next video key frame
    uint64_t left_out_ = 0;
};

}  // namespace record
