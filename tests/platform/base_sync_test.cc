/*
 * Checks events, multi-event waits, a recursive mutex, the installable clock and the debug sink by
 * their visible results. Single-threaded cases pass a zero timeout, which turns a wait into a poll
 * whose effect on the event can be asserted at once. Threaded cases join their helpers before the
 * locals they capture go away. The clock and the sink are shared by the process, so the tests that
 * install one remove it again before returning.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/debug_output.h"
#include "platform/base/event.h"
#include "platform/base/mutex.h"

namespace platform {
namespace {

TEST(EventTest, AutoResetReleasesOneWaitThenResets) {
    Event event(ResetPolicy::kAuto, true);
    EXPECT_TRUE(event.Wait(0));
    EXPECT_FALSE(event.Wait(0));
    event.Set();
    // IsSignalled just looks: if it consumed the signal, the Wait that follows would fail.
    EXPECT_TRUE(event.IsSignalled());
    EXPECT_TRUE(event.Wait(0));
    EXPECT_FALSE(event.IsSignalled());
}

TEST(EventTest, ManualResetStaysSignalledUntilReset) {
    Event event(ResetPolicy::kManual, false);
    EXPECT_FALSE(event.Wait(0));
    event.Set();
    EXPECT_TRUE(event.Wait(0));
    EXPECT_TRUE(event.Wait(0));
    event.Reset();
    EXPECT_FALSE(event.Wait(10));
}

TEST(EventTest, WaitWakesWhenAnotherThreadSets) {
    Event event(ResetPolicy::kAuto, false);
    std::thread setter([&] {
        // The pause makes it likely that the main thread already blocks in Wait. If it does not,
        // the event keeps the signal until the wait takes it.
        SleepMs(20);
        event.Set();
    });
    EXPECT_TRUE(event.Wait(kInfinite));
    setter.join();
}

TEST(WaitAnyTest, AnswersLowestSignalledAndConsumesOnlyIt) {
    std::vector<std::unique_ptr<Event>> owned;
    std::vector<Event*> events;
    for (int i = 0; i < 64; ++i) {
        owned.push_back(std::make_unique<Event>(ResetPolicy::kAuto, false));
        events.push_back(owned.back().get());
    }
    // Set out of index order, so the answers 7, 40, 63 can come from the index alone and not from
    // the order of the Set calls.
    events[40]->Set();
    events[7]->Set();
    events[63]->Set();
    EXPECT_EQ(WaitAny(events.data(), events.size(), 0), 7);
    EXPECT_TRUE(events[40]->IsSignalled());
    EXPECT_TRUE(events[63]->IsSignalled());
    EXPECT_EQ(WaitAny(events.data(), events.size(), 0), 40);
    EXPECT_EQ(WaitAny(events.data(), events.size(), 0), 63);
    EXPECT_EQ(WaitAny(events.data(), events.size(), 0), kWaitTimeout);
}

TEST(WaitAnyTest, ManualEventIsNotConsumed) {
    Event manual(ResetPolicy::kManual, true);
    Event automatic(ResetPolicy::kAuto, true);
    Event* events[] = {&manual, &automatic};
    // Index 0 wins both times because a manual event stays signalled, so the wait never takes the
    // signal at index 1.
    EXPECT_EQ(WaitAny(events, 2, 0), 0);
    EXPECT_EQ(WaitAny(events, 2, 0), 0);
    EXPECT_TRUE(automatic.IsSignalled());
}

TEST(WaitAnyTest, WakesOnLaterSetAndTimesOut) {
    Event a(ResetPolicy::kAuto, false), b(ResetPolicy::kAuto, false);
    Event* events[] = {&a, &b};
    EXPECT_EQ(WaitAny(events, 2, 20), kWaitTimeout);
    std::thread setter([&] {
        SleepMs(20);
        b.Set();
    });
    EXPECT_EQ(WaitAny(events, 2, kInfinite), 1);
    setter.join();
    EXPECT_FALSE(b.IsSignalled());
}

TEST(WaitAnyTest, RefusesBadArguments) {
    Event a(ResetPolicy::kAuto, true);
    Event* none[] = {nullptr};
    Event* one[] = {&a};
    EXPECT_EQ(WaitAny(one, 0, 0), kWaitInvalid);
    // The count must be refused before the array is read, since `one` holds a single pointer and
    // not 65.
    EXPECT_EQ(WaitAny(one, 65, 0), kWaitInvalid);
    EXPECT_EQ(WaitAny(none, 1, 0), kWaitInvalid);
}

TEST(WaitAnyTest, ManyWaitersOnOneAutoEventEachGetOneSet) {
    Event event(ResetPolicy::kAuto, false);
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i) {
        waiters.emplace_back([&] {
            if (event.Wait(kInfinite)) {
                ++woken;
            }
        });
    }
    for (int i = 0; i < 4; ++i) {
        // An auto event holds one signal, not a count. A Set before the previous signal was taken
        // would be lost and leave a waiter blocked for good.
        while (event.IsSignalled()) {
            std::this_thread::yield();
        }
        event.Set();
    }
    for (auto& t : waiters) {
        t.join();
    }
    EXPECT_EQ(woken, 4);
}

TEST(MutexTest, RecursiveAndOwnerOnlyRelease) {
    Mutex mutex;
    mutex.Lock();
    mutex.Lock();
    std::thread other([&] {
        EXPECT_FALSE(mutex.Unlock());
        EXPECT_FALSE(mutex.TryLock());
    });
    other.join();
    // The first release lowers the depth from 2 to 1, so the other thread's LockFor still times
    // out. The second one frees the mutex.
    EXPECT_TRUE(mutex.Unlock());
    std::thread still_held([&] { EXPECT_FALSE(mutex.LockFor(10)); });
    still_held.join();
    EXPECT_TRUE(mutex.Unlock());
    std::thread free_now([&] {
        // Tried on another thread, because a recursive mutex would let its owner in whether or not
        // it was free.
        EXPECT_TRUE(mutex.TryLock());
        EXPECT_TRUE(mutex.Unlock());
    });
    free_now.join();
}

TEST(MutexTest, HandedOverWhenOwnerEndsHoldingIt) {
    Mutex mutex;
    std::thread owner([&] { mutex.Lock(); });
    owner.join();
    EXPECT_TRUE(mutex.LockFor(1000));
    EXPECT_TRUE(mutex.Unlock());
}

TEST(ClockTest, ManualClockDrivesTickAndWraps) {
    // Starts 5 ms before the 32-bit millisecond count wraps: 2^32 - 5 is 0xFFFFFFFB. Advancing
    // 10000 microseconds adds 10 ms, which gives 5 after the wrap, while the microsecond count
    // goes on without wrapping.
    ManualClock manual((uint64_t{1} << 32) * 1000 - 5000);
    InstallClock(&manual);
    EXPECT_EQ(TickCount32(), 0xFFFFFFFFu - 4);
    manual.Advance(10000);
    EXPECT_EQ(TickCount32(), 5u);
    EXPECT_EQ(MonotonicMicros(), (uint64_t{1} << 32) * 1000 + 5000);
    // Installing null brings the default clock back and answers the one replaced. It has to happen
    // before `manual` is destroyed.
    EXPECT_EQ(InstallClock(nullptr), &manual);
    EXPECT_NE(MonotonicMicros(), manual.NowMicros());
}

TEST(ClockTest, LocalTimeFieldsAreInRange) {
    LocalTime t = LocalTimeNow();
    EXPECT_GE(t.year, 2020);
    EXPECT_TRUE(t.month >= 1 && t.month <= 12);
    EXPECT_TRUE(t.day >= 1 && t.day <= 31);
    EXPECT_TRUE(t.millisecond >= 0 && t.millisecond <= 999);
    EXPECT_TRUE(t.weekday >= 0 && t.weekday <= 6);
}

TEST(DebugOutputTest, SinkCapturesEvenWhenDisabled) {
    std::string captured;
    SetDebugOutputEnabled(false);
    SetDebugSink([&](std::string_view text) { captured.append(text); });
    DebugOutput("one\n");
    DebugOutput("two\n");
    // The sink refers to the local `captured`, so it must be removed before the test returns.
    SetDebugSink(nullptr);
    DebugOutput("three\n");
    EXPECT_EQ(captured, "one\ntwo\n");
}

}  // namespace
}  // namespace platform
