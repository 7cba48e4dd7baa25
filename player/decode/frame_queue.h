// FrameQueue: the first-in first-out list of a video player's owned frame
// copies, with a capacity that decides when it counts as full.
//
// Thread-safe: the feeding thread pushes while the decoder thread pops;
// every operation holds the queue's own lock.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

class MediaFrame;

class FrameQueue {
public:
    static constexpr unsigned kMaxCapacity = 300000;

    FrameQueue();
    ~FrameQueue();
    FrameQueue(const FrameQueue&) = delete;
    FrameQueue& operator=(const FrameQueue&) = delete;

    // Appends a frame (null is ignored); no limit check.
    void push(std::unique_ptr<MediaFrame> frame);
    // The head, or null when empty.
    std::unique_ptr<MediaFrame> pop();
    // The head's time stamp; false when empty.
    bool headTimestamp(int64_t* stamp) const;
    void clear();
    size_t count() const;
    bool isEmpty() const;
    // At least `capacity` frames queued.
    bool isFull() const;
    // At most kMaxCapacity.
    void setCapacity(unsigned capacity);
    unsigned capacity() const;

private:
    mutable std::mutex lock_;
    std::deque<std::unique_ptr<MediaFrame>> frames_;
    unsigned capacity_ = kMaxCapacity;
};
