/*
 * Blocks a thread on one or several events by hanging a node on each of them, all pointing at one
 * condition variable. Set marks its event and wakes the waits listed there; each woken thread
 * rescans its own events and consumes the first signalled one. Signals and waiter lists are
 * guarded by the table lock, which a sleeping wait gives up until it wakes.
 */
#include "platform/base/event.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace platform {
namespace {

// One lock for every event keeps multiple-object waits simple and free of
// lock-order problems; events are set far less often than it could matter.
std::mutex& TableLock() {
    static std::mutex lock;
    return lock;
}

}  // namespace

// One node per waited event; every node of one wait points at its condition.
struct Event::Waiter {
    std::condition_variable* wake = nullptr;
    Waiter* next = nullptr;
};

Event::Event(ResetPolicy policy, bool initially_signalled)
    : manual_(policy == ResetPolicy::kManual), signalled_(initially_signalled) {}

// An event must outlive the waits on it, as they still unlink their nodes from it.
Event::~Event() = default;

void Event::Set() {
    std::lock_guard<std::mutex> hold(TableLock());
    signalled_ = true;
    // Wakes every listed wait, even for an auto-reset event: the first to rescan takes the signal,
    // the others sleep on.
    for (Waiter* w = waiters_; w; w = w->next) {
        w->wake->notify_one();
    }
}

void Event::Reset() {
    std::lock_guard<std::mutex> hold(TableLock());
    signalled_ = false;
}

bool Event::IsSignalled() const {
    std::lock_guard<std::mutex> hold(TableLock());
    return signalled_;
}

// Needs the table lock held, so that test and reset are one step and one auto-reset signal cannot
// release two waits.
bool Event::TryConsume() {
    if (!signalled_) {
        return false;
    }
    if (!manual_) {
        signalled_ = false;
    }
    return true;
}

void Event::AddWaiter(Waiter* waiter) {
    waiter->next = waiters_;
    waiters_ = waiter;
}

void Event::RemoveWaiter(Waiter* waiter) {
    for (Waiter** link = &waiters_; *link; link = &(*link)->next) {
        if (*link == waiter) {
            *link = waiter->next;
            return;
        }
    }
}

bool Event::Wait(uint32_t timeout_ms) {
    Event* self = this;
    return WaitAny(&self, 1, timeout_ms) == 0;
}

int WaitAny(Event* const* events, size_t count, uint32_t timeout_ms) {
    if (count == 0 || count > kMaxWaitObjects) {
        return kWaitInvalid;
    }
    for (size_t i = 0; i < count; ++i) {
        if (!events[i]) {
            return kWaitInvalid;
        }
    }
    // Fixed once, so wake-ups that find nothing do not lengthen the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    std::unique_lock<std::mutex> hold(TableLock());
    // With events 1 and 3 signalled this answers 1 and leaves 3 as it is.
    auto scan = [&]() -> int {
        for (size_t i = 0; i < count; ++i) {
            if (events[i]->TryConsume()) {
                return static_cast<int>(i);
            }
        }
        return kWaitTimeout;
    };
    int index = scan();
    // A timeout of 0 only polls and never registers a waiter.
    if (index != kWaitTimeout || timeout_ms == 0) {
        return index;
    }
    std::condition_variable wake;
    Event::Waiter waiters[kMaxWaitObjects];
    for (size_t i = 0; i < count; ++i) {
        waiters[i].wake = &wake;
        events[i]->AddWaiter(&waiters[i]);
    }
    for (;;) {
        bool expired = false;
        if (timeout_ms == kInfinite) {
            wake.wait(hold);
        } else {
            expired = wake.wait_until(hold, deadline) == std::cv_status::timeout;
        }
        // Scans after a time-out too: a Set that came before the lock was regained still counts.
        index = scan();
        if (index != kWaitTimeout || expired) {
            break;
        }
    }
    // The nodes and the condition live on this stack frame, so they must be unlinked before the
    // lock is released.
    for (size_t i = 0; i < count; ++i) {
        events[i]->RemoveWaiter(&waiters[i]);
    }
    return index;
}

}  // namespace platform
