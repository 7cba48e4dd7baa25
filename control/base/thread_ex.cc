/*
 * Runs a derived class's pass on a worker thread until the pass answers non-zero or a stop is
 * requested. Start and Stop take control_ first, which serialises them, and lock_ only briefly for
 * the flags that Run also reads. The stop flag and the manual-reset event stay set until the next
 * Start clears them.
 */
#include "control/base/thread_ex.h"

#include "control/base/olv_player_app.h"

CThreadEx::CThreadEx() = default;

CThreadEx::~CThreadEx() {
    Stop();
}

int CThreadEx::Start(void* data) {
    if (IsCurrentThread()) {
        return 0;
    }
    platform::MutexLock serial(control_);
    {
        platform::MutexLock hold(lock_);
        if (running_ && !stop_) {
            // The running thread keeps its data_; the data passed to this call is not used.
            started_during_pass_ = true;
            return 0;
        }
    }
    // The old thread must be gone before stop_ is cleared below, or it could miss its stop and run
    // on beside the new one.
    JoinHeld();  // a thread that ended by itself or is ending after a stop request
    platform::MutexLock hold(lock_);
    stop_ = false;
    wake_.Reset();
    data_ = data;
    running_ = true;
    if (!thread_.Start([this] { return Run(); }, "CThreadEx", platform::StartMode::kRunning)) {
        running_ = false;
        return -1;
    }
    return 0;
}

int CThreadEx::Stop() {
    if (IsCurrentThread()) {
        RequestStop();
        return 0;
    }
    platform::MutexLock serial(control_);
    RequestStop();
    JoinHeld();
    return 0;
}

void CThreadEx::RequestStop() {
    platform::MutexLock hold(lock_);
    stop_ = true;
    wake_.Set();
}

bool CThreadEx::IsRunning() const {
    platform::MutexLock hold(lock_);
    return running_;
}

bool CThreadEx::IsStopRequested() const {
    platform::MutexLock hold(lock_);
    return stop_;
}

bool CThreadEx::StartedDuringPass() const {
    platform::MutexLock hold(lock_);
    return started_during_pass_ && !stop_;
}

bool CThreadEx::IsCurrentThread() const {
    const uint32_t id = thread_id_.load();
    // Id 0 means that no thread is inside Run.
    return id != 0 && id == platform::CurrentThreadId();
}

int CThreadEx::OnThreadLoop(void*) {
    return 0;
}

bool CThreadEx::SleepUnlessStopped(uint32_t ms) {
    wake_.Wait(ms);
    // The flag decides, not the reason the wait ended.
    return !IsStopRequested();
}

uint32_t CThreadEx::Run() {
    thread_id_ = platform::CurrentThreadId();
    int result = 0;
    for (;;) {
        void* data = nullptr;
        {
            platform::MutexLock hold(lock_);
            if (stop_) {
                result = -1;
                break;
            }
            data = data_;
            // Cleared before the pass, so only a Start that comes after this point asks for
            // another one.
            started_during_pass_ = false;
        }
        result = OnThreadLoop(data);
        if (result != 0 && !StartedDuringPass()) {
            break;
        }
    }
    platform::MutexLock hold(lock_);
    running_ = false;
    thread_id_ = 0;
    return static_cast<uint32_t>(result);
}

// Called with control_ held but not lock_: the ending thread needs lock_ to leave Run, so holding
// it here would deadlock.
void CThreadEx::JoinHeld() {
    if (!thread_.HasThread()) {
        return;
    }
    if (!thread_.Join(kStopTimeoutMs)) {
        COlvPlayerV4App::Log("CThreadEx: a pass did not stop within %u ms, waiting for it",
                             kStopTimeoutMs);
        thread_.Join(platform::kInfinite);
    }
    platform::MutexLock hold(lock_);
    running_ = false;
}
