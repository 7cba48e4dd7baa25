/*
 * Keeps the subscribed consumers in the order they were added and calls or messages them under one
 * lock. Visits run with the lock held, so a slow consumer delays every other user of the list.
 * Callers that may have to give up use the stoppable variants, which take the lock in short timed
 * tries. Sending to windows works from a copied list of handles instead, outside the lock.
 */
#include "control/session/consumer_list.h"

#include <algorithm>

#include "platform/ui/messaging.h"

namespace {

constexpr uint32_t kLockStepMs = 10;  // how often a stoppable wait looks at its condition

// Releases a lock taken earlier, on every way out.
class Adopted {
public:
    explicit Adopted(platform::Mutex& mutex) : mutex_(mutex) {}
    ~Adopted() { mutex_.Unlock(); }
    Adopted(const Adopted&) = delete;
    Adopted& operator=(const Adopted&) = delete;

private:
    platform::Mutex& mutex_;
};

}  // namespace

void ConsumerList::Add(CConsumer* consumer) {
    platform::MutexLock hold(lock_);
    if (consumer && std::find(consumers_.begin(), consumers_.end(), consumer) == consumers_.end()) {
        consumers_.push_back(consumer);
    }
}

// Waits for a visit running on another thread, as visits hold the lock: once this returns, no such
// visit still uses the consumer.
void ConsumerList::Remove(CConsumer* consumer) {
    platform::MutexLock hold(lock_);
    consumers_.erase(std::remove(consumers_.begin(), consumers_.end(), consumer), consumers_.end());
}

bool ConsumerList::Contains(CConsumer* consumer) const {
    platform::MutexLock hold(lock_);
    return std::find(consumers_.begin(), consumers_.end(), consumer) != consumers_.end();
}

size_t ConsumerList::Count() const {
    platform::MutexLock hold(lock_);
    return consumers_.size();
}

void ConsumerList::ForEach(const std::function<void(CConsumer&)>& visit) {
    platform::MutexLock hold(lock_);
    // Goes by index because an addition during a visit can reallocate the vector, which would
    // invalidate iterators; the consumer added is visited in the same pass.
    for (size_t i = 0; i < consumers_.size(); ++i) {  // a consumer may subscribe another
        visit(*consumers_[i]);
    }
}

bool ConsumerList::ForEachStoppable(const std::function<void(CConsumer&)>& visit,
                                    const std::function<bool()>& keep_waiting) {
    if (!LockStoppable(keep_waiting)) {
        return false;
    }
    Adopted hold(lock_);
    for (size_t i = 0; i < consumers_.size(); ++i) {
        visit(*consumers_[i]);
    }
    return true;
}

// The fallback comes back both when the wait was given up and when the list is empty.
int ConsumerList::WithFirstStoppable(const std::function<int(CConsumer&)>& call,
                                     const std::function<bool()>& keep_waiting, int fallback) {
    if (!LockStoppable(keep_waiting)) {
        return fallback;
    }
    Adopted hold(lock_);
    return consumers_.empty() ? fallback : call(*consumers_.front());
}

void ConsumerList::PostAll(uint32_t message, uintptr_t wparam, intptr_t lparam) {
    platform::MutexLock hold(lock_);
    for (CConsumer* consumer : consumers_) {
        platform::ui::PostMessage(consumer->ConsumerWindow(), message, wparam, lparam);
    }
}

void ConsumerList::SendAll(uint32_t message, uintptr_t wparam, intptr_t lparam) {
    // Windows() has released the lock before the first send, so a window's thread can use the list
    // while this one waits for its answer.
    for (platform::ui::WindowHandle window : Windows()) {
        platform::ui::SendMessage(window, message, wparam, lparam);
    }
}

std::vector<platform::ui::WindowHandle> ConsumerList::Windows() const {
    platform::MutexLock hold(lock_);
    std::vector<platform::ui::WindowHandle> windows;
    for (CConsumer* consumer : consumers_) {
        if (consumer->ConsumerWindow() != platform::ui::kNoWindow) {
            windows.push_back(consumer->ConsumerWindow());
        }
    }
    return windows;
}

platform::ui::WindowHandle ConsumerList::WindowOf(CConsumer* consumer) const {
    platform::MutexLock hold(lock_);
    // The pointer is only compared until it is found listed, so one already removed is never
    // dereferenced.
    const bool listed =
        std::find(consumers_.begin(), consumers_.end(), consumer) != consumers_.end();
    return listed ? consumer->ConsumerWindow() : platform::ui::kNoWindow;
}

// On true the caller holds the lock and must hand it to Adopted. The condition is asked only after
// a try has timed out: a free lock is taken without asking, and one held for 25 ms has it asked
// about twice, after 10 and 20 ms.
bool ConsumerList::LockStoppable(const std::function<bool()>& keep_waiting) {
    while (!lock_.LockFor(kLockStepMs)) {
        if (!keep_waiting()) {
            return false;
        }
    }
    return true;
}
