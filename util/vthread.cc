#include "util/vthread.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <utility>

#include "util/vloghook.h"

namespace VELDRA {
namespace {

// The run whose worker is the calling thread, null on other threads.
thread_local const void* t_current_run = nullptr;

}  // namespace

// Shared by the object and its worker, so that the worker's last steps never
// touch the object and a stopper can wait for them.
struct CVThread::RunState {
    std::mutex lock;
    std::condition_variable changed;
    bool ending = false;     // the worker has begun its end processing
    bool abandoned = false;  // given up: the worker must not touch the object again
    bool returned = false;   // the worker touches the object no more

    bool IsAbandoned() {
        std::lock_guard<std::mutex> hold(lock);
        return abandoned;
    }
    bool IsFinished() {
        std::lock_guard<std::mutex> hold(lock);
        return returned || abandoned;
    }
    // Called by the worker after its body: false when it was given up.
    bool BeginEnding() {
        std::lock_guard<std::mutex> hold(lock);
        ending = !abandoned;
        return ending;
    }
    bool HasReturned() {
        std::lock_guard<std::mutex> hold(lock);
        return returned;
    }
    // Succeeds only while the worker is still before its end processing.
    bool TryAbandon() {
        std::lock_guard<std::mutex> hold(lock);
        if (ending || returned || abandoned) {
            return false;
        }
        abandoned = true;
        changed.notify_all();
        return true;
    }
    void Abandon() {
        std::lock_guard<std::mutex> hold(lock);
        abandoned = true;
        changed.notify_all();
    }
    void MarkReturned() {
        std::lock_guard<std::mutex> hold(lock);
        returned = true;
        changed.notify_all();
    }
    // True once the worker has returned or was given up.
    bool WaitFinished(uint32_t ms) {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, std::chrono::milliseconds(ms),
                                [this] { return returned || abandoned; });
    }
};

CVThread::CVThread() = default;

CVThread::~CVThread() {
    std::shared_ptr<RunState> run = CurrentRun(nullptr);
    if (!run) {
        return;
    }
    if (t_current_run == run.get()) {
        // Deleted by its own worker (normally from OnThreadEnd): nothing to
        // wait for; the worker's remaining steps use only the run state.
        run->TryAbandon();
        ReleaseRun(run);
        return;
    }
    Stop();
}

std::shared_ptr<CVThread::RunState> CVThread::CurrentRun(bool* running) {
    CVAutoLock hold(&state_lock_);
    if (running) {
        *running = running_;
    }
    return run_;
}

int CVThread::Start(void* argument, StartMode mode) {
    auto run = std::make_shared<RunState>();
    std::shared_ptr<RunState> previous;
    {
        CVAutoLock hold(&state_lock_);
        if (running_ || (run_ && !run_->IsFinished())) {
            return V_ERR_THREAD_RUNNING;
        }
        previous = std::exchange(run_, run);
        running_ = true;
    }
    if (previous) {
        ReleaseRun(previous);
    }
    {
        CVAutoLock hold(&stop_lock_);
        stop_requested_ = false;
    }
    argument_ = argument;
    bool created;
    {
        std::lock_guard<std::mutex> hold(handle_lock_);
        created = thread_.Start([this, run] { return ThreadMain(this, run); }, name,
                                platform::StartMode::kSuspended, stack_size);
        if (created) {
            thread_run_ = run;
            thread_id_ = thread_.Id();
        }
    }
    if (!created) {
        run->MarkReturned();
        CVAutoLock hold(&state_lock_);
        running_ = false;
        return V_ERR_THREAD_CREATE;
    }
    v_lib_log(__FILE__, __func__, __LINE__, "vbase", 0, "the '%s' thread(id=%u) is start",
              name.c_str(), thread_id_.load());
    if (priority_ != -1) {
        SetPriority(priority_, level_);
    }
    if (mode == StartMode::kRunning) {
        Resume();
    }
    return V_OK;
}

uint32_t CVThread::ThreadMain(CVThread* self, const std::shared_ptr<RunState>& run) {
    t_current_run = run.get();
    int code = ThreadProc(self, *run);
    t_current_run = nullptr;
    run->MarkReturned();
    return static_cast<uint32_t>(code);
}

