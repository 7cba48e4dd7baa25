/*
 * Wraps the platform mutex and thread and a standard condition variable in functions that return 0
 * on success.
 */
#include "player/hevc/base/h265d_threads.h"

#include "platform/base/event.h"

namespace h265d {

int32_t h265d_mutex_lock(H265D_Mutex* mutex) {
    mutex->m.Lock();
    return 0;
}

int32_t h265d_mutex_unlock(H265D_Mutex* mutex) {
    return mutex->m.Unlock() ? 0 : 1;
}

int32_t h265d_cond_wait(H265D_Cond* cond, H265D_Mutex* mutex) {
    // No predicate is passed, so a wake-up may be spurious: callers recheck their condition in a
    // loop.
    cond->cv.wait(*mutex);
    return 0;
}

int32_t h265d_cond_broadcast(H265D_Cond* cond) {
    cond->cv.notify_all();
    return 0;
}

int32_t h265d_thread_create(H265D_Thread* thread, const char* name, H265D_ThreadFn start,
                            void* arg) {
    thread->pfStart = start;
    thread->pArg = arg;
    // Captures only the pointer, so *thread must stay in place until the new thread ends.
    auto body = [thread]() { return static_cast<uint32_t>(thread->pfStart(thread->pArg)); };
    return thread->thread.Start(body, name, platform::StartMode::kRunning) ? 0 : 1;
}

int32_t h265d_thread_join(H265D_Thread* thread, int32_t* result) {
    if (!thread->thread.HasThread() || !thread->thread.Join(platform::kInfinite)) {
        return -1;
    }
    // A start result of -1 arrives as exit code 0xFFFFFFFF and is cast back.
    if (result != nullptr) {
        *result = static_cast<int32_t>(thread->thread.ExitCode());
    }
    return 0;
}

}  // namespace h265d
