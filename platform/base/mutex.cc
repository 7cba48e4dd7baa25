/*
 * Wraps a recursive, robust pthread mutex. Each way of locking passes its result through Acquired,
 * which counts taking over from an ended owner as success.
 */
#include "platform/base/mutex.h"

#include <cerrno>
#include <ctime>

namespace platform {

Mutex::Mutex() {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    // Makes a lock report EOWNERDEAD after its owner ended, where a plain mutex could block for
    // good.
    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    pthread_mutex_init(&mutex_, &attr);
    pthread_mutexattr_destroy(&attr);
}

Mutex::~Mutex() {
    pthread_mutex_destroy(&mutex_);
}

// Without the consistent call, the next full unlock would make the mutex permanently unusable.
bool Mutex::Acquired(int rc) {
    if (rc == EOWNERDEAD) {
        // The owner ended while holding it: the hand-over makes us the owner.
        pthread_mutex_consistent(&mutex_);
        return true;
    }
    return rc == 0;
}

void Mutex::Lock() {
    while (!Acquired(pthread_mutex_lock(&mutex_))) {
    }
}

bool Mutex::LockFor(uint32_t timeout_ms) {
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += timeout_ms / 1000;
    deadline.tv_nsec += static_cast<long>(timeout_ms % 1000) * 1000000L;
    // Carries into the seconds, as tv_nsec must stay below one second: 1500 ms added to 700000000
    // ns gives 1200000000, so 2 s more and 200000000 ns.
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    // The deadline is absolute, so another round does not extend the wait.
    for (;;) {
        int rc = pthread_mutex_clocklock(&mutex_, CLOCK_MONOTONIC, &deadline);
        if (Acquired(rc)) {
            return true;
        }
        if (rc == ETIMEDOUT) {
            return false;
        }
    }
}

bool Mutex::TryLock() {
    return Acquired(pthread_mutex_trylock(&mutex_));
}

bool Mutex::Unlock() {
    return pthread_mutex_unlock(&mutex_) == 0;
}

}  // namespace platform
