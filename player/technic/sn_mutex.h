// The player library's locks: SNMutexImpl (a lock with an "exists" marker, used
// bare for process-wide locks), SNMutex (the lock classes embed) and
// ScopedLock (holds an SNMutex for a block).
//
// The lock is recursive, only its owner releases it, and when the owning thread
// ends while holding it the next waiter obtains it. Any thread may lock;
// create and close belong to the owner of the object and must not race with
// users of the lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace platform {
class Mutex;
}

class SNMutexImpl {
public:
    SNMutexImpl();
    ~SNMutexImpl();
    SNMutexImpl(const SNMutexImpl&) = delete;
    SNMutexImpl& operator=(const SNMutexImpl&) = delete;

    // 0 on success, -1 when it exists already, -3 when the system refuses.
    int create();
    bool isCreated() const;
    // 0 once held; -2 when not created or closed while waiting.
    int lock();
    // 0, or -2 when not created.
    int unlock();
    // Marks the lock unusable; safe to call twice. The system lock itself
    // lives on until destruction, so a thread still waiting on it or holding
    // it never touches freed memory; a later create reuses it.
    void close();

private:
    static constexpr uint32_t kCreatedMarker = 0x55AA55AA;

    std::unique_ptr<platform::Mutex> handle_;
    std::atomic<uint32_t> marker_{0};
};

class SNMutex {
public:
    SNMutex();
    ~SNMutex();
    SNMutex(const SNMutex&) = delete;
    SNMutex& operator=(const SNMutex&) = delete;

    int create();
    // 0; throws SNRuntimeError naming the lock site when the lock does not exist.
    int lock(const char* file = __builtin_FILE(), int line = __builtin_LINE());
    // 0, or -2 when the lock does not exist.
    int unlock(const char* file = __builtin_FILE(), int line = __builtin_LINE());
    bool isValid() const;

    // For tests and teardown: the lock underneath.
    SNMutexImpl& impl() { return *impl_; }

private:
    std::unique_ptr<SNMutexImpl> impl_;
};

class ScopedLock {
public:
    // When locking throws, nothing is held and the exception propagates.
    explicit ScopedLock(SNMutex& mutex, const char* file = __builtin_FILE(),
                        int line = __builtin_LINE());
    ~ScopedLock();
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

private:
    SNMutex* mutex_;
};
