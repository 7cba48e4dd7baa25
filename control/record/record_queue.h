// The frames a recording's writer has not yet written, and the bytes the
// recording holds for them: the copies queued (header and payload, oldest
// first), those the writer has taken and not yet written, and what the
// writer keeps of the frames it has written (a fragment in the making,
// packets held until the streams settle). The queue is bounded in frames,
// and all of these together in bytes: a frame that would pass a bound is
// left out, and so is every frame after it up to the next video key frame
// that fits: the recording loses whole groups of pictures (their sound with
// them), never a picture that later ones need. The pictures left out are
// counted. A frame is taken whatever its size where nothing is queued or
// taken, so that one larger than the bound still goes to the writer, alone.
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
    // Whether a frame of length payload bytes fits within the bounds now.
    bool HasRoomFor(uint32_t length) const;
    // Every queued frame, oldest first; the queue is empty afterwards, and
    // the frames count as taken until they are written.
    std::deque<RecordFrame> TakeAll();
    // The writer has written a frame it took (payload_bytes), and keeps
    // writer_bytes of the frames it has written.
    void Written(size_t payload_bytes, size_t writer_bytes);
    // Forgets the frames queued and taken.
    void Clear();

    size_t Frames() const { return frames_.size(); }
    // What the recording holds: queued, taken and the writer's.
    size_t Bytes() const { return queued_bytes_ + taken_bytes_ + writer_bytes_; }
    // Pictures left out for the bounds since construction.
    uint64_t LeftOutPictures() const { return left_out_; }

private:
    const size_t max_frames_;
    const size_t max_bytes_;
    std::deque<RecordFrame> frames_;
    size_t queued_bytes_ = 0;
    size_t taken_bytes_ = 0;
    size_t writer_bytes_ = 0;
    bool leaving_out_ = false;  // until the next video key frame
    uint64_t left_out_ = 0;
};

}  // namespace record
