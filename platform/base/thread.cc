/*
 * Runs a body on a pthread and tracks it through one Control block, guarded by one mutex and one
 * condition variable. Start creates the block and hands Main a second reference; Main publishes
 * its id, waits out any suspension, runs the body and publishes the exit code. Join waits for that
 * last step, while Resume and the destructor let a suspended thread go on. The block lives until
 * both sides have dropped it.
 */
#include "platform/base/thread.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/base/event.h"

namespace platform {

uint32_t CurrentThreadId() {
    return static_cast<uint32_t>(syscall(SYS_gettid));
}

// Shared by the Thread object and the running thread, so that either may go first.
struct Thread::Control {
    std::mutex lock;
    std::condition_variable changed;
    Body body;
    std::string name;
    bool suspended = false;
    bool discarded = false;  // the owner gave up before resuming: skip the body
    bool ended = false;
    uint32_t id = 0;
    uint32_t exit_code = 0;
};

Thread::Thread() = default;

Thread::~Thread() {
    if (!control_) {
        return;
    }
    bool discarded = false;
    {
        std::lock_guard<std::mutex> hold(control_->lock);
        if (control_->suspended) {
            // Set in the same hold of the lock that clears suspended, so Main cannot wake in
            // between and run the body.
            control_->discarded = discarded = true;
            control_->suspended = false;
            control_->changed.notify_all();
        }
    }
    // A discarded thread skips its body, so the unlimited wait is short. For a running one the
    // zero time-out only asks whether it has ended.
    if (!Join(discarded ? kInfinite : 0)) {
        Abandon();
    }
}

void* Thread::Main(void* arg) {
    std::shared_ptr<Control> control(*static_cast<std::shared_ptr<Control>*>(arg));
    delete static_cast<std::shared_ptr<Control>*>(arg);
    // Linux takes names of at most 15 bytes plus the terminator and refuses longer ones.
    pthread_setname_np(pthread_self(), control->name.substr(0, 15).c_str());
    bool run;
    {
        std::unique_lock<std::mutex> hold(control->lock);
        // Published before the wait for Resume, or Start would block for ever on a suspended
        // thread.
        control->id = CurrentThreadId();
        control->changed.notify_all();
        control->changed.wait(hold, [&] { return !control->suspended; });
        run = !control->discarded;
    }
    uint32_t code = run ? control->body() : 0;
    control->body = nullptr;  // release what the body captured on its own thread
    // ended is set after the captures are gone, so a Join that succeeds finds them destroyed.
    std::lock_guard<std::mutex> hold(control->lock);
    control->exit_code = code;
    control->ended = true;
    control->changed.notify_all();
    return nullptr;
}

bool Thread::Start(Body body, const std::string& name, StartMode mode, size_t stack_size) {
    if (control_) {
        return false;
    }
    auto control = std::make_shared<Control>();
    control->body = std::move(body);
    control->name = name;
    control->suspended = mode == StartMode::kSuspended;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    if (stack_size > 0) {
        pthread_attr_setstacksize(&attr,
                                  std::max(stack_size, static_cast<size_t>(PTHREAD_STACK_MIN)));
    }
    // pthread_create carries a bare pointer, so the reference travels on the heap; Main deletes
    // it, or Start when no thread came to be.
    auto* arg = new std::shared_ptr<Control>(control);
    int rc = pthread_create(&handle_, &attr, &Thread::Main, arg);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete arg;
        return false;
    }
    // The id is known once the thread has run its first lines.
    std::unique_lock<std::mutex> hold(control->lock);
    control->changed.wait(hold, [&] { return control->id != 0; });
    control_ = std::move(control);
    return true;
}

int Thread::Resume() {
    if (!control_) {
        return -1;
    }
    std::lock_guard<std::mutex> hold(control_->lock);
    if (!control_->suspended) {
        return 0;
    }
    control_->suspended = false;
    control_->changed.notify_all();
    return 1;
}

bool Thread::Join(uint32_t timeout_ms) {
    if (!control_) {
        return true;
    }
    {
        // A time-out returns with the thread still held, so Join can be tried again. The lock is
        // dropped before the reset below, which may free the mutex.
        std::unique_lock<std::mutex> hold(control_->lock);
        auto ended = [&] { return control_->ended; };
        if (timeout_ms == kInfinite) {
            control_->changed.wait(hold, ended);
        } else if (!control_->changed.wait_for(hold, std::chrono::milliseconds(timeout_ms),
                                               ended)) {
            return false;
        }
    }
    pthread_join(handle_, nullptr);
    last_exit_code_ = control_->exit_code;
    control_.reset();
    return true;
}

void Thread::Abandon() {
    if (!control_) {
        return;
    }
    pthread_detach(handle_);
    control_.reset();
}

bool Thread::IsCurrent() const {
    return control_ && pthread_equal(handle_, pthread_self());
}

bool Thread::HasEnded() const {
    if (!control_) {
        return true;
    }
    std::lock_guard<std::mutex> hold(control_->lock);
    return control_->ended;
}

uint32_t Thread::Id() const {
    // Read without the lock: Start waited for the id, and Main writes it once.
    return control_ ? control_->id : 0;
}

uint32_t Thread::ExitCode() const {
    if (!control_) {
        return last_exit_code_;
    }
    std::lock_guard<std::mutex> hold(control_->lock);
    return control_->exit_code;
}

bool Thread::SetPriority(ThreadPriority priority) {
    if (!control_) {
        return false;
    }
    // Indexed by ThreadPriority, so the order must match: kIdle gives 19, kNormal 0. On Linux a
    // thread id makes setpriority act on that thread alone.
    static constexpr int kNice[] = {19, 10, 5, 0, -5, -10, -15};
    return setpriority(PRIO_PROCESS, control_->id, kNice[static_cast<int>(priority)]) == 0;
}

}  // namespace platform
