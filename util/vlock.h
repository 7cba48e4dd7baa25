// Recursive locks and their scoped guard.
//
// A CVLock may be locked again by the thread that holds it; only that thread
// unlocks it. Lock and Unlock are thread-safe; Init and Destroy are not and
// belong to the owner's set-up and tear-down. A guard over an uninitialised
// lock holds nothing and the guarded code runs unguarded (CVDelay relies on it).
#pragma once

#include <memory>

#include "platform/base/mutex.h"

namespace VELDRA {

class CVLock {
public:
    // Both kinds are recursive.
    enum Kind { kMutex, kCriticalSection };
    enum Creation { kCreateNow, kCreateLater };

    explicit CVLock(Kind kind = kMutex, Creation creation = kCreateNow);
    ~CVLock();
    CVLock(const CVLock&) = delete;
    CVLock& operator=(const CVLock&) = delete;

    int Init(Kind kind = kMutex);
    void Destroy();
    int Lock();
    // Fails with V_ERR_SYSTEM when the calling thread does not hold the lock.
    int Unlock();
    bool IsInit() const { return static_cast<bool>(mutex_); }
    bool UsesCriticalSection() const { return use_critical_section_; }

private:
    std::unique_ptr<platform::Mutex> mutex_;
    bool use_critical_section_;
};

class CVAutoLock {
public:
    explicit CVAutoLock(CVLock* lock, bool lock_now = true);
    ~CVAutoLock();
    CVAutoLock(const CVAutoLock&) = delete;
    CVAutoLock& operator=(const CVAutoLock&) = delete;

    // Whether the guard now holds the lock (false for a null or uninitialised lock).
    bool Lock();
    // Whether the guard no longer holds the lock (true for a null lock).
    bool Unlock();

private:
    CVLock* lock_;
    bool locked_ = false;
};

}  // namespace VELDRA
