// What the tasks of a multithreaded picture share: the progress of each unit (a CTU row, or
// a CTU row of a tile) with its waits, the count of finished rows that drives the in-loop
// filters, and the first failure.
// Threading: every function may be called from any task; a waiter on unit u sleeps on the
// condition of worker slot u % thread count.
#pragma once

#include "player/hevc/h265d_mt_state.h"

namespace h265d {

// The task whose lock guards the progress of `unit`.
H265D_MtTask& h265d_mt_slot(H265D_MtDecoder* mt, int32_t unit);
// Runs units first .. end - 1 on the workers, one task a worker, task k taking the units
// first + k, first + k + threads, ... in turn (so no unit waits to be handed out); returns
// when all have run. Their progress starts at 0. A unit may wait only for units before it.
void h265d_mt_run_units(H265D_MtDecoder* mt, int32_t first, int32_t end, H265D_MtUnitFn fn);
// The task that runs `unit` of the current run.
H265D_MtTask& h265d_mt_runner(H265D_MtDecoder* mt, int32_t unit);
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
