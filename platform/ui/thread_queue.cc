/*
 * Delivers messages to one thread. Other threads append posts, sent requests, input and timers
 * under lock_ and notify wake_; the owner's Next drains them in a fixed order and sleeps when
 * nothing is left. A cross-thread send puts a request into the receiver's inbox and then waits on
 * the sender's own queue, where Complete marks the answer. No queue lock is held while a window
 * procedure runs. A thread-local holder ends the queue together with its thread.
 */
#include "platform/ui/thread_queue.h"

#include <algorithm>
#include <chrono>
#include <limits>

#include "platform/base/clock.h"
#include "platform/base/thread.h"
#include "platform/ui/constants.h"
#include "platform/ui/window_node.h"

namespace platform::ui {

void DestroyWindowsOf(ThreadQueue& queue);

namespace {

// The system's timers do not fire more often than this.
constexpr uint64_t kMinTimerPeriodUs = 10000;
// Larger than any real due time, so it drops out of std::min and tells Next to wait without a
// timeout.
constexpr uint64_t kNoDeadline = std::numeric_limits<uint64_t>::max();

// Ends the thread's queue when the thread ends: its windows are destroyed and
// whoever still waits on a sent message gets 0.
struct QueueHolder {
    std::shared_ptr<ThreadQueue> queue;
    ~QueueHolder() {
        if (queue) {
            // Windows go first, while the queue still takes posts and sends. Shutdown must be
            // called explicitly because other threads may still hold the queue through their own
            // shared_ptr.
            DestroyWindowsOf(*queue);
            queue->Shutdown();
        }
    }
};

thread_local QueueHolder t_holder;

}  // namespace

std::shared_ptr<ThreadQueue> ThreadQueue::Current() {
    if (!t_holder.queue) {
        t_holder.queue = std::make_shared<ThreadQueue>(CurrentThreadId());
    }
    return t_holder.queue;
}

std::shared_ptr<ThreadQueue> ThreadQueue::CurrentIfAny() {
    return t_holder.queue;
}

bool ThreadQueue::IsCurrent() const {
    return t_holder.queue.get() == this;
}

bool ThreadQueue::Post(const Message& message) {
    std::lock_guard<std::mutex> hold(lock_);
    if (dead_) {
        return false;
    }
    posted_.push_back(message);
    // Stamped under the lock, over whatever time the caller set, so stamps follow queue order.
    posted_.back().time = TickCount32();
    wake_.notify_all();
    return true;
}

bool ThreadQueue::AddInput(const InputItem& item) {
    std::lock_guard<std::mutex> hold(lock_);
    if (dead_) {
        return false;
    }
    raw_input_.push_back(item);
    wake_.notify_all();
    return true;
}

void ThreadQueue::Wake() {
    // Changes no state: a waiting Next simply goes round its loop and runs all its checks again,
    // including the paint check, whose work is not kept in this queue's members.
    std::lock_guard<std::mutex> hold(lock_);
    wake_.notify_all();
}

intptr_t ThreadQueue::SendFromOtherThread(const Message& message) {
    // Two queues take part: this one receives, self belongs to the calling thread. Their locks are
    // taken one after the other, never nested.
    std::shared_ptr<ThreadQueue> self = Current();
    auto request = std::make_shared<SendRequest>();
    request->message = message;
    request->message.time = TickCount32();
    request->sender = self;
    {
        std::lock_guard<std::mutex> hold(lock_);
        // Checked under the same lock Shutdown uses to empty the inbox, so a request is either
        // refused here or found and answered 0 there; none is stranded.
        if (dead_) {
            return 0;
        }
        inbox_.push_back(request);
        wake_.notify_all();
    }
    // While waiting, messages sent to this thread are served, so that a
    // receiver that sends back does not deadlock.
    for (;;) {
        self->ServeSent();
        std::unique_lock<std::mutex> hold(self->lock_);
        // Complete and other senders change done and the inbox under this same lock before they
        // notify, so no wake is lost between these checks and the wait. Posted messages stay
        // queued meanwhile.
        if (request->done) {
            return request->result;
        }
        if (self->inbox_.empty()) {
            self->wake_.wait(hold);
        }
    }
}

void ThreadQueue::Complete(const std::shared_ptr<SendRequest>& request, intptr_t result) {
    // Takes the sender's lock, not this queue's, so the caller must hold no queue lock. The result
    // becomes visible together with done.
    std::lock_guard<std::mutex> hold(request->sender->lock_);
    request->result = result;
    request->done = true;
    request->sender->wake_.notify_all();
}

bool ThreadQueue::ServeSent() {
    bool served = false;
    for (;;) {
        std::shared_ptr<SendRequest> request;
        {
            std::lock_guard<std::mutex> hold(lock_);
            if (inbox_.empty()) {
                return served;
            }
            // Removed before it is run, and run without the lock: the procedure may post, send or
            // get back into ServeSent, which then takes the next request and not this one again.
            request = std::move(inbox_.front());
            inbox_.pop_front();
        }
        const Message& m = request->message;
        Complete(request, CallProcedure(m.window, m.message, m.wparam, m.lparam));
        served = true;
    }
}

void ThreadQueue::SetTimer(WindowHandle window, uintptr_t id, uint32_t period_ms) {
    // A period of 1 ms is raised to 10000 µs; 50 ms stays 50000. Setting a timer that exists
    // restarts it with the new period instead of adding a second one.
    uint64_t period = std::max<uint64_t>(uint64_t(period_ms) * 1000, kMinTimerPeriodUs);
    uint64_t due = MonotonicMicros() + period;
    std::lock_guard<std::mutex> hold(lock_);
    auto found = std::find_if(timers_.begin(), timers_.end(),
                              [&](const Timer& t) { return t.window == window && t.id == id; });
    if (found != timers_.end()) {
        found->period_us = period;
        found->due_us = due;
    } else {
        timers_.push_back({window, id, period, due});
    }
    wake_.notify_all();
}

bool ThreadQueue::KillTimer(WindowHandle window, uintptr_t id) {
    std::lock_guard<std::mutex> hold(lock_);
    auto before = timers_.size();
    // Ticks are not stored in posted_, so none is left waiting there for the removed timer.
    std::erase_if(timers_, [&](const Timer& t) { return t.window == window && t.id == id; });
    return timers_.size() != before;
}

void ThreadQueue::KillTimersOf(WindowHandle window) {
    std::lock_guard<std::mutex> hold(lock_);
    std::erase_if(timers_, [&](const Timer& t) { return t.window == window; });
}

bool ThreadQueue::TakePosted(Message* out) {
    std::lock_guard<std::mutex> hold(lock_);
    if (posted_.empty()) {
        return false;
    }
    *out = posted_.front();
    posted_.pop_front();
    return true;
}

bool ThreadQueue::TakeInput(InputItem* out) {
    std::lock_guard<std::mutex> hold(lock_);
    if (raw_input_.empty()) {
        return false;
    }
    *out = raw_input_.front();
    raw_input_.pop_front();
    return true;
}

// A tick is made when asked for, not queued: it comes after everything else
// that waits, a later post included, and a stall gives one tick, not a burst.
bool ThreadQueue::TakeDueTimer(uint64_t now, Message* out) {
    std::lock_guard<std::mutex> hold(lock_);
    auto due = timers_.end();
    for (auto t = timers_.begin(); t != timers_.end(); ++t) {
        // Picks the timer longest overdue; on a tie the one set first wins.
        if (t->due_us <= now && (due == timers_.end() || t->due_us < due->due_us)) {
            due = t;
        }
    }
    if (due == timers_.end()) {
        return false;
    }
    // Counted from now, not from the missed time: due at 50000 with a period of 10000 and asked at
    // 95000, the next is 105000. That also puts it behind other overdue timers, so a fast one
    // cannot starve them.
    due->due_us = now + due->period_us;
    *out = Message{due->window, kWmTimer, due->id, 0, TickCount32(), {}};
    return true;
}

// The caller holds lock_.
uint64_t ThreadQueue::NextDeadlineLocked() const {
    uint64_t deadline = kNoDeadline;
    for (const Timer& t : timers_) {
        deadline = std::min(deadline, t.due_us);
    }
    return deadline;
}

void ThreadQueue::RequestQuit(int code) {
    std::lock_guard<std::mutex> hold(lock_);
    // A flag, not a queued message, so work already waiting comes out before it. A second request
    // before delivery just replaces the code.
    quit_ = true;
    quit_code_ = code;
    wake_.notify_all();
}

bool ThreadQueue::Next(Message* out, bool wait) {
    for (;;) {
        ServeSent();
        if (TakePosted(out)) {
            return true;
        }
        InputItem item;
        if (TakeInput(&item)) {
            if (TranslateInput(*this, item, out)) {
                return true;
            }
            // The input was used up without giving a message. Starting over lets sends and posts
            // go ahead of the next input item.
            continue;
        }
        uint64_t now = MonotonicMicros();
        CheckHover(*this, now);
        uint64_t hover = HoverDeadline(*this);
        {
            std::unique_lock<std::mutex> hold(lock_);
            // Other threads may have added work since the checks above, and it must come before
            // the quit request.
            if (!posted_.empty() || !inbox_.empty() || !raw_input_.empty()) {
                continue;
            }
            if (quit_) {
                // Cleared so that one request gives one quit message.
                quit_ = false;
                *out = Message{kNoWindow, kWmQuit, uintptr_t(quit_code_), 0, TickCount32(), {}};
                return true;
            }
        }
        // Called without lock_: it is a leaf lock, and TakeDueTimer takes it itself.
        if (NextPaintMessage(*this, out) || TakeDueTimer(now, out)) {
            return true;
        }
        if (!wait) {
            return false;
        }
        std::unique_lock<std::mutex> hold(lock_);
        // Checked again under the lock that the wait releases, so work added since the last look
        // is not slept through.
        if (!posted_.empty() || !inbox_.empty() || !raw_input_.empty() || quit_) {
            continue;
        }
        uint64_t deadline = std::min(NextDeadlineLocked(), hover);
        if (deadline == kNoDeadline) {
            wake_.wait(hold);
        } else {
            // The deadline may already have passed, and the unsigned difference would wrap to a
            // huge wait: deadline 5000 at time 7000 must give 0.
            uint64_t left = deadline > now ? deadline - now : 0;
            wake_.wait_for(hold, std::chrono::microseconds(left));
        }
    }
}

void ThreadQueue::Shutdown() {
    std::deque<std::shared_ptr<SendRequest>> pending;
    {
        std::lock_guard<std::mutex> hold(lock_);
        dead_ = true;
        pending.swap(inbox_);
        posted_.clear();
        raw_input_.clear();
        timers_.clear();
    }
    // Answered after lock_ is released, since Complete locks each sender's queue and two queue
    // locks must not nest.
    for (auto& request : pending) {
        Complete(request, 0);
    }
}

intptr_t CallProcedure(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    WindowProc proc = nullptr;
    {
        // Only the lookup is done under the tree lock; the procedure runs without it and may
        // itself create or destroy windows. An unknown window or a null procedure answers 0.
        TreeHold hold(TreeLock());
        WindowNode* node = FindNodeLocked(window);
        if (!node) {
            return 0;
        }
        proc = node->proc;
    }
    return proc ? proc(window, message, wparam, lparam) : 0;
}

}  // namespace platform::ui
