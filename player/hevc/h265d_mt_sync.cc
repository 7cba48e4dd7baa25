#include "player/hevc/h265d_mt_sync.h"

#include "player/hevc/h265d_rows.h"

namespace h265d {

H265D_MtTask& h265d_mt_slot(H265D_MtDecoder* mt, int32_t unit) {
    return mt->astTasks[unit % mt->iThreads];
}

void h265d_mt_collect(H265D_MtDecoder* mt, H265D_MtTask* slot) {
    if (slot->iInFlight) {
        h265d_workers_collect(mt->pstPool, slot);
        slot->iInFlight = 0;
    }
}

void h265d_mt_report_progress(H265D_MtDecoder* mt, int32_t unit, int32_t done) {
    H265D_MtTask& slot = h265d_mt_slot(mt, unit);
    {
        H265D_Lock hold(&slot.stLock);
        mt->vProgress[unit] = done;
    }
    h265d_cond_broadcast(&slot.stCond);
}

void h265d_mt_wait_progress(H265D_MtDecoder* mt, int32_t unit, int32_t target) {
    H265D_MtTask& slot = h265d_mt_slot(mt, unit);
    H265D_Lock hold(&slot.stLock);
    while (mt->vProgress[unit] < target)
        h265d_cond_wait(&slot.stCond, &slot.stLock);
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
