// The state of a multithreaded decoder: the gathered NAL units, the worker pool with one
// task context per worker, the picture being parsed with its parse position, and the picture
// whose tasks run, which may be the one before it (a picture in flight).
// Threading: the collection and the dispatch belong to the calling thread; the fields of the
// pictures are shared with the workers under the locks named with them.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "player/hevc/base/h265d_obj.h"
#include "player/hevc/base/h265d_threads.h"
#include "player/hevc/recon/h265d_recon_log.h"
#include "player/hevc/threads/h265d_workers.h"

namespace h265d {

struct H265D_MtDecoder;

// One task: a CTU row of the picture, or a CTU row of one tile. Its CTBs are consecutive in
// tile scan.
struct H265D_MtUnit {
    int32_t iFirstTs;
    int32_t iCount;
    int32_t iRow;    // CTU row
    int32_t iAbove;  // the unit of the row above in the same tile, -1 for none
};

// Where the planning of a picture's units stands: the PPS of their layout, the tile (row
// and column of tiles) and the CTU row of the next unit, and its first CTB in tile scan.
struct H265D_MtPlan {
    const H265D_PPS* pstPps = nullptr;
    int32_t iTileRow = 0;
    int32_t iTileCol = 0;
    int32_t iRow = 0;
    int32_t iTs = 0;
};

// The context of the tasks of one worker slot; the progress of unit u is guarded by the lock
// of slot u % the thread count of its flight, whichever slot runs it.
constexpr int kCuStats = 18;

struct H265D_MtTask;
using H265D_MtUnitFn = void (*)(H265D_MtTask* task, int32_t unit);

struct H265D_MtFlight;

struct H265D_MtTask {
    H265D_MtDecoder* pstMt = nullptr;
    H265D_MtFlight* pstFlight = nullptr;       // the picture of the run
    int32_t iSlot = 0;                         // the task's index
    int32_t iUnit = 0;                         // the unit at hand
    std::unique_ptr<H265D_SliceCtx> pstRecon;  // the task's slice state
    uint32_t auiStats[kCuStats] = {};          // coding-unit counters of a wavefront row
    // Waiters on the progress or the parse of the units whose slot this is: they
    // count themselves and sleep on the condition, which is broadcast only when one is counted.
    H265D_Mutex stLock;
    H265D_Cond stCond;
    std::atomic<int32_t> iWaiters{0};
};

constexpr int32_t kMtMaxNalUnits = 2176;  // gathered for one picture at most

// What the header of an arriving unit said, told when the units before it are decoded: its
// messages, and its failure (the unit is then dropped).
struct H265D_MtNote {
    int32_t iUnit;    // told before collected unit iUnit is decoded
    int32_t iResult;  // the header's failure, 0 for none
    H265D_HeldLog stLog;
};

// The NAL units of one picture, back to back without start codes, in a buffer from the
// decoder's pool that grows with the pictures up to the stream buffer's limit. The records of
// a picture in flight point into its units: the next picture is gathered into the spare.
struct H265D_MtCollection {
    uint8_t* pucBuf = nullptr;
    uint32_t uiCapacity = 0;
    uint8_t* pucSpare = nullptr;
    uint32_t uiSpareCapacity = 0;
    uint32_t uiFill = 0;
    int32_t iCount = 0;
    uint32_t auiEnd[kMtMaxNalUnits];    // end offset of each unit
    uint32_t auiCoded[kMtMaxNalUnits];  // bytes it took in the stream, start code included
    H265D_NalHeader astNal[kMtMaxNalUnits];
    int32_t iRefeed = 0;               // the unit that began the next picture comes again
    bool bSliceTaken = false;          // a first slice segment has been gathered
    std::vector<H265D_MtNote> vNotes;  // in stream order
    size_t iToldNotes = 0;
    int32_t iNoteResult = 0;    // the first failure among the notes told
    H265D_HeldLog stHeaderLog;  // the messages of the header being read
};

// A picture on the workers, one unit per CTU row (per CTU row of a tile): the calling thread
// parses unit u into log u % iLogs once unit u - iLogs is reconstructed, and iParsedUnits
// counts the units it has parsed. The calling thread may parse the next picture into the
// other flight while the tasks of this one finish: this one is then in flight, and what it
// owns (H265D_InFlight) is out of the object's reach; `view` is what its tasks read of the
// decoder, a copy of the object as their picture had it. A run of wavefront rows keeps its
// progress in the flight being parsed.
struct H265D_MtFlight : H265D_InFlight {
    int32_t iUnits = 0;  // of the picture; each planned as the calling thread comes to it
    H265D_MtPlan stPlan;
    // Per unit, room for iRoom: the unit, the CTUs parsed whole, the CTUs reconstructed, and
    // the task slot that took it.
    int32_t iRoom = 0;
    std::unique_ptr<H265D_MtUnit[]> aUnits;
    std::unique_ptr<int32_t[]> aParsed;
    std::unique_ptr<std::atomic<int32_t>[]> aProgress;
    std::unique_ptr<int32_t[]> aRunner;
    int32_t iThreads = 0;  // the decoder's thread count when the parse began: its tasks and waits
    std::unique_ptr<H265D_ReconLog[]> aLogs;
    std::atomic<int32_t> iParsedUnits{0};
    // Parsing stopped short of this unit (after a failure, or the picture's data ending early):
    // the units from here on hold nothing, and no task takes them. The unit count otherwise.
    // Wavefronts: the row after the first where decoding in order stops (a row that failed,
    // or in which the segment's data ended before its last row), one past the last otherwise.
    std::atomic<int32_t> iParseStop{0};
    std::vector<std::unique_ptr<H265D_SliceHeader>> vKept;  // headers the records point to
    int32_t iKept = 0;
    std::unique_ptr<IOLV265D_DecObj> view;
    const uint8_t* pucUnits = nullptr;  // the collection buffer its records point into
    int32_t iResult = 0;                // the first failure of its parse
};

// A wavefront row of a segment on the workers: its messages, told once its place in the
// decoding order is settled, and how it ended.
struct H265D_MtRow {
    H265D_HeldLog stLog;
    int32_t iResult = 0;       // 0, the failure that stopped it, or kPictureFullWithoutEnd
    bool bSegmentEnd = false;  // the segment's data ended in it
    bool bAstray = false;      // its data went on elsewhere than at the next row's entry point
};

struct H265D_MtDecoder {
    IOLV265D_DecObj* obj = nullptr;
    int32_t iThreads = 0;  // lowered to a picture's CTU rows, never raised
    H265D_WorkerPool* pstPool = nullptr;
    // One a worker, then the calling thread's (iCallerSlot): it takes the first wavefront row
    // of a segment itself.
    std::unique_ptr<H265D_MtTask[]> astTasks;
    int32_t iCallerSlot = 0;
    H265D_MtCollection stNals;

