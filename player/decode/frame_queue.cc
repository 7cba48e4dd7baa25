/*
 * Passes owned frames between threads through a deque guarded by one mutex. The capacity is only a
 * mark that isFull compares against: push goes beyond it, and lowering it removes no frames. What
 * count, isEmpty and isFull return may be outdated at once, as the lock is released by then.
 */
#include "player/decode/frame_queue.h"

#include <algorithm>

#include "player/engine/media_frame.h"

FrameQueue::FrameQueue() = default;

FrameQueue::~FrameQueue() = default;

void FrameQueue::push(std::unique_ptr<MediaFrame> frame) {
    if (!frame) {
        return;
    }
    std::lock_guard<std::mutex> hold(lock_);
    frames_.push_back(std::move(frame));
}

std::unique_ptr<MediaFrame> FrameQueue::pop() {
    std::lock_guard<std::mutex> hold(lock_);
    if (frames_.empty()) {
        return nullptr;
    }
    std::unique_ptr<MediaFrame> head = std::move(frames_.front());
    frames_.pop_front();
    return head;
}

bool FrameQueue::headTimestamp(int64_t* stamp) const {
    std::lock_guard<std::mutex> hold(lock_);
    if (frames_.empty()) {
        return false;
    }
    *stamp = frames_.front()->getTimestamp();
    return true;
}

void FrameQueue::clear() {
    // Declared outside the locked block, so the frames are destroyed after the unlock and freeing
    // many does not hold up other threads.
    std::deque<std::unique_ptr<MediaFrame>> dropped;
    {
        std::lock_guard<std::mutex> hold(lock_);
        dropped.swap(frames_);
    }
}

size_t FrameQueue::count() const {
    std::lock_guard<std::mutex> hold(lock_);
    return frames_.size();
}

bool FrameQueue::isEmpty() const {
    return count() == 0;
}

bool FrameQueue::isFull() const {
    std::lock_guard<std::mutex> hold(lock_);
    // With capacity 0 even an empty queue counts as full.
    return frames_.size() >= capacity_;
}

void FrameQueue::setCapacity(unsigned capacity) {
    std::lock_guard<std::mutex> hold(lock_);
    capacity_ = std::min(capacity, kMaxCapacity);
}

unsigned FrameQueue::capacity() const {
    std::lock_guard<std::mutex> hold(lock_);
    return capacity_;
}
