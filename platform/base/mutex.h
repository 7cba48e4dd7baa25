// A recursive mutex with the ownership rules the system's code relies on:
// only the owner releases it, each lock needs its own unlock, and when the
// owning thread ends while holding it the next waiter obtains it.
//
// Thread-safe; any thread may lock. Unlock by a thread that does not own the
// mutex fails and changes nothing.
#pragma once

#include "platform/base/export.h"

#include <pthread.h>

#include <cstdint>

namespace platform {

class PLATFORM_EXPORT Mutex {
public:
    Mutex();
    ~Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    // Waits without limit. A mutex abandoned by an ended owner is taken over.
    void Lock();
    // Waits at most timeout_ms; false on time-out.
    bool LockFor(uint32_t timeout_ms);
    bool TryLock();
    // False when the calling thread does not own the mutex.
    bool Unlock();

private:
    bool Acquired(int rc);

    pthread_mutex_t mutex_;
};

// Scoped holder of a Mutex.
class MutexLock {
public:
    explicit MutexLock(Mutex& mutex) : mutex_(mutex) { mutex_.Lock(); }
    ~MutexLock() { mutex_.Unlock(); }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

private:
    Mutex& mutex_;
};

}  // namespace platform
