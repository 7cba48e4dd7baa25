#include "player/hevc/threads/h265d_mt_sync.h"

#include <algorithm>

#include "player/hevc/filters/h265d_rows.h"
#include "player/hevc/syntax/h265d_sei.h"

namespace h265d {

namespace {

// The task whose lock guards the progress and the parse of `unit` of `flight`.
H265D_MtTask& slot_of(H265D_MtDecoder* mt, const H265D_MtFlight* flight, int32_t unit) {
    return mt->astTasks[unit % flight->iThreads];
}

// A row is usually a CTU or two ahead: a short spin spares most waits the sleep and wake-up.
constexpr int kSpins = 2000;

int32_t run_task(void* arg) {
    auto* task = static_cast<H265D_MtTask*>(arg);
    H265D_MtDecoder* mt = task->pstMt;
    // Units are taken in order, so the units a unit waits for are taken already.
    for (int32_t u = mt->iRunNext.fetch_add(1); u < mt->iRunEnd.load();
         u = mt->iRunNext.fetch_add(1)) {
        task->iUnit = u;
        mt->pstRun->aRunner[u] = task->iSlot;
        mt->pfRunUnit(task, u);
    }
    {
        H265D_Lock hold(&mt->stRowsLock);
        mt->iTasksLeft--;
    }
    h265d_cond_broadcast(&mt->stRowsCond);
    return 0;
}

// Waits until every task of the run has ended.
void wait_tasks(H265D_MtDecoder* mt) {
    H265D_Lock hold(&mt->stRowsLock);
    while (mt->iTasksLeft > 0)
        h265d_cond_wait(&mt->stRowsCond, &mt->stRowsLock);
}

// Wakes the waiters on `slot`, if any. Waiters count themselves before they look
// at what they wait for, so one that looked before the caller's store is counted here, and
// the lock then finds it asleep.
void wake_slot(H265D_MtTask& slot) {
    if (slot.iWaiters.load() > 0) {
        { H265D_Lock hold(&slot.stLock); }
        h265d_cond_broadcast(&slot.stCond);
    }
}

// Lowers *v to `to`, whichever thread lowers it at the same time: whether it was higher.
bool lower(std::atomic<int32_t>* v, int32_t to) {
    int32_t now = v->load();
    while (to < now && !v->compare_exchange_weak(now, to)) {
    }
    return to < now;
}

// Waits on `slot` until done() holds.
template <typename Done>
void wait_on_slot(H265D_MtTask& slot, Done done) {
    for (int i = 0; i < kSpins; i++) {
        if (done())
            return;
        __builtin_ia32_pause();
    }
    H265D_Lock hold(&slot.stLock);
    slot.iWaiters.fetch_add(1);
    while (!done())
        h265d_cond_wait(&slot.stCond, &slot.stLock);
    slot.iWaiters.fetch_sub(1);
}

}  // namespace

void h265d_mt_start_units(H265D_MtDecoder* mt, IOLV265D_DecObj* run_obj, H265D_MtFlight* flight,
                          int32_t first, int32_t end, H265D_MtUnitFn fn, bool caller_filters) {
    h265d_mt_begin_run(mt, run_obj, flight, first, end, fn, caller_filters);
    h265d_mt_queue_tasks(mt);
}

void h265d_mt_begin_run(H265D_MtDecoder* mt, IOLV265D_DecObj* run_obj, H265D_MtFlight* flight,
                        int32_t first, int32_t end, H265D_MtUnitFn fn, bool caller_filters) {
    mt->bCallerFilters = caller_filters;
    mt->iRunNext.store(first);
    mt->iRunEnd.store(end);
    mt->pfRunUnit = fn;
    mt->pstRun = flight;
    mt->pstRunObj = run_obj;
    mt->iTasksLeft = 0;
    mt->iRunTasks = 0;
}

void h265d_mt_queue_tasks(H265D_MtDecoder* mt) {
    H265D_MtFlight* flight = mt->pstRun;
    IOLV265D_DecObj* run_obj = mt->pstRunObj;
    const int32_t tasks = std::min(flight->iThreads, mt->iRunEnd.load() - mt->iRunNext.load());
    mt->iTasksLeft = tasks;
    mt->iRunTasks = tasks;
    for (int32_t k = 0; k < tasks; k++) {
        H265D_MtTask& task = mt->astTasks[k];
        task.pstFlight = flight;
        H265D_SliceCtx* r = task.pstRecon.get();
        r->obj = run_obj;
        r->sps = run_obj->pstCurSPS;
        r->pps = run_obj->pstCurPPS;
        r->log = nullptr;
        r->coeffs_dirty = 32 * 32;
        h265d_workers_queue(mt->pstPool, run_task, &task);
    }
}

bool h265d_mt_units_ended(H265D_MtDecoder* mt) {
    H265D_Lock hold(&mt->stRowsLock);
    return mt->iTasksLeft == 0;
}

void h265d_mt_filter_rows(H265D_MtDecoder* mt) {
    IOLV265D_DecObj* obj = mt->pstRunObj;
    for (;;) {
        {
            H265D_Lock hold(&mt->stRowsLock);
            while (!h265d_rows_ready(obj) && mt->iTasksLeft > 0)
                h265d_cond_wait(&mt->stRowsCond, &mt->stRowsLock);
            if (!h265d_rows_ready(obj))
                return;
        }
        h265d_rows_filter_next(obj);
    }
}

void h265d_mt_end_units(H265D_MtDecoder* mt) {
    wait_tasks(mt);
    for (int32_t k = 0; k < mt->iRunTasks; k++)
        h265d_workers_collect(mt->pstPool, &mt->astTasks[k]);
    mt->iRunTasks = 0;
}

void h265d_mt_retire(IOLV265D_DecObj* obj) {
    H265D_MtDecoder* mt = obj->pstMt;
    h265d_mt_end_units(mt);
    H265D_MtFlight* f = h265d_mt_in_flight(mt);
    obj->pstInFlight = nullptr;
    for (const H265D_PicHash& hash : f->vHashes)
        h265d_check_picture_hash(obj, f->pstPic, hash);
    f->vHashes.clear();
    f->pstPic = nullptr;
    f->pstMaps = nullptr;
    f->pucUnits = nullptr;
}

H265D_MtTask& h265d_mt_runner(H265D_MtDecoder* mt, int32_t unit) {
    return mt->astTasks[mt->pstRun->aRunner[unit]];
}

void h265d_mt_report_progress(H265D_MtDecoder* mt, int32_t unit, int32_t done) {
    mt->pstRun->aProgress[unit].store(done);
    wake_slot(slot_of(mt, mt->pstRun, unit));
}

void h265d_mt_wait_progress(H265D_MtDecoder* mt, int32_t unit, int32_t target) {
    const H265D_MtFlight* run = mt->pstRun;
    const std::atomic<int32_t>& progress = run->aProgress[unit];
    wait_on_slot(slot_of(mt, run, unit),
                 [&] { return progress.load() >= target || unit >= run->iParseStop.load(); });
}

void h265d_mt_wait_handed(H265D_MtDecoder* mt, int32_t unit, int32_t target) {
    mt->iHandOffs.fetch_add(1, std::memory_order_relaxed);
    h265d_mt_wait_progress(mt, unit, target);
}

void h265d_mt_wait_log(H265D_MtDecoder* mt, const H265D_MtFlight* flight, int32_t unit) {
    const int32_t before = unit - mt->iLogs;
    h265d_mt_wait_handed(mt, before, flight->aUnits[before].iCount);
}

void h265d_mt_wait_parsed(H265D_MtDecoder* mt, const H265D_MtFlight* flight, int32_t unit) {
    mt->iHandOffs.fetch_add(1, std::memory_order_relaxed);
    wait_on_slot(slot_of(mt, flight, unit), [&] { return flight->iParsedUnits.load() > unit; });
}

void h265d_mt_report_parsed(H265D_MtDecoder* mt, H265D_MtFlight* flight, int32_t unit) {
    flight->aProgress[unit].store(0, std::memory_order_relaxed);  // published by the count
    flight->iParsedUnits.store(unit + 1);
    wake_slot(slot_of(mt, flight, unit));
}

void h265d_mt_report_parse_stop(H265D_MtDecoder* mt, H265D_MtFlight* flight, int32_t stop) {
    if (!lower(&flight->iParseStop, stop))
        return;
    // A task that took a unit from `stop` on before this leaves it once its wait ends.
    if (mt->pstRun == flight)
        lower(&mt->iRunEnd, stop);
    flight->iParsedUnits.store(flight->iUnits);
    for (int32_t k = 0; k < flight->iThreads; k++)
        wake_slot(mt->astTasks[k]);
}

void h265d_mt_count_row(H265D_MtDecoder* mt, int32_t row, int32_t ctus) {
    IOLV265D_DecObj* obj = mt->pstRunObj;
    H265D_Lock hold(&mt->stRowsLock);
    h265d_rows_add(obj, row, ctus);
    if (mt->bCallerFilters) {
        h265d_cond_broadcast(&mt->stRowsCond);
        return;
    }
    // One thread filters at a time, outside the lock. Whoever holds the turn looks again
    // after each step, so a row counted meanwhile is not left waiting.
    while (!mt->bFiltering && h265d_rows_ready(obj)) {
        mt->bFiltering = true;
        h265d_mutex_unlock(&mt->stRowsLock);
        h265d_rows_filter_next(obj);
        h265d_mutex_lock(&mt->stRowsLock);
        mt->bFiltering = false;
    }
}

void h265d_mt_add_stats(H265D_MtDecoder* mt, const uint32_t* stats) {
    H265D_Lock hold(&mt->stRowsLock);
    uint32_t* to = mt->pstRunObj->pstCurPic->puiCuStats;
    for (int i = 0; i < kCuStats; i++)
        to[i] += stats[i];
}

}  // namespace h265d
