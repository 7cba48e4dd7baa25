// What the tasks of a multithreaded picture share: the progress of each unit (a CTU row, or
// a CTU row of a tile) with its waits, the count of finished rows that drives the in-loop
// filters, and the first failure.
// Threading: every function may be called from any task; entry u of the progress is guarded
// by the lock of worker slot u % thread count.
#pragma once

#include "player/hevc/h265d_mt_state.h"

namespace h265d {

H265D_MtTask& h265d_mt_slot(H265D_MtDecoder* mt, int32_t unit);
// Waits for the slot's task in flight, if any, to end.
void h265d_mt_collect(H265D_MtDecoder* mt, H265D_MtTask* slot);
// Sets the progress of `unit` (CTUs reconstructed) and wakes its waiters.
void h265d_mt_report_progress(H265D_MtDecoder* mt, int32_t unit, int32_t done);
// Waits until `unit` has reconstructed `target` CTUs. Every task reports its unit complete
// however it ends, so the wait always ends.
void h265d_mt_wait_progress(H265D_MtDecoder* mt, int32_t unit, int32_t target);
// Counts `ctus` more reconstructed CTUs of CTU row `row` and runs the in-loop filters of the
// rows this makes final, unless another task is at it already (it then takes them too).
void h265d_mt_count_row(H265D_MtDecoder* mt, int32_t row, int32_t ctus);
// A failure of the picture: both error flags of the decoder, and rc kept when it is the first.
void h265d_mt_fail(H265D_MtDecoder* mt, int32_t rc);
// Adds a task's coding-unit counters to the picture's.
void h265d_mt_add_stats(H265D_MtDecoder* mt, const uint32_t* stats);

}  // namespace h265d
