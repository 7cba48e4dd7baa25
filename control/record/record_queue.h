// The frames an AVI recording has taken and its writer has not yet: copies
// of header and payload, oldest first, bounded in frames and bytes. When a
// new frame would pass a bound, the oldest frames are dropped and counted;
// the writer then waits for the next key frame.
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
    static constexpr size_t kMaxBytes = 64 << 20;

    explicit RecordQueue(size_t max_frames = kMaxFrames, size_t max_bytes = kMaxBytes)
        : max_frames_(max_frames), max_bytes_(max_bytes) {}

    // Copies the frame (length payload bytes) in, dropping the oldest frames
    // as the bounds require.
    void Push(const DeviceFrameHeader& header, const uint8_t* payload, uint32_t length);
    // Every queued frame, oldest first; the queue is empty afterwards.
    std::deque<RecordFrame> TakeAll();
    void Clear();

    size_t Frames() const { return frames_.size(); }
    size_t Bytes() const { return bytes_; }
    // Frames dropped for the bounds since construction.
    uint64_t Dropped() const { return dropped_; }

private:
    void DropOldest();

    const size_t max_frames_;
    const size_t max_bytes_;
    std::deque<RecordFrame> frames_;
    size_t bytes_ = 0;
    uint64_t dropped_ = 0;
};

}  // namespace record
