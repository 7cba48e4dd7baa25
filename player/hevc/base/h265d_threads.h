// The threading layer of the multithreaded decoder: mutexes, condition variables, and
// threads that start at once and are joined, over platform/base. Waking always wakes every
// waiter. A thread is never killed; whoever waits on a condition checks a stop flag too.
// Every operation may be called from any thread.
#pragma once

#include <condition_variable>
#include <cstdint>

#include "platform/base/mutex.h"
#include "platform/base/thread.h"

namespace h265d {

struct H265D_Mutex {
    platform::Mutex m;
    // BasicLockable, for the condition variable.
    void lock() { m.Lock(); }
    void unlock() { m.Unlock(); }
};

struct H265D_Cond {
    std::condition_variable_any cv;
};

using H265D_ThreadFn = int32_t (*)(void* arg);

struct H265D_Thread {
    platform::Thread thread;
    H265D_ThreadFn pfStart = nullptr;
    void* pArg = nullptr;
};

int32_t h265d_mutex_lock(H265D_Mutex* mutex);
int32_t h265d_mutex_unlock(H265D_Mutex* mutex);
// The caller holds `mutex`; it is released while waiting and held again on return.
int32_t h265d_cond_wait(H265D_Cond* cond, H265D_Mutex* mutex);
int32_t h265d_cond_broadcast(H265D_Cond* cond);
// Starts `start(arg)` on a new thread named `name`: 0, or 1 when no thread could be started.
int32_t h265d_thread_create(H265D_Thread* thread, const char* name, H265D_ThreadFn start,
                            void* arg);
// Waits for the thread to end and writes its start function's result to *result (when not
// null): 0, or -1 when there is no thread to join.
int32_t h265d_thread_join(H265D_Thread* thread, int32_t* result);

// Holds a mutex for a scope.
class H265D_Lock {
public:
    explicit H265D_Lock(H265D_Mutex* mutex) : mutex_(mutex) { h265d_mutex_lock(mutex_); }
    ~H265D_Lock() { h265d_mutex_unlock(mutex_); }
    H265D_Lock(const H265D_Lock&) = delete;
    H265D_Lock& operator=(const H265D_Lock&) = delete;

private:
    H265D_Mutex* mutex_;
};

}  // namespace h265d
