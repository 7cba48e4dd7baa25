// A fixed pool of worker threads fed through three bounded queues: the caller's thread
// takes an idle task record, fills in a function and an argument, queues it, and later
// collects the finished record of that argument. Created with the decoder, destroyed with it.
// Threading: one producing and collecting thread; the workers consume and file. Each queue's
// count and array are touched only under its lock; no thread holds two queue locks at once;
// workers run tasks holding no pool lock.
#pragma once

#include <cstdint>
#include <memory>

#include "player/hevc/base/h265d_threads.h"

namespace h265d {

using H265D_TaskFn = int32_t (*)(void* arg);

struct H265D_Task {
    H265D_TaskFn pfFunc;
    void* pArg;
    int32_t iResult;
};

// Entries 0 .. count - 1 of a fixed array. Condition A is broadcast when an entry arrives
// (and, on the pending queue, when the pool stops); B when one leaves or while the queue
// is full.
struct H265D_Queue {
    std::unique_ptr<H265D_Task*[]> apEntries;
    int32_t iCapacity = 0;
    int32_t iCount = 0;
    H265D_Mutex stLock;
    H265D_Cond stCondA;
    H265D_Cond stCondB;
};

struct H265D_WorkerPool {
    int32_t iStop = 0;
    int32_t iThreadCount = 0;
    std::unique_ptr<H265D_Thread[]> astThreads;
    int32_t iStarted = 0;
    H265D_TaskFn pfStartRoutine = nullptr;  // run once by every worker first (null: none)
    void* pStartArg = nullptr;
    H265D_Queue stFree;     // idle task records, the most recently returned taken first
    H265D_Queue stPending;  // queued tasks, first in first out
    H265D_Queue stDone;     // finished tasks
};

// Creates the pool of `threads` workers; *out is written first, so that a failure (-1: no
// thread count, no memory, a thread not started) leaves what was made for
// h265d_workers_destroy.
int32_t h265d_workers_create(H265D_WorkerPool** out, int32_t threads, H265D_TaskFn start_routine,
                             void* start_arg);
// Queues fn(arg): takes an idle record (waiting for one) and files it as pending.
void h265d_workers_queue(H265D_WorkerPool* pool, H265D_TaskFn fn, void* arg);
// Waits for the finished task of `arg`, returns its record to the idle ones, answers its result.
int32_t h265d_workers_collect(H265D_WorkerPool* pool, void* arg);
// Stops and joins every worker (pending tasks stay unrun) and frees the pool; null is allowed.
void h265d_workers_destroy(H265D_WorkerPool* pool);

}  // namespace h265d
