// The consumers of a device session in subscription order, each at most once,
// behind the session's consumer lock (a recursive lock).
//
// Fan-outs call the consumers while holding the lock. Posts go to the
// consumers' windows under the lock (a post never blocks). Sends are made
// after the lock is released, to the windows the list held when the send
// began: a window thread that waits for the consumer lock (adding or removing
// a consumer) while a network thread sends to it would otherwise block both.
//
// Threading: every operation may be called from any thread. The *Stoppable
// forms wait for the lock only while keep_waiting() answers true, so that a
// reader thread asked to stop never blocks on a lock held by the thread that
// is stopping it.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "control/base/message_parcel.h"
#include "control/session/consumer.h"
#include "platform/base/mutex.h"

class ConsumerList {
public:
    // Adds a consumer that is not listed yet; null is ignored.
    void Add(CConsumer* consumer);
    void Remove(CConsumer* consumer);
    bool Contains(CConsumer* consumer) const;
    size_t Count() const;

    // Calls visit for every consumer, in order, under the lock.
    void ForEach(const std::function<void(CConsumer&)>& visit);
    // As ForEach; false, without calling anything, when keep_waiting() turned
    // false before the lock was taken.
    bool ForEachStoppable(const std::function<void(CConsumer&)>& visit,
                          const std::function<bool()>& keep_waiting);
    // The first consumer's answer under the lock; fallback without consumers,
    // or when keep_waiting() turned false first.
    int WithFirstStoppable(const std::function<int(CConsumer&)>& call,
                           const std::function<bool()>& keep_waiting, int fallback);

    // Posts to every consumer's window.
    void PostAll(uint32_t message, uintptr_t wparam, intptr_t lparam);
    // Posts a copy of value as a parcel to every consumer's window.
    template <class T>
    void PostParcelAll(uint32_t message, uintptr_t wparam, const T& value) {
        for (platform::ui::WindowHandle window : Windows()) {
            PostParcel(window, message, wparam, value);
        }
    }
    // Posts a copy of value as a parcel to the consumer's window while it is listed.
    template <class T>
    void PostParcelTo(CConsumer* consumer, uint32_t message, uintptr_t wparam, const T& value) {
        const platform::ui::WindowHandle window = WindowOf(consumer);
        if (window != platform::ui::kNoWindow) {
            PostParcel(window, message, wparam, value);
        }
    }
    // Sends to every consumer's window, outside the lock.
    void SendAll(uint32_t message, uintptr_t wparam, intptr_t lparam);
    // The consumers' windows, in order, without kNoWindow.
    std::vector<platform::ui::WindowHandle> Windows() const;
    // The consumer's window; kNoWindow when it is not listed.
    platform::ui::WindowHandle WindowOf(CConsumer* consumer) const;

private:
    bool LockStoppable(const std::function<bool()>& keep_waiting);

    mutable platform::Mutex lock_;
    std::vector<CConsumer*> consumers_;  // lock_
};
