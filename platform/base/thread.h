// An operating-system thread that may be created suspended, resumed, joined
// with a time-out and named. A thread is never killed: one that does not end
// can only be abandoned (detached).
//
// A Thread object is used by the thread that owns it; the body runs on the new
// thread. The destructor joins a thread that has ended, discards a suspended
// one without running its body, and abandons one that is still running.
#pragma once

#include "platform/base/export.h"

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform {

enum class StartMode { kRunning, kSuspended };

// The system's seven thread priorities, lowest first.
enum class ThreadPriority {
    kIdle,
    kLowest,
    kBelowNormal,
    kNormal,
    kAboveNormal,
    kHighest,
    kTimeCritical
};

// Id of the calling thread (the kernel's thread id).
PLATFORM_EXPORT uint32_t CurrentThreadId();

class PLATFORM_EXPORT Thread {
public:
    using Body = std::function<uint32_t()>;  // answers the exit code

    Thread();
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // False when a thread is already held or the system refuses to create one.
    // stack_size 0 takes the system default.
    bool Start(Body body, const std::string& name, StartMode mode, size_t stack_size = 0);
    // Previous suspend count: 1 when it was suspended, 0 when already running,
    // -1 when no thread is held.
    int Resume();
    // Waits up to timeout_ms (kInfinite from event.h waits without limit) for
    // the body to return; true when it has, and the thread is then released.
    // Never call it from the thread itself.
    bool Join(uint32_t timeout_ms);
    // Lets a thread that would not end go on alone; the object is free again.
    void Abandon();

    bool HasThread() const { return static_cast<bool>(control_); }
    bool IsCurrent() const;
    bool HasEnded() const;
    uint32_t Id() const;
    // The body's answer once it has returned (kept after Join released it).
    uint32_t ExitCode() const;
    // Best effort: raising a priority needs privileges this process may lack.
    bool SetPriority(ThreadPriority priority);

private:
    struct Control;
    static void* Main(void* arg);

    std::shared_ptr<Control> control_;
    pthread_t handle_{};
    uint32_t last_exit_code_ = 0;
};

}  // namespace platform
