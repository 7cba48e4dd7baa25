// The control's worker thread: passes until non-zero or stop, cooperative
// stops that wake sleeps, a pass that overruns the stop time-out is waited
// for (never killed), stops and starts from the pass itself, and a start that
// meets the pass ending the thread.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "control/base/thread_ex.h"
#include "platform/base/debug_output.h"
#include "platform/base/event.h"

namespace {

using platform::Event;
using platform::ResetPolicy;

constexpr uint32_t kGuardMs = 30000;  // a generous bound for events on a loaded machine

class CountingThread : public CThreadEx {
public:
    ~CountingThread() override { Stop(); }

    std::atomic<int> passes{0};
    std::atomic<int> end_after{0};  // 0: never end by itself
    std::atomic<void*> seen_data{nullptr};
    Event passed{ResetPolicy::kAuto, false};
    Event ended{ResetPolicy::kManual, false};  // a pass answered non-zero

protected:
    int OnThreadLoop(void* data) override {
        seen_data = data;
        const int n = ++passes;
        passed.Set();
        if (end_after != 0 && n >= end_after) {
            ended.Set();
            return 7;
        }
        SleepUnlessStopped(2);
        return 0;
    }
};

TEST(ThreadExTest, RunsPassesUntilAPassAnswersNonZero) {
    CountingThread thread;
    thread.end_after = 3;
    int data = 0;
    ASSERT_EQ(thread.Start(&data), 0);
    ASSERT_TRUE(thread.ended.Wait(kGuardMs));
    thread.Stop();  // joins; a thread that ended makes no further pass
    EXPECT_EQ(thread.passes, 3);
    EXPECT_EQ(thread.seen_data, &data);
    // A thread that ended starts again.
    thread.ended.Reset();
    thread.end_after = 5;
    ASSERT_EQ(thread.Start(&data), 0);
    EXPECT_EQ(thread.Stop(), 0);
    EXPECT_FALSE(thread.IsRunning());
}

TEST(ThreadExTest, StartWhileRunningAndStopWhenIdleAnswerZero) {
    CountingThread thread;
    EXPECT_EQ(thread.Stop(), 0);  // never started
    ASSERT_EQ(thread.Start(nullptr), 0);
    ASSERT_TRUE(thread.passed.Wait(kGuardMs));
    EXPECT_EQ(thread.Start(nullptr), 0);
    EXPECT_TRUE(thread.IsRunning());
    thread.Stop();
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_TRUE(thread.IsStopRequested());
    EXPECT_EQ(thread.Stop(), 0);  // twice
}

// Its first pass ends the thread once told to go.
class EndingThread : public CThreadEx {
public:
    ~EndingThread() override { Stop(); }
    Event in_first_pass{ResetPolicy::kManual, false};
    Event go{ResetPolicy::kManual, false};
    Event second_pass{ResetPolicy::kManual, false};

protected:
    int OnThreadLoop(void*) override {
        if (!in_first_pass.IsSignalled()) {
            in_first_pass.Set();
            go.Wait(kGuardMs);
            return 7;
        }
        second_pass.Set();
        SleepUnlessStopped(2);
        return 0;
    }
};

// The caller's start is not lost to a pass that ends the thread meanwhile
// (a reader told to play while it reports the end of its file).
TEST(ThreadExTest, AStartDuringTheEndingPassKeepsTheThreadRunning) {
    EndingThread thread;
    ASSERT_EQ(thread.Start(nullptr), 0);
    ASSERT_TRUE(thread.in_first_pass.Wait(kGuardMs));
    EXPECT_EQ(thread.Start(nullptr), 0);
    thread.go.Set();
    ASSERT_TRUE(thread.second_pass.Wait(kGuardMs));
    EXPECT_TRUE(thread.IsRunning());
    EXPECT_EQ(thread.Stop(), 0);
    EXPECT_FALSE(thread.IsRunning());
}

class SleepingThread : public CThreadEx {
public:
    ~SleepingThread() override { Stop(); }
    Event sleeping{ResetPolicy::kManual, false};
    std::atomic<bool> woke_by_stop{false};

protected:
    int OnThreadLoop(void*) override {
        sleeping.Set();
        woke_by_stop = !SleepUnlessStopped(platform::kInfinite);
        return 0;
    }
};

TEST(ThreadExTest, StopWakesASleepingPass) {
    SleepingThread thread;
    ASSERT_EQ(thread.Start(nullptr), 0);
    ASSERT_TRUE(thread.sleeping.Wait(kGuardMs));
    thread.Stop();  // would never return if the sleep were not woken
    EXPECT_TRUE(thread.woke_by_stop);
    EXPECT_FALSE(thread.IsRunning());
}

// A pass that ignores the stop flag until the test lets it go.
class StubbornThread : public CThreadEx {
public:
    ~StubbornThread() override { Stop(); }
    Event inside{ResetPolicy::kManual, false};
    Event release{ResetPolicy::kManual, false};
    std::atomic<bool> finished{false};

protected:
    int OnThreadLoop(void*) override {
        inside.Set();
        release.Wait(platform::kInfinite);
        finished = true;
        return 1;
    }
};

TEST(ThreadExTest, APassOverrunningTheStopTimeOutIsWaitedForNotKilled) {
    StubbornThread thread;
    Event overrun(ResetPolicy::kManual, false);
    platform::SetDebugSink([&](std::string_view text) {
        if (text.find("did not stop within 1000 ms") != std::string_view::npos) {
            overrun.Set();
        }
    });
    ASSERT_EQ(thread.Start(nullptr), 0);
    ASSERT_TRUE(thread.inside.Wait(kGuardMs));
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        thread.Stop();
        stopped = true;
    });
    ASSERT_TRUE(overrun.Wait(kGuardMs));  // the time-out passed and was reported
    EXPECT_FALSE(stopped);                // yet Stop still waits for the pass
    thread.release.Set();
    stopper.join();
    EXPECT_TRUE(thread.finished);
    EXPECT_FALSE(thread.IsRunning());
    platform::SetDebugSink({});
}

// Stops and restarts itself from inside its pass.
class SelfStoppingThread : public CThreadEx {
public:
    ~SelfStoppingThread() override { Stop(); }
    std::atomic<int> passes{0};
    std::atomic<int> start_result{-9};
    Event ended{ResetPolicy::kManual, false};

protected:
    int OnThreadLoop(void*) override {
        if (++passes == 2) {
            Stop();  // only requests: a thread cannot join itself
            start_result = Start(nullptr);
            ended.Set();
        }
        return 0;
    }
};

TEST(ThreadExTest, APassStoppingItsOwnThreadEndsIt) {
    SelfStoppingThread thread;
    ASSERT_EQ(thread.Start(nullptr), 0);
    ASSERT_TRUE(thread.ended.Wait(kGuardMs));
    thread.Stop();
    EXPECT_EQ(thread.passes, 2);
    EXPECT_EQ(thread.start_result, 0);
    EXPECT_FALSE(thread.IsRunning());
}

TEST(ThreadExTest, ConcurrentStartsAndStopsLeaveOneConsistentThread) {
    CountingThread thread;
    std::thread a([&] {
        for (int i = 0; i < 50; ++i) {
            thread.Start(nullptr);
        }
    });
    std::thread b([&] {
        for (int i = 0; i < 50; ++i) {
            thread.Stop();
        }
    });
    a.join();
    b.join();
    thread.Stop();
    EXPECT_FALSE(thread.IsRunning());
    ASSERT_EQ(thread.Start(nullptr), 0);
    EXPECT_TRUE(thread.IsRunning());
}

}  // namespace