int CVThread::ThreadProc(CVThread* self, RunState& run) {
    if (!self) {
        return V_ERR_THREAD_EXCEPTION;
    }
    void* argument = self->argument_;
    int code = self->start_hook_ ? self->start_hook_(argument) : self->OnThreadStart(argument);
    if (code == 0 && !run.IsAbandoned()) {
        code = self->RunGuarded(argument);
    }
    if (!run.BeginEnding()) {
        return code;  // given up by Stop, or deleted inside its body
    }
    {
        CVAutoLock hold(&self->state_lock_);
        self->running_ = false;
    }
    self->CallEndHook(argument, code);
    return code;
}

int CVThread::RunGuarded(void* argument) {
    if (!catch_exception_) {
        return Run(argument);
    }
    try {
        return Run(argument);
    } catch (...) {
        return V_ERR_THREAD_EXCEPTION;
    }
}

void CVThread::CallEndHook(void* argument, int exit_code) {
    if (end_hook_) {
        end_hook_(argument, exit_code);
    } else {
        OnThreadEnd(argument, exit_code);
    }
}

int CVThread::Run(void* argument) {
    while (!IsStopRequested()) {
        int code = loop_hook_ ? loop_hook_(argument) : OnThreadLoop(argument);
        if (code != 0) {
            return code;
        }
    }
    return 0;
}

int CVThread::OnThreadLoop(void* /*argument*/) {
    return 0;
}

int CVThread::OnThreadStart(void* /*argument*/) {
    return 0;
}

void CVThread::OnThreadEnd(void* /*argument*/, int exit_code) {
    v_lib_log(__FILE__, __func__, __LINE__, "vbase", 0,
              "the '%s' thread(id=%u) is end,exitcode=%#x", name.c_str(), thread_id_.load(),
              static_cast<unsigned>(exit_code));
}

int CVThread::Stop() {
    bool was_running = false;
    std::shared_ptr<RunState> run = CurrentRun(&was_running);
    if (run && t_current_run == run.get()) {
        // The worker cannot wait for itself; its end processing relies on this answer.
        RequestStop();
        return V_ERR_THREAD_NOT_RUNNING;
    }
    if (!run || run->IsFinished()) {
        if (run) {
            ReleaseRun(run);
        }
        return V_ERR_THREAD_NOT_RUNNING;
    }
    if (was_running) {
        RequestStop();
        Resume();  // a thread started suspended must run to see the stop
    }
    return AwaitEnd(run, was_running);
}

int CVThread::AwaitEnd(const std::shared_ptr<RunState>& run, bool was_running) {
    const uint32_t timeout = stop_timeout_;
    bool gave_up = false;
    if (!run->WaitFinished(timeout)) {
        // Threads are never killed: a stuck body is left to itself.
        gave_up = run->TryAbandon();
        if (!gave_up && !run->WaitFinished(2 * timeout)) {
            run->Abandon();  // its end processing was under way and hangs
        }
    }
    ReleaseRun(run);
    {
        CVAutoLock hold(&state_lock_);
        if (run_ == run) {
            running_ = false;
        }
    }
    if (gave_up) {
        CallEndHook(argument_, V_ERR_THREAD_TERMINATED);
    }
    return was_running ? V_OK : V_ERR_THREAD_NOT_RUNNING;
}

void CVThread::ReleaseRun(const std::shared_ptr<RunState>& run) {
    std::lock_guard<std::mutex> hold(handle_lock_);
    if (thread_run_ != run) {
        return;
    }
    if (run->HasReturned()) {
        thread_.Join(platform::kInfinite);  // its last steps are done: this is immediate
    } else {
        thread_.Abandon();
    }
    thread_run_.reset();
}

void CVThread::RequestStop() {
    CVAutoLock hold(&stop_lock_);
    stop_requested_ = true;
}

bool CVThread::IsStopRequested() {
    CVAutoLock hold(&stop_lock_);
    return stop_requested_;
}

bool CVThread::IsRunning() {
    CVAutoLock hold(&state_lock_);
    return running_;
}

void CVThread::SetPriority(int priority, int level) {
    priority_ = std::clamp(priority, -1, 6);
    level_ = std::clamp(level, 1, 99);
    if (priority_ >= 0 && IsRunning()) {
        std::lock_guard<std::mutex> hold(handle_lock_);
        thread_.SetPriority(static_cast<platform::ThreadPriority>(priority_.load()));
    }
}

void CVThread::SetHooks(StartHook start, LoopHook loop, EndHook end) {
    start_hook_ = start;
    loop_hook_ = loop;
    end_hook_ = end;
}

int CVThread::Resume() {
    std::lock_guard<std::mutex> hold(handle_lock_);
    return thread_.Resume();
}

}  // namespace VELDRA
