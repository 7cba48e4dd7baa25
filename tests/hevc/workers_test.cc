// The decoder's thread layer and worker pool: results travel back by argument, tasks that
// finish out of order are each collected by their own argument, a collect waits for its
// task, every worker runs the start routine once and ends when the pool is destroyed.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/base/event.h"
#include "player/hevc/base/h265d_threads.h"
#include "player/hevc/threads/h265d_workers.h"

namespace {

using namespace h265d;

constexpr uint32_t kGuardMs = 30000;

struct Gated {
    platform::Event started{platform::ResetPolicy::kManual, false};
    platform::Event open{platform::ResetPolicy::kManual, false};
    int32_t result = 0;
};

// Signals that it runs, then waits for its gate; answers its result.
int32_t gated_task(void* arg) {
    auto* g = static_cast<Gated*>(arg);
    g->started.Set();
    return g->open.Wait(kGuardMs) ? g->result : -1;
}

std::atomic<int> g_setups{0};
int32_t count_setup(void*) {
    g_setups++;
    return 0;
}

struct Counted {
    std::atomic<int>* runs;
    int32_t result;
};
int32_t counted_task(void* arg) {
    auto* c = static_cast<Counted*>(arg);
    (*c->runs)++;
    return c->result;
}

TEST(HevcThreads, JoinGivesTheStartFunctionsResult) {
    H265D_Thread t;
    ASSERT_EQ(h265d_thread_create(
                  &t, "h265d-test", [](void*) { return int32_t{5}; }, nullptr),
              0);
    int32_t result = 0;
    EXPECT_EQ(h265d_thread_join(&t, &result), 0);
    EXPECT_EQ(result, 5);
    EXPECT_EQ(h265d_thread_join(&t, &result), -1) << "a joined thread is gone";
}

// A broadcast wakes every waiter, and a waiter that checks its flag under the lock never
// misses it, however the threads interleave.
TEST(HevcThreads, BroadcastWakesEveryWaiter) {
    for (int round = 0; round < 20; round++) {
        H265D_Mutex m;
        H265D_Cond c;
        bool go = false;
        std::atomic<int> woken{0};
        std::vector<std::thread> waiters;
        for (int i = 0; i < 4; i++) {
            waiters.emplace_back([&] {
                H265D_Lock hold(&m);
                while (!go)
                    h265d_cond_wait(&c, &m);
                woken++;
            });
        }
        {
            H265D_Lock hold(&m);
            go = true;
        }
        h265d_cond_broadcast(&c);
        for (auto& w : waiters)
            w.join();
        EXPECT_EQ(woken.load(), 4);
    }
}

TEST(HevcWorkers, CreationIsRefusedWithoutThreads) {
    H265D_WorkerPool* pool = reinterpret_cast<H265D_WorkerPool*>(1);
    EXPECT_EQ(h265d_workers_create(&pool, 0, nullptr, nullptr), -1);
    EXPECT_EQ(pool, nullptr);
    h265d_workers_destroy(pool);
}

// Collecting a task that has not finished waits for it; two tasks finishing in the opposite
// order of queueing are each collected by their own argument.
TEST(HevcWorkers, TasksAreCollectedByTheirArgumentWhateverOrderTheyEndIn) {
    H265D_WorkerPool* pool = nullptr;
    ASSERT_EQ(h265d_workers_create(&pool, 2, nullptr, nullptr), 0);
    Gated first, second;
    first.result = 11;
    second.result = 22;
    h265d_workers_queue(pool, gated_task, &first);
    h265d_workers_queue(pool, gated_task, &second);
    ASSERT_TRUE(first.started.Wait(kGuardMs));
    ASSERT_TRUE(second.started.Wait(kGuardMs));
    std::atomic<int32_t> collected{0};
    std::thread collector([&] { collected = h265d_workers_collect(pool, &first); });
    second.open.Set();  // the second ends first
    EXPECT_EQ(collected.load(), 0) << "the first task cannot have ended";
    first.open.Set();
    collector.join();
    EXPECT_EQ(collected.load(), 11);
    EXPECT_EQ(h265d_workers_collect(pool, &second), 22);
    h265d_workers_destroy(pool);
}

// Many tasks through a small pool, never more in flight than workers (the decoder's rule):
// every task runs once and each result comes back to its own argument.
TEST(HevcWorkers, ManyTasksThroughAFewWorkers) {
    for (int workers : {1, 3, 8}) {
        SCOPED_TRACE(workers);
        g_setups = 0;
        H265D_WorkerPool* pool = nullptr;
        ASSERT_EQ(h265d_workers_create(&pool, workers, count_setup, nullptr), 0);
        std::atomic<int> runs{0};
        std::vector<Counted> tasks(workers);
        std::vector<bool> in_flight(workers, false);
        for (int i = 0; i < 500; i++) {
            Counted& t = tasks[i % workers];
            if (in_flight[i % workers]) {
                EXPECT_EQ(h265d_workers_collect(pool, &t), t.result);
            }
            t = {&runs, i};
            in_flight[i % workers] = true;
            h265d_workers_queue(pool, counted_task, &t);
        }
        for (int k = 0; k < workers; k++)
            EXPECT_EQ(h265d_workers_collect(pool, &tasks[k]), tasks[k].result);
        EXPECT_EQ(runs.load(), 500);
        h265d_workers_destroy(pool);  // joins: every worker has run the start routine
        EXPECT_EQ(g_setups.load(), workers);
    }
}

// Destroying a pool whose workers are idle, or that still holds tasks nobody collected, ends
// every worker and frees every record (the leak checker sees the rest).
TEST(HevcWorkers, DestroyEndsIdleWorkersAndFreesUncollectedRecords) {
    H265D_WorkerPool* pool = nullptr;
    ASSERT_EQ(h265d_workers_create(&pool, 4, nullptr, nullptr), 0);
    h265d_workers_destroy(pool);
    ASSERT_EQ(h265d_workers_create(&pool, 2, nullptr, nullptr), 0);
    std::atomic<int> runs{0};
    Counted a{&runs, 1}, b{&runs, 2};
    h265d_workers_queue(pool, counted_task, &a);
    h265d_workers_queue(pool, counted_task, &b);
    EXPECT_EQ(h265d_workers_collect(pool, &a), 1);
    h265d_workers_destroy(pool);  // b is pending, running or filed: never collected
    EXPECT_GE(runs.load(), 1);
}

}  // namespace
