/*
 * Runs a subclass's run() on its own thread and holds start() back until the body reports in.
 * start() marks the object running, launches threadMain() and waits until that holds the handshake
 * lock. It then takes the lock itself, which succeeds once notifyStarted() or the thread's end has
 * released it. running_ and result_ pass between the threads under stateLock_, and ended_ lets
 * stop() wait for a limited time.
 */
#include "player/technic/sn_thread.h"

#include "platform/base/event.h"
#include "platform/base/thread.h"

// ended_ begins set, so stop() on a thread that was never started does not sit out the five
// seconds.
SNThread::SNThread()
    : handle_(std::make_unique<platform::Thread>()),
      handshakeTaken_(std::make_unique<platform::Event>(platform::ResetPolicy::kAuto, false)),
      ended_(std::make_unique<platform::Event>(platform::ResetPolicy::kManual, true)) {}

SNThread::~SNThread() {
    join();
}

int SNThread::start() {
    {
        ScopedLock hold(stateLock_);
        if (running_) {
            return -5;
        }
        // Set before the launch, so a second start() gets -5 even while the first is still
        // launching.
        running_ = true;
    }
    ended_->Reset();
    startLock_.lock();
    // A finished run that was never joined still holds its thread.
    handle_->Join(platform::kInfinite);
    bool created = handle_->Start(
        [this] {
            threadMain();
            return 0u;
        },
        name_, platform::StartMode::kRunning);
    if (!created) {
        {
            ScopedLock hold(stateLock_);
            running_ = false;
        }
        ended_->Set();
        startLock_.unlock();
        return -2;
    }
    startLock_.unlock();
    handshakeTaken_->Wait(platform::kInfinite);
    handshakeLock_.lock();
    handshakeLock_.unlock();
    return 0;
}

void SNThread::threadMain() {
    handshakeLock_.lock();
    handshakeTaken_->Set();
    {
        ScopedLock hold(stateLock_);
        running_ = true;
    }
    // start() holds this lock across the launch, so passing through it keeps run() from beginning
    // before handle_->Start has returned.
    startLock_.lock();
    startLock_.unlock();
    threadId_ = platform::CurrentThreadId();
    int result = run();
    {
        ScopedLock hold(stateLock_);
        result_ = result;
        running_ = false;
    }
    ended_->Set();
    // A run() that never called notifyStarted ends holding the handshake lock;
    // the lock's hand-over on thread exit releases start() then.
}

void SNThread::notifyStarted() {
    handshakeLock_.unlock();
}

int SNThread::stop() {
    ended_->Wait(kStopPollMs);
    return join();
}

int SNThread::join() {
    bool running;
    {
        ScopedLock hold(stateLock_);
        // This sample decides the answer: a run that ends just after it still gives 0, one that
        // ended just before gives -4. Both are joined.
        running = running_;
    }
    if (running) {
        handle_->Join(platform::kInfinite);
        ScopedLock hold(stateLock_);
        running_ = false;
        return 0;
    }
    handle_->Join(platform::kInfinite);
    return -4;
}

bool SNThread::isRunning() {
    ScopedLock hold(stateLock_);
    return running_;
}

int SNThread::exitCode() {
    ScopedLock hold(stateLock_);
    return running_ ? 0 : result_;
}
