// A worker thread that runs one pass (OnThreadLoop) again and again until a
// pass answers non-zero or a stop is requested.
//
// Stopping is cooperative: Stop sets the stop flag, wakes the pass's sleeps
// (SleepUnlessStopped) and joins the thread. A pass that is still running
// after the stop time-out is logged and waited for; it is never killed, so
// every pass must check IsStopRequested inside its loops and wait only through
// SleepUnlessStopped or waits that its owner wakes.
//
// Threading: Start and Stop may be called from any thread; calls from other
// threads are serialised. A Start while the thread runs keeps it running: a
// pass that answers non-zero at the same time makes one more pass instead of
// ending, so the start is not lost. Called from the thread's own pass, Stop only
// requests the stop (a thread cannot join itself) and Start answers 0
// without restarting. A derived class calls Stop in its own destructor, before
// the members its pass uses are destroyed; the object is never destroyed by
// its own pass.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/base/event.h"
#include "platform/base/mutex.h"
#include "platform/base/thread.h"

class CThreadEx {
public:
    static constexpr uint32_t kStopTimeoutMs = 1000;

    CThreadEx();
    virtual ~CThreadEx();
    CThreadEx(const CThreadEx&) = delete;
    CThreadEx& operator=(const CThreadEx&) = delete;

    // 0, also when the thread already runs; -1 when it cannot be created.
    int Start(void* data);
    // Requests the stop and waits for the thread; 0.
    int Stop();
    // Sets the stop flag and wakes the pass's sleeps, without waiting.
    void RequestStop();

    bool IsRunning() const;
    bool IsStopRequested() const;
    bool IsCurrentThread() const;
    // Sleeps up to ms; false, at once, when a stop is requested. For the pass.
    bool SleepUnlessStopped(uint32_t ms);

protected:
    // One pass: 0 to go on, anything else ends the thread with that code.
    virtual int OnThreadLoop(void* data);

private:
    uint32_t Run();
    void JoinHeld();
    bool StartedDuringPass() const;

    mutable platform::Mutex lock_;  // the flags and data
    platform::Mutex control_;       // Start and Stop from other threads, and thread_
    platform::Event wake_{platform::ResetPolicy::kManual, false};
    bool stop_ = false;                 // lock_
    bool running_ = false;              // lock_
    bool started_during_pass_ = false;  // lock_
    void* data_ = nullptr;              // lock_
    std::atomic<uint32_t> thread_id_{0};
    platform::Thread thread_;  // control_
};
