// The thread base class of every receive and worker thread. As the chief
// header of the library's threading it also brings the result codes, locks,
// events, the counter, the interval timer and the process functions.
//
// Threading contract: Start, Stop, RequestStop, IsRunning, IsStopRequested,
// Resume and SetPriority may be called from any thread. Stop from another
// thread returns only once the worker has truly returned from its end
// processing, or has been given up after the stop time-out. Stop on the
// worker itself requests the stop and answers V_ERR_THREAD_NOT_RUNNING at
// once. The worker may delete its own object in OnThreadEnd. No lock of the
// object is held while a hook or virtual operation runs. A subclass whose
// overrides use its own members stops the thread in its own destructor,
// because the base destructor runs after those members are gone.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/base/thread.h"
#include "util/vatomic.h"
#include "util/vdelay.h"
#include "util/vevent.h"
#include "util/vlock.h"
#include "util/vprocess.h"
#include "util/vresult.h"

namespace VELDRA {

class CVThread {
public:
    using StartHook = int (*)(void* argument);
    using LoopHook = int (*)(void* argument);
    using EndHook = void (*)(void* argument, int exit_code);

    CVThread();
    virtual ~CVThread();
    CVThread(const CVThread&) = delete;
    CVThread& operator=(const CVThread&) = delete;

    enum class StartMode { kRunning, kSuspended };

    // V_ERR_THREAD_RUNNING while running or while a previous run has not
    // fully ended; V_ERR_THREAD_CREATE when the system refuses a thread.
    // A suspended thread runs once resumed.
    int Start(void* argument = nullptr, StartMode mode = StartMode::kRunning);
    // 0 when the thread was running; V_ERR_THREAD_NOT_RUNNING otherwise. A
    // thread that does not end within the stop time-out is given up and its
    // end processing runs here with V_ERR_THREAD_TERMINATED.
    int Stop();
    void RequestStop();
    bool IsStopRequested();
    bool IsRunning();
    // Priority -1 (leave the system's) to 6 (time critical); level 1 to 99 is stored only.
    void SetPriority(int priority, int level);
    void SetStopTimeout(uint32_t ms) { stop_timeout_ = ms; }
    void SetCatchException(bool catch_all) { catch_exception_ = catch_all; }
    // Plain-function replacements of OnThreadStart, OnThreadLoop and OnThreadEnd.
    void SetHooks(StartHook start, LoopHook loop, EndHook end);
    // The previous suspend count, -1 when there is no thread.
    int Resume();
    uint32_t GetThreadId() const { return thread_id_; }
    int GetPriority() const { return priority_; }
    int GetLevel() const { return level_; }

    size_t stack_size = 0x100000;
    std::string name = "undefine";

protected:
    // The body: calls OnThreadLoop until a stop is requested or it answers non-zero.
    virtual int Run(void* argument);
    // One pass of work; non-zero ends the thread with that exit code.
    virtual int OnThreadLoop(void* argument);
    // Runs first on the new thread; non-zero skips Run and is the exit code.
    virtual int OnThreadStart(void* argument);
    // Runs last, after the running flag is cleared.
    virtual void OnThreadEnd(void* argument, int exit_code);

private:
    struct RunState;

    static uint32_t ThreadMain(CVThread* self, const std::shared_ptr<RunState>& run);
    static int ThreadProc(CVThread* self, RunState& run);
    int RunGuarded(void* argument);
    void CallEndHook(void* argument, int exit_code);
    std::shared_ptr<RunState> CurrentRun(bool* running);
    int AwaitEnd(const std::shared_ptr<RunState>& run, bool was_running);
    // Joins a worker that has returned, lets go of one that was given up.
    void ReleaseRun(const std::shared_ptr<RunState>& run);

    std::atomic<bool> catch_exception_{true};
    bool stop_requested_ = false;  // stop lock
    bool running_ = false;         // state lock
    std::atomic<uint32_t> stop_timeout_{3000};
    CVLock state_lock_{CVLock::kCriticalSection};
    CVLock stop_lock_{CVLock::kCriticalSection};
    std::atomic<int> priority_{-1};
    std::atomic<int> level_{51};
    StartHook start_hook_ = nullptr;
    LoopHook loop_hook_ = nullptr;
    EndHook end_hook_ = nullptr;
    void* argument_ = nullptr;
    std::atomic<uint32_t> thread_id_{0};
    std::shared_ptr<RunState> run_;  // state lock: the latest run
    // Guards thread_ and thread_run_; held only briefly, never while waiting
    // for the worker, and never taken by the worker.
    std::mutex handle_lock_;
    platform::Thread thread_;
    std::shared_ptr<RunState> thread_run_;
};

}  // namespace VELDRA
