// What the tasks of a multithreaded picture share: the progress of each unit (a CTU row, or
// a CTU row of a tile) with its waits, how far parsing is, and the count of finished rows
// that drives the in-loop filters.
// Threading: every function may be called from any task; a waiter on unit u sleeps on the
// condition of worker slot u % the thread count of the unit's flight.
#pragma once

#include "player/hevc/threads/h265d_mt_state.h"

namespace h265d {

// Starts units first .. end - 1 of `flight` on the workers, one task a worker up to the
// flight's thread count, each task taking the next unit in order whenever it is free (so no
// unit waits behind a busy worker); the tasks read the decoder as `run_obj` has it, and
// filter the rows they complete unless `caller_filters` (h265d_mt_filter_rows). Their
// progress is kept in the flight; a unit's is set to 0 before it may be waited for (by
// h265d_mt_report_parsed, or by the caller). A unit may wait only for units before it and
// for what the calling thread does. No other run may be at work.
void h265d_mt_start_units(H265D_MtDecoder* mt, IOLV265D_DecObj* run_obj, H265D_MtFlight* flight,
                          int32_t first, int32_t end, H265D_MtUnitFn fn, bool caller_filters);
// As h265d_mt_start_units, the tasks left for h265d_mt_queue_tasks: meanwhile the calling
// thread may run a unit before `first` itself.
void h265d_mt_begin_run(H265D_MtDecoder* mt, IOLV265D_DecObj* run_obj, H265D_MtFlight* flight,
                        int32_t first, int32_t end, H265D_MtUnitFn fn, bool caller_filters);
// Queues the tasks of the run begun, one a worker up to the flight's thread count and the
// units left.
void h265d_mt_queue_tasks(H265D_MtDecoder* mt);
// Waits until the picture in flight is done, checks the hashes kept for it and takes back
// what it owned (the decoder's pfRetire).
void h265d_mt_retire(IOLV265D_DecObj* obj);
// Whether every task of the run has ended.
bool h265d_mt_units_ended(H265D_MtDecoder* mt);
// The calling thread runs the in-loop filters of the rows that become final, in place of the
// tasks of a run started with caller_filters, until every task of it has ended (wavefronts: the
// calling thread is free, and a task that filtered would hold up the rows below its own).
void h265d_mt_filter_rows(H265D_MtDecoder* mt);
// Waits until every task of the run has ended and takes them back; nothing without a run.
void h265d_mt_end_units(H265D_MtDecoder* mt);
// The task that ran `unit` of the current run, once the run has returned.
H265D_MtTask& h265d_mt_runner(H265D_MtDecoder* mt, int32_t unit);
// Sets the progress of `unit` (CTUs reconstructed) and wakes its waiters.
void h265d_mt_report_progress(H265D_MtDecoder* mt, int32_t unit, int32_t done);
// Waits until `unit` has reconstructed `target` CTUs, or parsing has stopped short of it.
// Every task reports its unit complete however it ends, so the wait always ends.
void h265d_mt_wait_progress(H265D_MtDecoder* mt, int32_t unit, int32_t target);
// As h265d_mt_wait_progress, where one thread hands the picture to another: counted.
void h265d_mt_wait_handed(H265D_MtDecoder* mt, int32_t unit, int32_t target);
// The calling thread waits until the log of `unit` of `flight` (the flight of the run) is
// free: the unit that used it before is reconstructed.
void h265d_mt_wait_log(H265D_MtDecoder* mt, const H265D_MtFlight* flight, int32_t unit);
// Waits until the calling thread has parsed `unit` of `flight`.
void h265d_mt_wait_parsed(H265D_MtDecoder* mt, const H265D_MtFlight* flight, int32_t unit);
// The calling thread has parsed `unit` of `flight`, and every unit before it; the unit's
// progress starts at 0.
void h265d_mt_report_parsed(H265D_MtDecoder* mt, H265D_MtFlight* flight, int32_t unit);
// Parsing of `flight` stops short of unit `stop` (the calling thread has reported the units
// before it parsed, or the task of wavefront row `stop` - 1 found it): unless it stopped
// earlier, a run of the flight ends there, and every wait for a parse or for a unit from there
// on ends.
void h265d_mt_report_parse_stop(H265D_MtDecoder* mt, H265D_MtFlight* flight, int32_t stop);
// Counts `ctus` more reconstructed CTUs of CTU row `row`, and runs the in-loop filters of
// the rows that then become final unless another thread is at them (or the calling thread
// filters them, which it then wakes).
void h265d_mt_count_row(H265D_MtDecoder* mt, int32_t row, int32_t ctus);
// Adds a task's coding-unit counters to the picture's.
void h265d_mt_add_stats(H265D_MtDecoder* mt, const uint32_t* stats);

}  // namespace h265d
