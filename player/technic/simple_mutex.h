// A bare recursive lock without an "exists" marker, for the lock around HEVC
// decoder creation. Owner-only release; hand-over when the owner thread ends.
//
// Any thread may lock and unlock; close belongs to the owner of the object.
#pragma once

#include <atomic>
#include <memory>

namespace platform {
class Mutex;
}

class SimpleMutex {
public:
    SimpleMutex();
    ~SimpleMutex();
    SimpleMutex(const SimpleMutex&) = delete;
    SimpleMutex& operator=(const SimpleMutex&) = delete;

    // 0 once held, -1 when the lock is closed or was never created.
    int lock();
    // 1 when released, 0 when the caller did not hold it or it is closed.
    int unlock();
    // Releases one hold of the caller (harmless when it holds none), then
    // closes: 1, or 0 when already closed. The lock's memory stays until
    // destruction so that a late user is refused instead of crashing.
    int close();

private:
    std::unique_ptr<platform::Mutex> handle_;
    std::atomic<bool> open_{false};
};
