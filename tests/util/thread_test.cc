/*
 * Runs threads through start, loop, end processing, stop and restart, and checks the exit codes
 * and the order of these phases. Worker scripts each phase through a callback and records in
 * atomics what ran and where; a run goes through on_start, then on_loop until it answers non-zero,
 * throws or a stop is requested, then OnThreadEnd with the exit code. Callbacks are plain members
 * read by the worker thread, so they are set while no run can be using them. Events mark the
 * points a test must wait for, and Stop serves as the final wait even for a run that ended by
 * itself. The later tests hold a thread inside its end processing, or in a loop pass, to provoke
 * races with Stop, Start and destruction.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <thread>

#include "platform/base/thread.h"
#include "util/vthread.h"

namespace VELDRA {
namespace {

constexpr uint32_t kForever = 0xFFFFFFFF;

// A thread whose start, loop and end are given as functions; it records every end.
class Worker : public CVThread {
public:
    std::function<int()> on_start;
    std::function<int()> on_loop;
    std::function<void(int)> on_end;
    std::atomic<int> loops{0};
    std::atomic<int> ends{0};
    std::atomic<int> last_code{0};
    std::atomic<uint32_t> end_thread{0};
    CVEvent ended{CVEvent::kManualReset};

    // Stops here and not just in the base destructor: by then the callbacks and atomics would be
    // gone while the thread might still use them.
    ~Worker() override { Stop(); }

protected:
    // A missing callback counts as 0, which lets the loop begin. Any other answer ends the run
    // with that code before the first pass.
    int OnThreadStart(void*) override { return on_start ? on_start() : 0; }
    int OnThreadLoop(void*) override {
        // Counted before the callback runs, so on_loop sees the number of its own pass, starting
        // at 1.
        ++loops;
        if (on_loop) {
            return on_loop();
        }
        // Keeps a worker without a callback from spinning while it waits to be stopped.
        v_sleep(1);
        return 0;
    }
    void OnThreadEnd(void*, int code) override {
        last_code = code;
        end_thread = platform::CurrentThreadId();
        if (on_end) {
            on_end(code);
        }
        ++ends;
        // Signalled last, so a test that wakes on it sees the final code, thread id and count. The
        // thread is still inside its end processing at this point, so a restart needs a Stop
        // first.
        ended.Set();
    }
};

// One way for a run to end without Stop. The code from the start, from the third pass or from the
// exception handling must reach the end hook unchanged, and expect_loop tells whether a pass may
// have happened.
struct SelfEndCase {
    const char* name;
    int start_code;
    int loop_code;  // answered by the third pass
    bool loop_throws;
    int expected_code;
    bool expect_loop;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const SelfEndCase& c, std::ostream* os) {
    *os << c.name;
}

class ThreadEndsByItself : public ::testing::TestWithParam<SelfEndCase> {};

TEST_P(ThreadEndsByItself, EndHookGetsTheExitCodeOnce) {
    const SelfEndCase& c = GetParam();
    Worker worker;
    worker.on_start = [&] { return c.start_code; };
    worker.on_loop = [&]() -> int {
        // Passes 1 and 2 answer 0 and go on; pass 3 throws or gives the final code, so the end is
        // shown to come from a running loop.
        if (worker.loops < 3) {
            return 0;
        }
        if (c.loop_throws) {
            throw std::runtime_error("broken");
        }
        return c.loop_code;
    };
    ASSERT_EQ(worker.Start(), V_OK);
    ASSERT_EQ(worker.ended.Wait(kForever), V_OK);
    EXPECT_EQ(worker.last_code, c.expected_code);
    EXPECT_EQ(worker.loops > 0, c.expect_loop);
    // The run has ended by itself, so Stop has nothing to end. The count checked next shows that
    // it did not run the end processing a second time.
    EXPECT_EQ(worker.Stop(), V_ERR_THREAD_NOT_RUNNING);
    EXPECT_EQ(worker.ends, 1);
    EXPECT_FALSE(worker.IsRunning());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ThreadEndsByItself,
    ::testing::Values(SelfEndCase{"StartRefuses", 5, 0, false, 5, false},
                      SelfEndCase{"LoopAnswersNonZero", 0, 7, false, 7, true},
                      SelfEndCase{"BodyThrows", 0, 0, true, V_ERR_THREAD_EXCEPTION, true}),
    [](const ::testing::TestParamInfo<SelfEndCase>& info) { return info.param.name; });

TEST(ThreadTest, StartStopAndTheirRefusals) {
    Worker worker;
    EXPECT_EQ(worker.Resume(), -1) << "no thread yet";
    EXPECT_EQ(worker.Stop(), V_ERR_THREAD_NOT_RUNNING);
    ASSERT_EQ(worker.Start(), V_OK);
    EXPECT_NE(worker.GetThreadId(), 0u);
    EXPECT_TRUE(worker.IsRunning());
    EXPECT_EQ(worker.Start(), V_ERR_THREAD_RUNNING);
    EXPECT_EQ(worker.Stop(), V_OK);
    EXPECT_EQ(worker.last_code, 0);
    EXPECT_NE(worker.end_thread, platform::CurrentThreadId()) << "the end ran on the worker";
    EXPECT_EQ(worker.Stop(), V_ERR_THREAD_NOT_RUNNING);
    EXPECT_EQ(worker.ends, 1);
    // The request is still set after the run has ended and after a second, refused Stop.
    EXPECT_TRUE(worker.IsStopRequested());
}

TEST(ThreadTest, RestartsAfterEndingByItself) {
    Worker worker;
    worker.on_loop = [] { return 3; };
    for (int run = 1; run <= 3; ++run) {
        // The event is manual-reset and stays set after a run. Without this, the wait in run 2
        // would return at once on the signal of run 1, and the count could be read too early.
        worker.ended.Reset();
        ASSERT_EQ(worker.Start(), V_OK) << "run " << run;
        ASSERT_EQ(worker.ended.Wait(kForever), V_OK);
        EXPECT_EQ(worker.ends, run);
        // Waits until the run has truly ended; a Start before that is refused.
        EXPECT_EQ(worker.Stop(), V_ERR_THREAD_NOT_RUNNING);
    }
}

TEST(ThreadTest, SuspendedStartRunsOnlyAfterResume) {
    Worker worker;
    CVEvent resumed(CVEvent::kManualReset);
    // Evaluated on the worker: a thread that ran before Resume would find the event unset and end
    // with 9 in place of the expected 0. That is why the event is set before Resume is called.
    worker.on_start = [&] { return resumed.Wait(0) == V_OK ? 0 : 9; };
    ASSERT_EQ(worker.Start(nullptr, CVThread::StartMode::kSuspended), V_OK);
    EXPECT_TRUE(worker.IsRunning());
    resumed.Set();
    EXPECT_EQ(worker.Resume(), 1);
    EXPECT_EQ(worker.Stop(), V_OK);
    EXPECT_EQ(worker.last_code, 0);
}

TEST(ThreadTest, StopOfASuspendedThreadLetsItEndAtOnce) {
    Worker worker;
    worker.SetStopTimeout(60000);  // a stop that waited for the time-out would hang the test
    ASSERT_EQ(worker.Start(nullptr, CVThread::StartMode::kSuspended), V_OK);
    EXPECT_EQ(worker.Stop(), V_OK);
    EXPECT_EQ(worker.ends, 1);
    EXPECT_EQ(worker.last_code, 0);
    EXPECT_EQ(worker.loops, 0) << "the stop was seen before the first pass";
}

TEST(ThreadTest, StopOnTheWorkerAnswersNotRunningAndEndsTheLoop) {
    Worker worker;
    std::atomic<int> answer{0};
    worker.on_loop = [&] {
        // A thread cannot wait for its own end, so this call must return at once. It still leaves
        // the stop request behind: the pass answers 0, yet no second pass follows.
        answer = worker.Stop();
        return 0;
    };
    ASSERT_EQ(worker.Start(), V_OK);
    ASSERT_EQ(worker.ended.Wait(kForever), V_OK);
    EXPECT_EQ(answer, V_ERR_THREAD_NOT_RUNNING);
    EXPECT_EQ(worker.last_code, 0);
    EXPECT_EQ(worker.loops, 1);
}

TEST(ThreadTest, PriorityAndLevelAreClamped) {
    Worker worker;
    EXPECT_EQ(worker.GetPriority(), -1);
    EXPECT_EQ(worker.GetLevel(), 51);
    // Priority is held to -1..6 and level to 1..99, so 9 becomes 6 and 0 becomes 1. The later call
    // on the running thread checks the other ends: -7 becomes -1 and 150 becomes 99.
    worker.SetPriority(9, 0);
    EXPECT_EQ(worker.GetPriority(), 6);
    EXPECT_EQ(worker.GetLevel(), 1);
    ASSERT_EQ(worker.Start(), V_OK);
    worker.SetPriority(-7, 150);
    EXPECT_EQ(worker.GetPriority(), -1);
    EXPECT_EQ(worker.GetLevel(), 99);
    EXPECT_EQ(worker.Stop(), V_OK);
}

// Plain-function hooks replace the virtual operations.
struct HookCalls {
    // Passed to Start as the argument and handed on to each hook, since hooks without captures
    // have no other way to reach the test's data.
    std::atomic<int> starts{0}, loops{0}, ends{0}, code{0};
};

TEST(ThreadTest, HooksReplaceTheVirtualOperations) {
    Worker worker;
    HookCalls calls;
    worker.SetHooks([](void* a) { return ++static_cast<HookCalls*>(a)->starts, 0; },
                    [](void* a) { return ++static_cast<HookCalls*>(a)->loops >= 4 ? 11 : 0; },
                    [](void* a, int code) {
                        auto* c = static_cast<HookCalls*>(a);
                        c->code = code;
                        ++c->ends;
                    });
    ASSERT_EQ(worker.Start(&calls), V_OK);
    // Polls because the end hook replaces OnThreadEnd, so the worker's ended event is never set
    // here.
    while (worker.IsRunning()) {
        v_sleep(1);
    }
    worker.Stop();  // waits for the end hook to have returned
    EXPECT_EQ(calls.starts, 1);
    EXPECT_EQ(calls.loops, 4);
    EXPECT_EQ(calls.ends, 1);
    EXPECT_EQ(calls.code, 11);
    EXPECT_EQ(worker.ends, 0) << "OnThreadEnd replaced by the hook";
}

// The end race: the worker has cleared its running flag and is still in its
// end processing when another thread stops, restarts or destroys it.
class EndRaceTest : public ::testing::Test {
protected:
    // The end processing sets entered_ and then blocks on release_, which holds the thread in the
    // window under test. Both are manual-reset, so they stay set once signalled, and as fixture
    // members they outlive the threads that use them.
    CVEvent entered_{CVEvent::kManualReset};
    CVEvent release_{CVEvent::kManualReset};
};

TEST_F(EndRaceTest, StartIsRefusedAndStopWaitsUntilTheEndReturned) {
    Worker worker;
    std::atomic<bool> end_finished{false};
    worker.on_loop = [] { return 1; };
    worker.on_end = [&](int) {
        entered_.Set();
        release_.Wait(kForever);
        end_finished = true;
    };
    ASSERT_EQ(worker.Start(), V_OK);
    ASSERT_EQ(entered_.Wait(kForever), V_OK);
    EXPECT_FALSE(worker.IsRunning());
    EXPECT_EQ(worker.Start(), V_ERR_THREAD_RUNNING) << "the previous run has not ended";

    std::atomic<int> answer{0};
    std::atomic<bool> finished_when_stop_returned{false};
    std::thread stopper([&] {
        // The flag is sampled right after Stop returns; had Stop come back before the end
        // processing finished, the sample would be false.
        answer = worker.Stop();
        finished_when_stop_returned = end_finished.load();
    });
    // A stopper slower than this does not fail the test; the wait is then merely not exercised.
    v_sleep(30);  // let the stopper reach its wait
    release_.Set();
    stopper.join();
    EXPECT_EQ(answer, V_ERR_THREAD_NOT_RUNNING);
    EXPECT_TRUE(finished_when_stop_returned);
    // A run that only the stop ends, so that it is surely running when stopped.
    worker.on_loop = nullptr;
    // on_end is still installed, but release_ remains set, so the end of this run passes the gate
    // without blocking.
    EXPECT_EQ(worker.Start(), V_OK);
    EXPECT_EQ(worker.Stop(), V_OK);
}

// The end hook touches its thread after the gate: a destructor that did not
// wait would free it first (AddressSanitizer reports the use).
struct GatedEnd {
    CVThread* thread;
    CVEvent* entered;
    CVEvent* release;
    // Starts as true, so reading false afterwards proves that the hook got past the gate and
    // really asked the thread.
    std::atomic<bool> running_after_release{true};
};

TEST_F(EndRaceTest, DestructorWaitsUntilTheEndReturned) {
    // A plain CVThread with hooks, because the wait under test is the one in the base destructor;
    // Worker's own destructor would have called Stop first.
    auto* thread = new CVThread();
    GatedEnd gate{thread, &entered_, &release_};
    thread->SetHooks(
        nullptr, [](void*) { return 1; },
        [](void* a, int) {
            auto* g = static_cast<GatedEnd*>(a);
            g->entered->Set();
            g->release->Wait(kForever);
            g->running_after_release = g->thread->IsRunning();
        });
    ASSERT_EQ(thread->Start(&gate), V_OK);
    ASSERT_EQ(entered_.Wait(kForever), V_OK);
    // The delete blocks until the gate opens, so it needs its own thread while this one sets
    // release_. Joining it also keeps the gate on this stack alive until the hook has finished
    // with it.
    std::thread deleter([&] { delete thread; });
    v_sleep(30);  // let the destructor reach its wait
    release_.Set();
    deleter.join();
    EXPECT_FALSE(gate.running_after_release);
}

// Deletes itself from its own end processing, as the receive threads do.
class SelfDeleting : public CVThread {
public:
    explicit SelfDeleting(CVEvent* done) : done_(done) {}

protected:
    int OnThreadLoop(void*) override { return 2; }
    void OnThreadEnd(void*, int) override {
        // Copied to a local because done_ is gone after the delete. Signalling last tells the test
        // that the destructor has returned, which on this thread must not wait for the thread's
        // own end.
        CVEvent* done = done_;
        delete this;
        done->Set();
    }

private:
    CVEvent* done_;
};

TEST(ThreadTest, DeletesItselfInItsEndProcessing) {
    for (int i = 0; i < 20; ++i) {
        CVEvent done;
        auto* thread = new SelfDeleting(&done);
        ASSERT_EQ(thread->Start(), V_OK);
        ASSERT_EQ(done.Wait(kForever), V_OK);
    }
}

TEST(ThreadTest, StopRacingTheThreadsOwnEndIsClean) {
    for (int i = 0; i < 200; ++i) {
        auto worker = std::make_unique<Worker>();
        worker->on_loop = [] { return 4; };
        ASSERT_EQ(worker->Start(), V_OK);
        int answer = worker->Stop();
        // Either side may win. If the stop comes first, Stop answers V_OK.
        EXPECT_TRUE(answer == V_OK || answer == V_ERR_THREAD_NOT_RUNNING) << answer;
        EXPECT_EQ(worker->ends, 1) << "Stop returned before the end processing";
        EXPECT_TRUE(worker->last_code == 0 || worker->last_code == 4);
        // Not running means that the loop ended the run, so the code must be 4. V_OK does not
        // imply 0, because the stop may arrive while a pass is already answering 4.
        if (answer == V_ERR_THREAD_NOT_RUNNING) {
            EXPECT_EQ(worker->last_code, 4);
        }
    }
}

// After the time-out Stop runs the end processing itself, with V_ERR_THREAD_TERMINATED as the
// code, and detaches the object from the stuck thread so that it can start again.
TEST(ThreadTest, AStuckThreadIsGivenUpAndItsEndRunsOnTheCaller) {
    Worker worker;
    CVEvent release(CVEvent::kManualReset);
    CVEvent body_entered(CVEvent::kManualReset);
    CVEvent body_left(CVEvent::kManualReset);
    worker.SetStopTimeout(50);
    worker.on_loop = [&] {
        body_entered.Set();
        release.Wait(kForever);  // ignores the stop request
        body_left.Set();
        return 1;
    };
    ASSERT_EQ(worker.Start(), V_OK);
    // Without this wait the stop could be seen before the first pass, and the run would end
    // normally instead of getting stuck.
    ASSERT_EQ(body_entered.Wait(kForever), V_OK);
    EXPECT_EQ(worker.Stop(), V_OK);
    EXPECT_EQ(worker.ends, 1);
    EXPECT_EQ(worker.last_code, V_ERR_THREAD_TERMINATED);
    EXPECT_EQ(worker.end_thread, platform::CurrentThreadId());
    EXPECT_FALSE(worker.IsRunning());
    EXPECT_EQ(worker.Stop(), V_ERR_THREAD_NOT_RUNNING);

    release.Set();
    // The stuck callback uses events on this stack, so the test must not leave before the callback
    // is done with them.
    ASSERT_EQ(body_left.Wait(kForever), V_OK);
    v_sleep(20);  // the abandoned thread returns without touching the object
    EXPECT_EQ(worker.ends, 1) << "the given-up thread must not end a second time";
    // Assigning destroys the old callback, so it has to come after the abandoned thread has left
    // it.
    worker.on_loop = nullptr;
    EXPECT_EQ(worker.Start(), V_OK) << "a given-up run does not block a new one";
    EXPECT_EQ(worker.Stop(), V_OK);
}

}  // namespace
}  // namespace VELDRA
