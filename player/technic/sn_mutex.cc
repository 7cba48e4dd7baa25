/*
 * Puts a marker in front of the platform mutex that says whether the lock may be used.
 * Construction creates the lock, close() only clears the marker, and lock and unlock test the
 * marker before they touch the handle. SNMutex answers a missing lock with an exception from
 * lock() but a code from unlock(), so ScopedLock's destructor can release without that exception.
 */
#include "player/technic/sn_mutex.h"

#include <cinttypes>
#include <cstdio>
#include <new>

#include "platform/base/mutex.h"
#include "player/technic/sn_runtime_error.h"

SNMutexImpl::SNMutexImpl() {
    create();
}

SNMutexImpl::~SNMutexImpl() = default;

// The constructor has already called this, so it answers -1 until close() clears the marker,
// unless the allocation failed there. After a close it finds the old handle and only sets the
// marker again.
int SNMutexImpl::create() {
    if (isCreated()) {
        return -1;
    }
    if (!handle_) {
        handle_.reset(new (std::nothrow) platform::Mutex());
        if (!handle_) {
            return -3;
        }
    }
    marker_ = kCreatedMarker;
    return 0;
}

bool SNMutexImpl::isCreated() const {
    return marker_ == kCreatedMarker;
}

int SNMutexImpl::lock() {
    if (!isCreated()) {
        return -2;
    }
    handle_->Lock();
    if (!isCreated()) {
        // Closed while we waited: hand the lock back rather than keep it.
        handle_->Unlock();
        return -2;
    }
    return 0;
}

int SNMutexImpl::unlock() {
    if (!isCreated()) {
        return -2;
    }
    handle_->Unlock();
    return 0;
}

void SNMutexImpl::close() {
    marker_ = 0;
}

SNMutex::SNMutex() : impl_(new SNMutexImpl()) {}

SNMutex::~SNMutex() {
    impl_->close();
}

int SNMutex::create() {
    return impl_->create();
}

int SNMutex::lock(const char* file, int line) {
    if (!impl_->isCreated()) {
        char text[512];
        // A very long file name is cut to fit; the text is terminated either way.
        std::snprintf(text, sizeof(text),
                      "Mutex(0x%" PRIxPTR ") not initialized,lock at line %d of %s ",
                      reinterpret_cast<uintptr_t>(this), line, file ? file : "");
        throw SNRuntimeError(std::string(text));
    }
    impl_->lock();
    return 0;
}

int SNMutex::unlock(const char*, int) {
    if (!impl_->isCreated()) {
        return -2;
    }
    impl_->unlock();
    return 0;
}

bool SNMutex::isValid() const {
    return impl_->isCreated();
}

ScopedLock::ScopedLock(SNMutex& mutex, const char* file, int line) : mutex_(&mutex) {
    // Passes on the site of the guarded block; the defaults of lock() would name this line
    // instead.
    mutex_->lock(file, line);
}

ScopedLock::~ScopedLock() {
    mutex_->unlock();
}
