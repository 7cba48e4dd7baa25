/*
 * Puts an open flag in front of a platform mutex: lock and unlock refuse once close has cleared
 * it, or if the mutex could not be allocated.
 */
#include "player/technic/simple_mutex.h"

#include <new>

#include "platform/base/mutex.h"

SimpleMutex::SimpleMutex() : handle_(new (std::nothrow) platform::Mutex()) {
    open_ = static_cast<bool>(handle_);
}

SimpleMutex::~SimpleMutex() = default;

int SimpleMutex::lock() {
    if (!open_) {
        return -1;
    }
    handle_->Lock();
    return 0;
}

int SimpleMutex::unlock() {
    return open_ && handle_->Unlock() ? 1 : 0;
}

int SimpleMutex::close() {
    if (!open_) {
        return 0;
    }
    handle_->Unlock();
    open_ = false;
    return 1;
}
