// A pool of idle objects: appended at the back, taken from the front, at
// most a maximum kept (a negative maximum keeps all). The pool deletes what
// it holds when it owns its objects.
//
// Thread-safe once initialised: Get, Put and Clear serialise on its lock.
#pragma once

#include <deque>

#include "util/vlock.h"
#include "util/vresult.h"

namespace VELDRA {

template <class T>
class CVPool {
public:
    CVPool() = default;
    virtual ~CVPool() { Clear(); }
    CVPool(const CVPool&) = delete;
    CVPool& operator=(const CVPool&) = delete;

    // Whether Clear deletes the idle objects.
    enum class Ownership { kBorrowed, kOwned };

    // Creates the lock and makes the pool usable.
    int Init(Ownership ownership, int max_idle) {
        if (initialised_) {
            return V_OK;
        }
        int code = lock_.Init(CVLock::kCriticalSection);
        if (code != V_OK) {
            return code;
        }
        owns_objects_ = ownership == Ownership::kOwned;
        max_idle_ = max_idle;
        initialised_ = true;
        return V_OK;
    }
    bool IsInit() const { return initialised_; }

    // Null before initialisation or when empty.
    T* Get() {
        if (!initialised_) {
            return nullptr;
        }
        CVAutoLock hold(&lock_);
        if (idle_.empty()) {
            return nullptr;
        }
        T* object = idle_.front();
        idle_.pop_front();
        return object;
    }

    // Keeps the object, or deletes it when the pool is full.
    int Put(T* object) {
        if (!initialised_) {
            return V_ERR_POOL_NOT_INIT;
        }
        if (!object) {
            return V_ERR_NULL;
        }
        CVAutoLock hold(&lock_);
        if (max_idle_ < 0 || static_cast<int>(idle_.size()) < max_idle_) {
            idle_.push_back(object);
        } else {
            delete object;
        }
        return V_OK;
    }

    virtual void Clear() {
        CVAutoLock hold(&lock_);
        if (owns_objects_) {
            for (T* object : idle_) {
                delete object;
            }
        }
        idle_.clear();
    }

    int GetCount() {
        CVAutoLock hold(&lock_);
        return static_cast<int>(idle_.size());
    }

protected:
    bool initialised_ = false;
    bool owns_objects_ = true;
    std::deque<T*> idle_;  // lock
    CVLock lock_{CVLock::kMutex, CVLock::kCreateLater};
    int max_idle_ = -1;
};

}  // namespace VELDRA
