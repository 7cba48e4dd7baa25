/*
 * Runs window timers against a clock that moves only when a test advances it. Each test sets
 * timers, steps the clock and then pumps or peeks, because a due tick reaches the window only when
 * messages are fetched. The window logs what it receives, and the tests count or order the timer
 * messages in that log.
 */
#include <gtest/gtest.h>

#include "tests/platform/ui_test_util.h"

namespace platform::ui {
namespace {

class TimerTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        // Created without kWsVisible, since ticks do not need a shown window; the test that sends
        // mouse input shows it first.
        MakeTop(w_, {0, 0, 10, 10}, kWsPopup);
    }
    int Ticks(uintptr_t id) {
        int n = 0;
        for (const Message& m : w_.Received(kWmTimer)) {
            // A timer message carries its timer's id in wparam, so the comparison adds 1 for a
            // match and 0 otherwise.
            n += m.wparam == id;
        }
        return n;
    }

    RecordingWindow w_;
};

TEST_F(TimerTest, FiresAfterItsPeriodOnceADueTickIsPending) {
    ASSERT_NE(SetTimer(w_.handle(), 4096, 1000), 0u);
    AdvanceMs(999);
    PumpPendingMessages();
    EXPECT_EQ(Ticks(4096), 0);
    AdvanceMs(1);
    PumpPendingMessages();
    EXPECT_EQ(Ticks(4096), 1);
    // A long stall gives one tick, not a burst.
    AdvanceMs(10000);
    PumpPendingMessages();
    EXPECT_EQ(Ticks(4096), 2);
    // The stall's missed periods are not made up later: one more period brings exactly one more
    // tick.
    AdvanceMs(1000);
    PumpPendingMessages();
    EXPECT_EQ(Ticks(4096), 3);
    EXPECT_TRUE(KillTimer(w_.handle(), 4096));
    AdvanceMs(5000);
    PumpPendingMessages();
    EXPECT_EQ(Ticks(4096), 3);
    EXPECT_FALSE(KillTimer(w_.handle(), 4096));
}

TEST_F(TimerTest, TimersArePerWindowAndIdAndResettingRestarts) {
    RecordingWindow other;
    MakeTop(other, {0, 0, 10, 10}, kWsPopup);
    SetTimer(w_.handle(), 1, 100);
    SetTimer(other.handle(), 1, 300);
    SetTimer(w_.handle(), 2, 200);
    AdvanceMs(80);
    SetTimer(w_.handle(), 1, 100);  // restarts: due 100 ms from now
    AdvanceMs(80);
    // At 160 ms the first setting would already have fired at 100; the restarted timer is due at
    // 180.
    PumpPendingMessages();
    EXPECT_EQ(Ticks(1), 0);
    AdvanceMs(40);
    // At 200 ms both timers of w_ are due, while the other window's timer with the same id 1 waits
    // until 300.
    PumpPendingMessages();
    EXPECT_EQ(Ticks(1), 1);
    EXPECT_EQ(Ticks(2), 1);
    EXPECT_EQ(other.Count(kWmTimer), 0);
    AdvanceMs(100);
    PumpPendingMessages();
    EXPECT_EQ(other.Count(kWmTimer), 1);
    KillTimer(w_.handle(), 1);
    KillTimer(w_.handle(), 2);
    KillTimer(other.handle(), 1);
}

// "1 ms" timers tick no faster than the system's granularity.
TEST_F(TimerTest, ShortPeriodsAreTenMilliseconds) {
    SetTimer(w_.handle(), 4098, 1);
    AdvanceMs(9);
    PumpPendingMessages();
    EXPECT_EQ(Ticks(4098), 0);
    AdvanceMs(1);
    PumpPendingMessages();
    EXPECT_EQ(Ticks(4098), 1);
    KillTimer(w_.handle(), 4098);
}

TEST_F(TimerTest, AKilledTimersQueuedTickIsDropped) {
    SetTimer(w_.handle(), 1, 10000);
    AdvanceMs(10000);
    PostMessage(w_.handle(), kWmUser, 0, 0);
    Message m;
    ASSERT_TRUE(PeekMessage(&m));  // the posted message; the tick is queued behind it now
    EXPECT_EQ(m.message, uint32_t(kWmUser));
    EXPECT_TRUE(KillTimer(w_.handle(), 1));
    // Killing the timer also removes a tick that was already due, so the queue is empty.
    EXPECT_FALSE(PeekMessage(&m));
}

TEST_F(TimerTest, TicksComeAfterPendingInputAndPostedMessages) {
    SetTimer(w_.handle(), 7, 100);
    AdvanceMs(100);
    PostMessage(w_.handle(), kWmUser, 0, 0);
    // The move to (5, 5) needs a visible window under it.
    ShowWindow(w_.handle(), kSwShow);
    ASSERT_TRUE(InjectMouseMove({5, 5}));
    PumpPendingMessages();
    // The tick was due before the other two arrived, yet it is delivered last.
    EXPECT_EQ(w_.Sequence({kWmUser, kWmMouseMove, kWmTimer}),
              (std::vector<uint32_t>{kWmUser, kWmMouseMove, kWmTimer}));
    KillTimer(w_.handle(), 7);
}

TEST_F(TimerTest, ADestroyedWindowsTimersStop) {
    RecordingWindow doomed;
    MakeTop(doomed, {0, 0, 10, 10}, kWsPopup);
    WindowHandle h = doomed.handle();
    SetTimer(h, 1, 100);
    doomed.Destroy();
    // The old handle no longer names a window, so setting a timer on it fails with 0.
    EXPECT_EQ(SetTimer(h, 1, 100), 0u);
    AdvanceMs(200);
    EXPECT_EQ(PumpPendingMessages(), 0);
}

}  // namespace
}  // namespace platform::ui
