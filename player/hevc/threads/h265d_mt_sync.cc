#include "player/hevc/threads/h265d_mt_sync.h"

#include <algorithm>

#include "player/hevc/filters/h265d_rows.h"

namespace h265d {

H265D_MtTask& h265d_mt_slot(H265D_MtDecoder* mt, int32_t unit) {
    return mt->astTasks[unit % mt->iThreads];
}

namespace {

int32_t run_task(void* arg) {
    auto* task = static_cast<H265D_MtTask*>(arg);
    H265D_MtDecoder* mt = task->pstMt;
    // Units are taken in order, so the units a unit waits for are taken already.
    for (int32_t u = mt->iRunNext.fetch_add(1); u < mt->iRunEnd; u = mt->iRunNext.fetch_add(1)) {
        task->iUnit = u;
        mt->aRunner[u] = task->iSlot;
        mt->pfRunUnit(task, u);
    }
    {
        H265D_Lock hold(&mt->stRowsLock);
        mt->iTasksLeft--;
    }
    h265d_cond_broadcast(&mt->stRowsCond);
    return 0;
}

// The filters of each row that becomes final, in order, until every task has ended and no
// row is ready. Workers never filter, so no row waits behind another row's filtering.
void filter_rows(H265D_MtDecoder* mt) {
    for (;;) {
        {
            H265D_Lock hold(&mt->stRowsLock);
            while (!h265d_rows_ready(mt->obj) && mt->iTasksLeft > 0)
                h265d_cond_wait(&mt->stRowsCond, &mt->stRowsLock);
            if (!h265d_rows_ready(mt->obj))
                return;
        }
        h265d_rows_filter_next(mt->obj);
    }
}

}  // namespace

void h265d_mt_run_units(H265D_MtDecoder* mt, int32_t first, int32_t end, H265D_MtUnitFn fn) {
    mt->iRunNext.store(first);
    mt->iRunEnd = end;
    mt->pfRunUnit = fn;
    for (int32_t u = first; u < end; u++)
        mt->aProgress[u].store(0);
    const int32_t tasks = std::min(mt->iThreads, end - first);
    mt->iTasksLeft = tasks;
    for (int32_t k = 0; k < tasks; k++)
        h265d_workers_queue(mt->pstPool, run_task, &mt->astTasks[k]);
    filter_rows(mt);
    for (int32_t k = 0; k < tasks; k++)
        h265d_workers_collect(mt->pstPool, &mt->astTasks[k]);
}

H265D_MtTask& h265d_mt_runner(H265D_MtDecoder* mt, int32_t unit) {
    return mt->astTasks[mt->aRunner[unit]];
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
    while (progress.load() < target)
        h265d_cond_wait(&slot.stCond, &slot.stLock);
    slot.iWaiters.fetch_sub(1);
}

void h265d_mt_count_row(H265D_MtDecoder* mt, int32_t row, int32_t ctus) {
    {
        H265D_Lock hold(&mt->stRowsLock);
        h265d_rows_add(mt->obj, row, ctus);
    }
    h265d_cond_broadcast(&mt->stRowsCond);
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
