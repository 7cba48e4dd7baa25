/*
 * Spreads the units of a picture over worker tasks and keeps them in step. A run deals units out
 * by a fixed stride, and tasks then meet through one atomic progress count per unit, on which a
 * waiter first spins and then sleeps. Row counts, the filtering flag, the first error and the
 * statistics share stRowsLock, while sleeping waiters use the lock of a task slot.
 */
#include "player/hevc/h265d_mt_sync.h"

#include <algorithm>

#include "player/hevc/h265d_rows.h"

namespace h265d {

H265D_MtTask& h265d_mt_slot(H265D_MtDecoder* mt, int32_t unit) {
    return mt->astTasks[unit % mt->iThreads];
}

namespace {

int32_t run_task(void* arg) {
    auto* task = static_cast<H265D_MtTask*>(arg);
    H265D_MtDecoder* mt = task->pstMt;
    // Rising order avoids deadlock: a unit waits only for earlier ones, which this task has
    // finished or another task runs.
    for (int32_t u = mt->iRunFirst + task->iSlot; u < mt->iRunEnd; u += mt->iThreads) {
        task->iUnit = u;
        mt->pfRunUnit(task, u);
    }
    return 0;
}

}  // namespace

void h265d_mt_run_units(H265D_MtDecoder* mt, int32_t first, int32_t end, H265D_MtUnitFn fn) {
    mt->iRunFirst = first;
    mt->iRunEnd = end;
    mt->pfRunUnit = fn;
    // Progress is cleared before anything is queued, or a waiter could take a count left by an
    // earlier run for this one's.
    for (int32_t u = first; u < end; u++)
        mt->aProgress[u].store(0);
    const int32_t tasks = std::min(mt->iThreads, end - first);
    for (int32_t k = 0; k < tasks; k++)
        h265d_workers_queue(mt->pstPool, run_task, &mt->astTasks[k]);
    for (int32_t k = 0; k < tasks; k++)
        h265d_workers_collect(mt->pstPool, &mt->astTasks[k]);
}

// Differs from h265d_mt_slot, which ignores iRunFirst: with 4 threads and a run from unit 10, unit
// 15 runs on task 1 but its waiters sleep on slot 3.
H265D_MtTask& h265d_mt_runner(H265D_MtDecoder* mt, int32_t unit) {
    return mt->astTasks[(unit - mt->iRunFirst) % mt->iThreads];
}

// A row is usually a CTU or two ahead: a short spin spares most waits the sleep and wake-up.
constexpr int kSpins = 2000;

void h265d_mt_report_progress(H265D_MtDecoder* mt, int32_t unit, int32_t done) {
    H265D_MtTask& slot = h265d_mt_slot(mt, unit);
    mt->aProgress[unit].store(done);
    // Waiters count themselves before they look at the progress, so one that read it before
    // this store is counted here, and the lock then finds it asleep.
    if (slot.iWaiters.load() > 0) {
        { H265D_Lock hold(&slot.stLock); }
        h265d_cond_broadcast(&slot.stCond);
    }
}

void h265d_mt_wait_progress(H265D_MtDecoder* mt, int32_t unit, int32_t target) {
    const std::atomic<int32_t>& progress = mt->aProgress[unit];
    for (int i = 0; i < kSpins; i++) {
        if (progress.load() >= target)
            return;
        __builtin_ia32_pause();
    }
    H265D_MtTask& slot = h265d_mt_slot(mt, unit);
    H265D_Lock hold(&slot.stLock);
    slot.iWaiters.fetch_add(1);
    // Units a multiple of iThreads apart share this condition, so a wake-up may concern another
    // unit or a lower count.
    while (progress.load() < target)
        h265d_cond_wait(&slot.stCond, &slot.stLock);
    slot.iWaiters.fetch_sub(1);
}

void h265d_mt_count_row(H265D_MtDecoder* mt, int32_t row, int32_t ctus) {
    IOLV265D_DecObj* obj = mt->obj;
    {
        H265D_Lock hold(&mt->stRowsLock);
        h265d_rows_add(obj, row, ctus);
        if (mt->iFiltering)
            return;
        mt->iFiltering = 1;
    }
    for (;;) {
        {
            // Testing for ready rows and clearing iFiltering under one lock loses no row: a row
            // counted earlier is seen here, and one counted later finds the flag clear and starts
            // filtering itself.
            H265D_Lock hold(&mt->stRowsLock);
            if (!h265d_rows_ready(obj)) {
                mt->iFiltering = 0;
                return;
            }
        }
        h265d_rows_filter_next(obj);
    }
}

void h265d_mt_fail(H265D_MtDecoder* mt, int32_t rc) {
    H265D_Lock hold(&mt->stRowsLock);
    mt->obj->iErrorFlag = mt->obj->iErrorFlagOut = 1;
    if (mt->iResult == 0)
        mt->iResult = rc;
}

void h265d_mt_add_stats(H265D_MtDecoder* mt, const uint32_t* stats) {
    H265D_Lock hold(&mt->stRowsLock);
    uint32_t* to = mt->obj->pstCurPic->puiCuStats;
    for (int i = 0; i < kCuStats; i++)
        to[i] += stats[i];
}

}  // namespace h265d
