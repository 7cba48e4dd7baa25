/*
 * Checks the life of a Thread object: starting running or suspended, resuming, joining, abandoning
 * and destroying. A successful Join releases the thread but keeps its exit code, and the object
 * can then be started again. Events and atomics hold the bodies at known points, so that the
 * checks do not hang on how fast a thread runs.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "platform/base/clock.h"
#include "platform/base/event.h"
#include "platform/base/thread.h"

namespace platform {
namespace {

TEST(ThreadTest, RunsBodyAndKeepsExitCodeAfterJoin) {
    Thread thread;
    uint32_t body_thread = 0;
    ASSERT_TRUE(thread.Start(
        [&] {
            body_thread = CurrentThreadId();
            return 42u;
        },
        "worker", StartMode::kRunning));
    // Taken before the join, after which the object no longer holds a thread.
    uint32_t id = thread.Id();
    EXPECT_NE(id, 0u);
    EXPECT_TRUE(thread.Join(kInfinite));
    // `body_thread` is a plain integer; the join orders the body's write before this read.
    EXPECT_EQ(body_thread, id);
    EXPECT_EQ(thread.ExitCode(), 42u);
    EXPECT_FALSE(thread.HasThread());
}

TEST(ThreadTest, SuspendedThreadWaitsForResume) {
    Thread thread;
    std::atomic<bool> ran{false};
    ASSERT_TRUE(thread.Start(
        [&] {
            ran = true;
            return 0u;
        },
        "suspended", StartMode::kSuspended));
    // The timed-out join leaves the thread suspended and still resumable.
    EXPECT_FALSE(thread.Join(30));
    EXPECT_FALSE(ran);
    // Resume answers the suspend count from before the call: 1 for a suspended thread, 0 for a
    // running one as in the next test, and -1 once no thread is held.
    EXPECT_EQ(thread.Resume(), 1);
    EXPECT_TRUE(thread.Join(kInfinite));
    EXPECT_TRUE(ran);
    EXPECT_EQ(thread.Resume(), -1);
}

TEST(ThreadTest, SecondStartIsRefusedWhileHeld) {
    Thread thread;
    // Keeps the first body running, so the second Start surely meets a held thread.
    Event release(ResetPolicy::kManual, false);
    ASSERT_TRUE(thread.Start([&] { return release.Wait(kInfinite) ? 0u : 1u; }, "held",
                             StartMode::kRunning));
    EXPECT_FALSE(thread.Start([] { return 0u; }, "again", StartMode::kRunning));
    EXPECT_EQ(thread.Resume(), 0);
    EXPECT_FALSE(thread.HasEnded());
    release.Set();
    EXPECT_TRUE(thread.Join(kInfinite));
    EXPECT_TRUE(thread.Start([] { return 3u; }, "again", StartMode::kRunning));
    EXPECT_TRUE(thread.Join(kInfinite));
    EXPECT_EQ(thread.ExitCode(), 3u);
}

TEST(ThreadTest, DestroyingSuspendedThreadSkipsBody) {
    std::atomic<bool> ran{false};
    {
        Thread thread;
        ASSERT_TRUE(thread.Start(
            [&] {
                ran = true;
                return 0u;
            },
            "never", StartMode::kSuspended));
    }
    // Read after the scope has destroyed the Thread, which must end the suspended thread without
    // running its body.
    EXPECT_FALSE(ran);
}

TEST(ThreadTest, AbandonedThreadFinishesAlone) {
    // Shared ownership, copied into the body: the abandoned thread may outlive this test's locals,
    // so references to them could dangle.
    auto release = std::make_shared<Event>(ResetPolicy::kManual, false);
    auto finished = std::make_shared<Event>(ResetPolicy::kManual, false);
    {
        Thread thread;
        ASSERT_TRUE(thread.Start(
            [release, finished] {
                release->Wait(kInfinite);
                finished->Set();
                return 0u;
            },
            "stuck", StartMode::kRunning));
        EXPECT_FALSE(thread.Join(10));
        thread.Abandon();
        EXPECT_FALSE(thread.HasThread());
    }
    release->Set();
    // After Abandon there is nothing left to join, so this event is the evidence that the body
    // went on to its end.
    EXPECT_TRUE(finished->Wait(5000));
}

TEST(ThreadTest, IsCurrentOnlyOnItsOwnThread) {
    Thread thread;
    std::atomic<int> inside{-1};
    // Suspended at first, so the main thread's check comes before the body runs.
    ASSERT_TRUE(thread.Start(
        [&] {
            inside = thread.IsCurrent() ? 1 : 0;
            return 0u;
        },
        "self", StartMode::kSuspended));
    EXPECT_FALSE(thread.IsCurrent());
    thread.Resume();
    thread.Join(kInfinite);
    EXPECT_EQ(inside, 1);
}

}  // namespace
}  // namespace platform
