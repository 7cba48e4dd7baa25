#include "player/hevc/threads/h265d_mt_picture.h"

#include <algorithm>

#include "player/hevc/filters/h265d_rows.h"
#include "player/hevc/picture/h265d_dpb.h"
#include "player/hevc/syntax/h265d_nal.h"
#include "player/hevc/syntax/h265d_pic_maps.h"
#include "player/hevc/syntax/h265d_slice_data.h"
#include "player/hevc/syntax/h265d_vcl.h"
#include "player/hevc/threads/h265d_mt_state.h"
#include "player/hevc/threads/h265d_mt_sync.h"

namespace h265d {

namespace {

// Plans unit u, the one after those planned: the units go in tile scan, each tile's CTU rows
// in turn. Only the units that parsing comes to are planned.
void plan_unit(H265D_MtFlight* f, int32_t u) {
    H265D_MtPlan& p = f->stPlan;
    const H265D_PPS* pps = p.pstPps;
    const int32_t width = pps->aiColBd[p.iTileCol + 1] - pps->aiColBd[p.iTileCol];
    const bool top = p.iRow == pps->aiRowBd[p.iTileRow];
    f->aUnits[u] = {p.iTs, width, p.iRow, top ? -1 : u - 1};
    p.iTs += width;
    if (++p.iRow < pps->aiRowBd[p.iTileRow + 1])
        return;
    if (++p.iTileCol == pps->num_tile_columns) {
        p.iTileCol = 0;
        p.iTileRow++;
    }
    p.iRow = pps->aiRowBd[p.iTileRow];
}

// A failure of the picture: both error flags of the decoder, and rc kept when it is the first.
void fail(H265D_MtDecoder* mt, int32_t rc) {
    mt->obj->iErrorFlag = mt->obj->iErrorFlagOut = 1;
    H265D_MtFlight* f = h265d_mt_parsing(mt);
    if (f->iResult == 0)
        f->iResult = rc;
}

// Keeps a copy of the slice segment header that the records of its CTUs point to.
const H265D_SliceHeader* keep_header(H265D_MtDecoder* mt) {
    H265D_MtFlight* f = h265d_mt_parsing(mt);
    if (f->iKept == static_cast<int32_t>(f->vKept.size()))
        f->vKept.push_back(std::make_unique<H265D_SliceHeader>());
    H265D_SliceHeader* kept = f->vKept[f->iKept++].get();
    *kept = mt->obj->stSlice;
    return kept;
}

// Opens the next slice segment of the picture, taking the collected units in order as the
// single-threaded decoder would: other units are dispatched, refused segments are counted as
// failures and passed over. False when the picture's units are used up.
bool open_next_segment(H265D_MtDecoder* mt) {
    IOLV265D_DecObj* obj = mt->obj;
    H265D_MtCollection& c = mt->stNals;
    H265D_SliceCtx* s = obj->pstSliceCtx;
    if (mt->bFirstPending) {
        mt->bFirstPending = false;
        mt->iNext++;
        H265D_Bitstream bs = mt->stFirstBs;
        s->kept_sh = keep_header(mt);
        if (int32_t rc = h265d_open_segment(obj, s, &bs); rc != 0) {
            fail(mt, rc);
        } else {
            return mt->bOpen = true;
        }
    }
    for (; mt->iNext < mt->iEnd; mt->iNext++) {
        const int32_t i = mt->iNext;
        if (!h265d_is_vcl(c.astNal[i].iNalUnitType)) {
            if (int32_t rc = h265d_mt_decode_unit(obj, i); rc != 0)
                fail(mt, rc);
            continue;
        }
        bool data = false;
        int32_t rc = h265d_mt_begin_slice(obj, i, nullptr, &data);
        if (rc == 0 && data) {
            s->kept_sh = keep_header(mt);
            rc = h265d_open_segment(obj, s, &obj->stBs);
            if (rc == 0) {
                mt->iNext++;
                return mt->bOpen = true;
            }
        }
        if (rc != 0)
            fail(mt, rc);
    }
    return false;
}

// Parses the CTUs of a unit into `log`, from where the unit before it stopped. Answers
// false when parsing has to stop (a failure, or the picture's data ends early); *parsed: the
// CTUs parsed whole either way.
bool parse_unit(H265D_MtDecoder* mt, const H265D_MtUnit& unit, H265D_ReconLog* log,
                int32_t* parsed) {
    IOLV265D_DecObj* obj = mt->obj;
    H265D_SliceCtx* s = obj->pstSliceCtx;
    const int32_t stop = unit.iFirstTs + unit.iCount;
    while (mt->iParsedTs < stop) {
        if (!mt->bOpen && !open_next_segment(mt)) {
            *parsed = mt->iParsedTs - unit.iFirstTs;
            return false;
        }
        s->log = log;
        s->count_rows = 0;  // the task counts its row once reconstructed
        bool segment_end = false;
        int32_t rc = h265d_decode_ctus(s, stop, &segment_end);
        mt->iParsedTs = s->ctb_addr_ts;
        if (rc != 0 || segment_end) {
            mt->bOpen = false;
            rc = h265d_close_segment(obj, s, rc);
            if (rc != 0) {
                fail(mt, rc);
                *parsed = mt->iParsedTs - unit.iFirstTs;
                return false;
            }
        }
    }
    *parsed = unit.iCount;
    return true;
}

void reconstruct_unit(H265D_MtTask* task, const H265D_MtUnit& unit, const H265D_ReconLog& log) {
    H265D_MtDecoder* mt = task->pstMt;
    const H265D_MtUnit* units = task->pstFlight->aUnits.get();
    // Once the last CTU is reported the calling thread may refill the log: its size is read
    // first.
    const size_t size = log.size;
    size_t offset = 0;
    for (int32_t i = 0; offset < size; i++) {
        if (unit.iAbove >= 0)
            h265d_mt_wait_progress(mt, unit.iAbove, std::min(i + 2, units[unit.iAbove].iCount));
        offset = h265d_replay_ctu(&log, offset, task->pstRecon.get());
        h265d_mt_report_progress(mt, task->iUnit, i + 1);
    }
}

void run_unit(H265D_MtTask* task, int32_t u) {
    H265D_MtDecoder* mt = task->pstMt;
    H265D_MtFlight* f = task->pstFlight;
    h265d_mt_wait_parsed(mt, f, u);
    if (u >= f->iParseStop.load())
        return;  // taken before parsing stopped short of it
    const H265D_MtUnit unit = f->aUnits[u];
    reconstruct_unit(task, unit, f->aLogs[u % mt->iLogs]);
    const int32_t parsed = f->aParsed[u];
    h265d_mt_report_progress(mt, u, unit.iCount);
    h265d_mt_count_row(mt, unit.iRow, parsed);
}

// The tasks of the flight being parsed start once those of the picture before have ended:
// they then read the decoder as a copy of the object shows it now. The flight is in flight
// from then on; it takes its maps once its parse is done.
void launch(H265D_MtDecoder* mt, H265D_MtFlight* f) {
    IOLV265D_DecObj* obj = mt->obj;
    h265d_retire_in_flight(obj);
    *f->view = *obj;
    h265d_mt_start_units(mt, f->view.get(), f, 0, f->iParseStop.load(), run_unit, false);
    f->pstPic = obj->pstCurPic;
    f->pucUnits = mt->stNals.pucBuf;
    obj->pstInFlight = f;
}

// The calling thread's part: parses the units in order, each into a free log, while the
// workers reconstruct the units parsed before. Once parsing stops (a failure, or the data
// ending early) the units left hold nothing: neither thread spends anything on them.
void parse_units(H265D_MtDecoder* mt, H265D_MtFlight* f) {
    for (int32_t u = 0; u < f->iUnits; u++) {
        // The tasks start once the first unit is parsed (and with it the picture's maps
        // reset) and the picture before is done, at the latest when parsing would have to
        // wait for a log.
        if (mt->obj->pstInFlight != f && u > 0 && (u >= mt->iLogs || h265d_mt_units_ended(mt)))
            launch(mt, f);
        if (u >= mt->iLogs)
            h265d_mt_wait_log(mt, f, u);
        H265D_ReconLog* log = &f->aLogs[u % mt->iLogs];
        h265d_log_clear(log);
        plan_unit(f, u);
        const bool more = parse_unit(mt, f->aUnits[u], log, &f->aParsed[u]);
        h265d_mt_report_parsed(mt, f, u);
        if (!more) {
            h265d_mt_report_parse_stop(mt, f, u + 1);
            break;
        }
    }
    if (mt->obj->pstInFlight != f)
        launch(mt, f);
}

H265D_MtFlight* start_picture(H265D_MtDecoder* mt, const H265D_Bitstream& bs, int32_t first,
                              int32_t end) {
    H265D_MtFlight* f = h265d_mt_parsing(mt);
    const H265D_PPS* pps = mt->obj->pstCurPPS;
    f->iUnits = mt->obj->pstCurSPS->PicHeightInCtbsY * pps->num_tile_columns;
    f->stPlan = {pps, 0, 0, 0, 0};
    f->iParsedUnits.store(0);
    f->iParseStop.store(f->iUnits);
    f->iKept = 0;
    f->iThreads = mt->iThreads;
    f->iResult = 0;
    mt->iNext = first;
    mt->iEnd = end;
    mt->bFirstPending = true;
    mt->stFirstBs = bs;
    mt->bOpen = false;
    mt->iParsedTs = 0;
    return f;
}

}  // namespace

int32_t h265d_mt_decode_picture(IOLV265D_DecObj* obj, const H265D_Bitstream& bs, int32_t first,
                                int32_t end, int32_t* next) {
    H265D_MtDecoder* mt = obj->pstMt;
    H265D_MtFlight* f = start_picture(mt, bs, first, end);
    parse_units(mt, f);
    *next = mt->iNext;
    mt->iParsing ^= 1;
    // Complete as single-threaded decoding completes it (its last segment closed at the
    // picture's end), the picture serves as a reference and waits for output while its last
    // rows are reconstructed and filtered: whatever reads its samples retires it first.
    const int32_t pic_ctbs = obj->pstCurSPS->PicWidthInCtbsY * obj->pstCurSPS->PicHeightInCtbsY;
    if (obj->iLcuCnt >= pic_ctbs)
        h265d_finish_picture(obj);
    f->pstMaps = h265d_hand_over_pic_maps(obj);
    return f->iResult;
}

}  // namespace h265d
