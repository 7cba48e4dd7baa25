/*
 * Runs queued functions on a fixed set of threads and hands their results back. One task record
 * exists per thread, and it circulates: h265d_workers_queue takes it from the free queue, fills it
 * and puts it in the pending queue; a worker runs it and moves it to the done queue;
 * h265d_workers_collect returns it to the free queue. Each queue has its own lock, with stCondA
 * signalling an added entry and stCondB a removed one. Each task queued must therefore be
 * collected, or its record stays out of use.
 */
#include "player/hevc/threads/h265d_workers.h"

#include <algorithm>
#include <new>

namespace h265d {

namespace {

bool queue_init(H265D_Queue* q, int32_t capacity) {
    // The spare slot keeps &apEntries[iCount] a real element when the queue is full, as
    // queue_remove forms that address.
    q->apEntries.reset(new (std::nothrow) H265D_Task*[capacity + 1]());
    q->iCapacity = capacity;
    q->iCount = 0;
    return q->apEntries != nullptr;
}

// Appends an entry, waiting while the queue is full. At most one record per worker exists
// and the queues hold as many, so the wait ends as soon as the record in hand is placed.
void queue_push(H265D_Queue* q, H265D_Task* task) {
    {
        H265D_Lock hold(&q->stLock);
        while (q->iCount == q->iCapacity)
            h265d_cond_wait(&q->stCondB, &q->stLock);
        q->apEntries[q->iCount++] = task;
    }
    // Wakes all waiters, since collectors of different tasks share this condition and a single
    // wake-up could reach the wrong one.
    h265d_cond_broadcast(&q->stCondA);
}

// Removes entry i, moving the ones after it up.
H265D_Task* queue_remove(H265D_Queue* q, int32_t i) {
    H265D_Task* task = q->apEntries[i];
    // With 3 entries and i = 0, entries 1 and 2 move to 0 and 1, then slot 2 is cleared. The
    // caller holds the queue's lock.
    std::copy(&q->apEntries[i + 1], &q->apEntries[q->iCount], &q->apEntries[i]);
    q->apEntries[--q->iCount] = nullptr;
    return task;
}

H265D_Task* take_free(H265D_WorkerPool* pool) {
    H265D_Queue* q = &pool->stFree;
    H265D_Lock hold(&q->stLock);
    // Blocks while every record is pending, running or uncollected: with 4 threads, a fifth task
    // waits until one is collected.
    while (q->iCount == 0)
        h265d_cond_wait(&q->stCondA, &q->stLock);
    H265D_Task* task = queue_remove(q, q->iCount - 1);
    h265d_cond_broadcast(&q->stCondB);
    return task;
}

// Null once the pool stops.
H265D_Task* take_pending(H265D_WorkerPool* pool) {
    H265D_Queue* q = &pool->stPending;
    H265D_Lock hold(&q->stLock);
    while (!pool->iStop && q->iCount == 0)
        h265d_cond_wait(&q->stCondA, &q->stLock);
    // The oldest task goes first. A stop wins over pending tasks, which are then left unrun.
    return pool->iStop ? nullptr : queue_remove(q, 0);
}

int32_t worker_main(void* arg) {
    auto* pool = static_cast<H265D_WorkerPool*>(arg);
    if (pool->pfStartRoutine != nullptr)
        pool->pfStartRoutine(pool->pStartArg);
    while (H265D_Task* task = take_pending(pool)) {
        task->iResult = task->pfFunc(task->pArg);
        queue_push(&pool->stDone, task);
    }
    return 0;
}

void free_records(H265D_Queue* q) {
    for (int32_t i = 0; i < q->iCount; i++) {
        delete q->apEntries[i];
        q->apEntries[i] = nullptr;
    }
    q->iCount = 0;
}

}  // namespace

int32_t h265d_workers_create(H265D_WorkerPool** out, int32_t threads, H265D_TaskFn start_routine,
                             void* start_arg) {
    *out = nullptr;
    if (threads <= 0)
        return -1;
    // Stored in *out before the rest is built, so after a failure h265d_workers_destroy can take
    // the partial pool.
    auto* pool = new (std::nothrow) H265D_WorkerPool;
    *out = pool;
    if (pool == nullptr)
        return -1;
    pool->iThreadCount = threads;
    pool->pfStartRoutine = start_routine;
    pool->pStartArg = start_arg;
    pool->astThreads.reset(new (std::nothrow) H265D_Thread[threads]);
    if (pool->astThreads == nullptr || !queue_init(&pool->stFree, threads) ||
        !queue_init(&pool->stPending, threads) || !queue_init(&pool->stDone, threads)) {
        return -1;
    }
    for (int32_t i = 0; i < threads; i++) {
        auto* task = new (std::nothrow) H265D_Task{};
        if (task == nullptr)
            return -1;
        queue_push(&pool->stFree, task);
    }
    // iStarted counts only threads that were created, which are the ones to join.
    for (; pool->iStarted < threads; pool->iStarted++) {
        if (h265d_thread_create(&pool->astThreads[pool->iStarted], "h265d-worker", worker_main,
                                pool) != 0) {
            return -1;
        }
    }
    return 0;
}

void h265d_workers_queue(H265D_WorkerPool* pool, H265D_TaskFn fn, void* arg) {
    H265D_Task* task = take_free(pool);
    task->pfFunc = fn;
    task->pArg = arg;
    queue_push(&pool->stPending, task);
}

int32_t h265d_workers_collect(H265D_WorkerPool* pool, void* arg) {
    H265D_Queue* q = &pool->stDone;
    H265D_Task* task = nullptr;
    {
        H265D_Lock hold(&q->stLock);
        for (;;) {
            H265D_Task** first = q->apEntries.get();
            H265D_Task** end = first + q->iCount;
            // Tasks are told apart by their argument alone, so those outstanding together need
            // distinct ones; the wait does not end for an argument never queued.
            H265D_Task** at =
                std::find_if(first, end, [arg](const H265D_Task* t) { return t->pArg == arg; });
            if (at != end) {
                task = queue_remove(q, static_cast<int32_t>(at - first));
                break;
            }
            h265d_cond_wait(&q->stCondA, &q->stLock);
        }
    }
    h265d_cond_broadcast(&q->stCondB);
    // Read before the record is freed, as another thread may then refill it.
    const int32_t result = task->iResult;
    queue_push(&pool->stFree, task);
    return result;
}

void h265d_workers_destroy(H265D_WorkerPool* pool) {
    if (pool == nullptr)
        return;
    {
        // Set under the lock, so a worker cannot check iStop, miss the broadcast and then sleep.
        H265D_Lock hold(&pool->stPending.stLock);
        pool->iStop = 1;
    }
    h265d_cond_broadcast(&pool->stPending.stCondA);
    for (int32_t i = 0; i < pool->iStarted; i++)
        h265d_thread_join(&pool->astThreads[i], nullptr);
    // After the joins no worker holds a record, so the queues hold those left to delete.
    for (H265D_Queue* q : {&pool->stFree, &pool->stPending, &pool->stDone}) {
        if (q->apEntries != nullptr)
            free_records(q);
    }
    delete pool;
}

}  // namespace h265d