    // The run of units the workers are at (h265d_mt_start_units): a task that is free takes
    // the next unit. pstRun is the flight that keeps the run's progress; pstRunObj is the
    // decoder as the run's tasks read it: the object itself for wavefronts, the view of its
    // flight for a picture that may stay in flight.
    std::atomic<int32_t> iRunNext{0};
    std::atomic<int32_t> iRunEnd{0};
    int32_t iRunTasks = 0;  // tasks queued for the run, 0 when none runs
    H265D_MtUnitFn pfRunUnit = nullptr;
    H265D_MtFlight* pstRun = nullptr;
    IOLV265D_DecObj* pstRunObj = nullptr;
    H265D_MtFlight astFlights[2];
    int32_t iParsing = 0;  // the flight being parsed, never the one in flight
    int32_t iLogs = 0;     // logs per flight
    // The parse position.
    int32_t iNext = 0;           // collected unit to take next
    int32_t iEnd = 0;            // one past the picture's last unit
    bool bFirstPending = false;  // the first slice segment's header is parsed, its data not
    H265D_Bitstream stFirstBs;
    bool bOpen = false;     // a slice segment is open
    int32_t iParsedTs = 0;  // CTBs parsed, in tile scan
    // The count of finished rows and the picture's counters while tasks run, under
    // stRowsLock. The task that counts a row runs the in-loop filters of the rows that become
    // final, unless another one is at them (bFiltering) or the calling thread filters; the
    // calling thread sleeps on stRowsCond, which the end of a task broadcasts, and then a
    // counted row.
    H265D_Mutex stRowsLock;
    H265D_Cond stRowsCond;
    int32_t iTasksLeft = 0;  // tasks of the run not yet ended
    bool bFiltering = false;
    bool bCallerFilters = false;  // the calling thread filters (h265d_mt_filter_rows)
    // Wavefronts: byte where each CTU row's data starts in its slice segment, and the bytes
    // removed from the segment's NAL unit as emulation prevention.
    std::vector<int32_t> vRowStart;
    std::vector<int32_t> vRemoved;
    int32_t iFirstRow = 0;  // the rows of the segment decoded in parallel
    int32_t iLastRow = 0;
    std::vector<H265D_MtRow> vRows;  // per CTU row of the picture
    H265D_Mutex stLogLock;           // the caller's log callback hears one thread at a time
    // Waits of the calling thread for a log to refill, of the tasks for a unit's parse and of
    // a wavefront row for the row above to start and to end, counted (how often the threads
    // hand a picture to each other).
    std::atomic<int64_t> iHandOffs{0};
};

// The flight being parsed.
inline H265D_MtFlight* h265d_mt_parsing(H265D_MtDecoder* mt) {
    return &mt->astFlights[mt->iParsing];
}
// The flight in flight, null for none.
inline H265D_MtFlight* h265d_mt_in_flight(const H265D_MtDecoder* mt) {
    return static_cast<H265D_MtFlight*>(mt->obj->pstInFlight);
}

// Collected unit i: its bytes (NAL header first) and length.
inline uint8_t* h265d_mt_unit(H265D_MtCollection& c, int32_t i, uint32_t* len) {
    const uint32_t start = i > 0 ? c.auiEnd[i - 1] : 0;
    *len = c.auiEnd[i] - start;
    return c.pucBuf + start;
}
// Decodes collected unit i as the single-threaded decoder would: 0 or its failure.
int32_t h265d_mt_decode_unit(IOLV265D_DecObj* obj, int32_t i);
// Begins collected slice segment unit i as the single-threaded decoder would: its header and
// the picture it may start; *data tells whether its data follows in obj->stBs. With
// `removed`, the emulation-prevention bytes taken out are listed there.
int32_t h265d_mt_begin_slice(IOLV265D_DecObj* obj, int32_t i, std::vector<int32_t>* removed,
                             bool* data);
// Tells the notes of the arriving units up to collected unit i (of all units when i is the
// count) in stream order: their messages, and their failures as the decoder's error flags.
void h265d_mt_tell_notes(IOLV265D_DecObj* obj, int32_t i);

}  // namespace h265d
