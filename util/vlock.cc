/*
 * Wraps a platform mutex that may be absent, reporting that through result codes, and adds a guard
 * whose flag records whether it has a lock to release.
 */
#include "util/vlock.h"

#include <new>

#include "util/vresult.h"

namespace VELDRA {

CVLock::CVLock(Kind kind, Creation creation) : use_critical_section_(kind == kCriticalSection) {
    if (creation == kCreateNow) {
        Init(kind);
    }
}

CVLock::~CVLock() {
    Destroy();
}

int CVLock::Init(Kind kind) {
    if (mutex_) {
        return V_ERR_ALREADY_INIT;
    }
    // The kind is only recorded; the same platform::Mutex is created for both.
    use_critical_section_ = kind == kCriticalSection;
    mutex_.reset(new (std::nothrow) platform::Mutex());
    return mutex_ ? V_OK : V_ERR_SYSTEM;
}

void CVLock::Destroy() {
    mutex_.reset();
}

int CVLock::Lock() {
    if (!mutex_) {
        return V_ERR_NOT_INIT;
    }
    mutex_->Lock();
    return V_OK;
}

int CVLock::Unlock() {
    if (!mutex_) {
        return V_ERR_NOT_INIT;
    }
    return mutex_->Unlock() ? V_OK : V_ERR_SYSTEM;
}

CVAutoLock::CVAutoLock(CVLock* lock, bool lock_now) : lock_(lock) {
    if (lock_now) {
        Lock();
    }
}

CVAutoLock::~CVAutoLock() {
    Unlock();
}

bool CVAutoLock::Lock() {
    if (!lock_) {
        return false;
    }
    // Repeated calls on one guard do not nest, so a single Unlock releases what it took.
    if (!locked_) {
        locked_ = lock_->Lock() == V_OK;
    }
    return locked_;
}

bool CVAutoLock::Unlock() {
    if (!lock_) {
        return true;
    }
    if (locked_) {
        // A failed unlock leaves the flag set, so the destructor tries once more.
        locked_ = lock_->Unlock() != V_OK;
    }
    return !locked_;
}

}  // namespace VELDRA
