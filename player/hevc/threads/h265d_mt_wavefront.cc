#include "player/hevc/threads/h265d_mt_wavefront.h"

#include <algorithm>

#include "player/hevc/picture/h265d_dpb.h"
#include "player/hevc/syntax/h265d_nal.h"
#include "player/hevc/syntax/h265d_slice_data.h"
#include "player/hevc/syntax/h265d_vcl.h"
#include "player/hevc/threads/h265d_mt_sync.h"

namespace h265d {

namespace {

// Byte of the stripped payload that stands at byte `at` of the payload with its
// emulation-prevention bytes; *before: those before an earlier byte, moved on to `at` (the
// entry points come in order, so the segment's removed bytes are walked once).
int64_t stripped_position(const std::vector<int32_t>& removed, int64_t at, size_t* before) {
    while (*before < removed.size() && removed[*before] + static_cast<int64_t>(*before) < at)
        ++*before;
    return at - static_cast<int64_t>(*before);
}

// Plans the rows of the segment opened in s (data start `data_at`) from its entry points:
// false when it does not start a row, spans one row, or its entry points fall outside its
// data (it is then decoded on the calling thread).
bool plan_rows(H265D_MtDecoder* mt, const H265D_SliceCtx* s, int32_t data_at) {
    const IOLV265D_DecObj* obj = mt->obj;
    const int32_t width = s->sps->PicWidthInCtbsY;
    const int32_t entries = s->sh->num_entry_point_offsets;
    if (s->ctb_addr_rs % width != 0 || entries == 0)
        return false;
    mt->iFirstRow = s->ctb_addr_rs / width;
    mt->iLastRow = mt->iFirstRow + entries;
    if (mt->iLastRow >= s->sps->PicHeightInCtbsY)
        return false;
    const std::vector<int32_t>& removed = mt->vRemoved;
    int64_t at = data_at;
    for (int32_t k = 0; k < static_cast<int32_t>(removed.size()) && removed[k] <= data_at; k++)
        at++;  // the data start, counted with emulation-prevention bytes
    size_t before = 0;
    for (int32_t j = 0; j < entries; j++) {
        if (obj->pstMaps->piEntryPoints[j] <= 0)
            return false;
        at += obj->pstMaps->piEntryPoints[j];
        const int64_t pos = stripped_position(removed, at, &before);
        if (pos >= s->size)
            return false;
        mt->vRowStart[mt->iFirstRow + 1 + j] = static_cast<int32_t>(pos);
    }
    return true;
}

// Whether decoding in order stops in row `row` before the rows below, which were decoded
// ahead of their place: it failed, the segment's data ended in it before the last row of its
// entry points, or they went on elsewhere than at the next row's entry point.
bool stops_in(const H265D_MtDecoder* mt, const H265D_MtRow& r, int32_t row) {
    return (r.iResult != 0 && r.iResult != kPictureFullWithoutEnd) ||
           (r.bSegmentEnd && row < mt->iLastRow) || r.bAstray;
}

// Decodes CTU row `row` of the segment into r (how it ended); *done: its CTUs decoded whole.
void decode_row(H265D_MtTask* task, int32_t row, H265D_MtRow* r, int32_t* done) {
    H265D_MtDecoder* mt = task->pstMt;
    const H265D_MtFlight* f = task->pstFlight;
    H265D_SliceCtx* s = task->pstRecon.get();
    const int32_t width = s->sps->PicWidthInCtbsY;
    for (int32_t x = 0; x < width; x++) {
        // The row starts where the task of the row above hands the picture on.
        if (row > mt->iFirstRow && x == 0) {
            h265d_mt_wait_handed(mt, row - 1, std::min(2, width));
        } else if (row > mt->iFirstRow) {
            h265d_mt_wait_progress(mt, row - 1, std::min(x + 2, width));
        }
        if (row >= f->iParseStop.load())
            return;  // decoding in order stops above this row
        if (x == 0 && row > mt->iFirstRow)
            h265d_start_wpp_row(s, mt->vRowStart[row]);
        const int32_t rc = h265d_decode_ctus(s, s->ctb_addr_ts + 1, &r->bSegmentEnd);
        r->iResult = rc;
        // A CTU counts once decoded, also when the end of its row that follows fails.
        *done = s->ctb_addr_ts - row * width;
        if (rc != 0 && rc != kPictureFullWithoutEnd)
            return;
        h265d_mt_report_progress(mt, row, *done);
        if (r->bSegmentEnd)
            return;
        // The calling thread's row: the row below may start now.
        if (row == mt->iFirstRow && x == 1)
            h265d_mt_queue_tasks(mt);
    }
    r->bAstray = row < mt->iLastRow && s->substream_at != mt->vRowStart[row + 1];
}

// A row below the one where decoding in order stops holds nothing: it is left as soon as
// that is known, and nothing waits for it.
void run_row(H265D_MtTask* task, int32_t row) {
    H265D_MtDecoder* mt = task->pstMt;
    H265D_MtFlight* f = task->pstFlight;
    if (row >= f->iParseStop.load())
        return;  // taken before decoding in order stopped above it
    IOLV265D_DecObj* obj = mt->obj;
    const int32_t width = obj->pstCurSPS->PicWidthInCtbsY;
    H265D_MtRow& r = mt->vRows[row];
    r = {};
    H265D_SliceCtx* s = task->pstRecon.get();
    *s = *obj->pstSliceCtx;  // the segment as opened
    s->count_rows = 0;
    s->cu_stats = task->auiStats;
    s->ctb_y = row;
    std::fill(std::begin(task->auiStats), std::end(task->auiStats), 0);
    int32_t done = 0;
    h265d_log_hold(&r.stLog);
    decode_row(task, row, &r, &done);
    h265d_log_hold(nullptr);
    // The rows below stop; those above go on, as decoding in order comes to them first.
    if (stops_in(mt, r, row))
        h265d_mt_report_parse_stop(mt, f, row + 1);
    // The row counts for the filters and the picture's counters once the rows above have
    // ended, unless decoding in order stops before it.
    if (row > mt->iFirstRow && row < f->iParseStop.load())
        h265d_mt_wait_handed(mt, row - 1, width + 1);
    if (row >= f->iParseStop.load())
        return;
    h265d_mt_add_stats(mt, task->auiStats);
    h265d_mt_count_row(mt, row, done);
    h265d_mt_report_progress(mt, row, width + 1);
}

// A row below the one where decoding in order stopped was decoded ahead of its place: the
// edge flags it left, which the CTUs that decode its place add to, are cleared. What else it
// wrote is written anew before it is read.
void forget_row(IOLV265D_DecObj* obj, int32_t row) {
    const H265D_SPS* sps = obj->pstCurSPS;
    H265D_PicMaps* maps = obj->pstMaps;
    const int32_t first = (row << sps->CtbLog2SizeY) >> 2;
    const int32_t end =
        std::min(((row + 1) << sps->CtbLog2SizeY) >> 2, (sps->pic_height_in_luma_samples + 3) >> 2);
    std::fill(maps->pucEdges + static_cast<size_t>(first) * maps->iStride,
              maps->pucEdges + static_cast<size_t>(end) * maps->iStride, 0);
}

// The segment goes on after the row where decoding in order ends (the last row of its entry
// points, or one whose data went on elsewhere than at the next row's): decoding in order goes
// on from there, here.
int32_t go_on(IOLV265D_DecObj* obj, H265D_SliceCtx* s) {
    s->count_rows = 1;
    s->cu_stats = obj->pstCurPic->puiCuStats;
    const int32_t pic_ctbs = s->sps->PicWidthInCtbsY * s->sps->PicHeightInCtbsY;
    bool segment_end = false;
    const int32_t rc = h265d_decode_ctus(s, pic_ctbs, &segment_end);
    return h265d_close_segment(obj, s, rc);
}

// The rows of the open segment in parallel; answers the segment's result as closing it
// does, from the state of the row where decoding in order stops taking the rows as decoded:
// the last one, or the first that failed, ended the segment early or went astray. The rows'
// messages are told in decoding order up to that row.
int32_t decode_rows(H265D_MtDecoder* mt) {
    IOLV265D_DecObj* obj = mt->obj;
    H265D_MtFlight* f = h265d_mt_parsing(mt);
    for (int32_t row = mt->iFirstRow; row <= mt->iLastRow; row++)
        f->aProgress[row].store(0, std::memory_order_relaxed);  // published as the tasks start
    f->iParseStop.store(mt->iLastRow + 1);
    // The calling thread takes the first row: a segment whose data end (or fail) before the
    // second row may start hands nothing over.
    h265d_mt_begin_run(mt, obj, f, mt->iFirstRow + 1, mt->iLastRow + 1, run_row, true);
    H265D_MtTask* own = &mt->astTasks[mt->iCallerSlot];
    own->pstFlight = f;
    f->aRunner[mt->iFirstRow] = own->iSlot;
    run_row(own, mt->iFirstRow);
    h265d_mt_filter_rows(mt);
    h265d_mt_end_units(mt);
    const int32_t last = f->iParseStop.load() - 1;
    const int32_t taken = std::min(mt->iRunNext.load(), mt->iLastRow + 1);
    for (int32_t row = mt->iFirstRow; row < taken; row++) {
        if (row <= last) {
            h265d_log_tell(obj, &mt->vRows[row].stLog);
        } else {
            forget_row(obj, row);
        }
        mt->vRows[row].stLog.vLines.clear();
    }
    H265D_SliceCtx* s = h265d_mt_runner(mt, last).pstRecon.get();
    const H265D_MtRow& end = mt->vRows[last];
    if (end.iResult == 0 && !end.bSegmentEnd)
        return go_on(obj, s);
    return h265d_close_segment(obj, s, end.iResult);
}

// Decodes the segment opened in obj->pstSliceCtx whose header ended at `data_at`.
int32_t decode_segment(H265D_MtDecoder* mt, int32_t data_at) {
    IOLV265D_DecObj* obj = mt->obj;
    H265D_SliceCtx* s = obj->pstSliceCtx;
    if (plan_rows(mt, s, data_at))
        return decode_rows(mt);
    const int32_t pic_ctbs = s->sps->PicWidthInCtbsY * s->sps->PicHeightInCtbsY;
    bool segment_end = false;
    const int32_t rc = h265d_decode_ctus(s, pic_ctbs, &segment_end);
    return h265d_close_segment(obj, s, rc);
}

// Opens and decodes the segment whose header is parsed and whose data follows in bs.
int32_t take_segment(H265D_MtDecoder* mt, H265D_Bitstream* bs) {
    IOLV265D_DecObj* obj = mt->obj;
    if (int32_t rc = h265d_open_segment(obj, obj->pstSliceCtx, bs); rc != 0)
        return rc;
    return decode_segment(mt, bs->iBitPos >> 3);
}

}  // namespace

int32_t h265d_mt_decode_wavefronts(IOLV265D_DecObj* obj, const H265D_Bitstream& bs, int32_t first,
                                   int32_t end, int32_t* next) {
    H265D_MtDecoder* mt = obj->pstMt;
    const H265D_SPS* sps = obj->pstCurSPS;
    h265d_mt_parsing(mt)->iThreads = mt->iThreads;  // the flight whose room the rows take
    mt->vRowStart.assign(sps->PicHeightInCtbsY, 0);
    if (static_cast<int32_t>(mt->vRows.size()) < sps->PicHeightInCtbsY)
        mt->vRows.resize(sps->PicHeightInCtbsY);
    const int32_t pic_ctbs = sps->PicWidthInCtbsY * sps->PicHeightInCtbsY;
    H265D_Bitstream first_bs = bs;
    int32_t result = take_segment(mt, &first_bs);
    int32_t i = first + 1;
    // Units after the one that completes the picture are left to the caller, as they come
    // after the finished picture in single-threaded decoding.
    for (; i < end && obj->iLcuCnt < pic_ctbs; i++) {
        int32_t rc = 0;
        bool data = false;
        if (!h265d_is_vcl(mt->stNals.astNal[i].iNalUnitType)) {
            rc = h265d_mt_decode_unit(obj, i);
        } else if ((rc = h265d_mt_begin_slice(obj, i, &mt->vRemoved, &data)) == 0 && data) {
            rc = take_segment(mt, &obj->stBs);
        }
        if (rc != 0)
            obj->iErrorFlag = obj->iErrorFlagOut = 1;
        if (result == 0)
            result = rc;
    }
    *next = i;
    // Complete as on the calling thread alone, once every CTU is decoded: a row decoded twice
    // (a failed segment, then a repeated one) holds back its filters, not the picture.
    if (obj->iLcuCnt >= pic_ctbs)
        h265d_finish_picture(obj);
    return result;
}

}  // namespace h265d
