#include "player/hevc/threads/h265d_mt.h"

#include <cstring>
#include <new>
#include <utility>

#include "player/hevc/picture/h265d_dpb.h"
#include "player/hevc/syntax/h265d_nal.h"
#include "player/hevc/syntax/h265d_slice_data.h"
#include "player/hevc/syntax/h265d_vcl.h"
#include "player/hevc/threads/h265d_mt_picture.h"
#include "player/hevc/threads/h265d_mt_state.h"
#include "player/hevc/threads/h265d_mt_sync.h"
#include "player/hevc/threads/h265d_mt_wavefront.h"

namespace h265d {

namespace {

bool is_vcl_unit(const H265D_MtCollection& c, int32_t i) {
    return h265d_is_vcl(c.astNal[i].iNalUnitType);
}

bool begins_picture(const IOLV265D_DecObj* obj, H265D_MtCollection& c, int32_t i) {
    uint32_t len = 0;
    const uint8_t* nal = h265d_mt_unit(c, i, &len);
    return is_vcl_unit(c, i) && h265d_decodes_layer(obj, c.astNal[i].iNuhLayerId) && len > 2 &&
           (nal[2] & 0x80);
}

// One past the last slice segment of the picture that begins at unit `first`; counts its
// slice segments and tells whether parameter sets lie among them.
int32_t picture_end(const H265D_MtCollection& c, int32_t first, int32_t* segments, bool* sets) {
    int32_t end = first + 1;
    *segments = 1;
    *sets = false;
    bool set_seen = false;
    for (int32_t i = first + 1; i < c.iCount; i++) {
        const int type = c.astNal[i].iNalUnitType;
        if (h265d_is_vcl(type)) {
            end = i + 1;
            ++*segments;
            *sets = *sets || set_seen;
        } else if (type >= 32 && type <= 34) {
            set_seen = true;
        }
    }
    return end;
}

// Room in the flight being parsed for `units` units: false when it cannot be had.
bool units_fit(H265D_MtDecoder* mt, int32_t units) {
    H265D_MtFlight* f = h265d_mt_parsing(mt);
    if (units <= f->iRoom)
        return true;
    f->iRoom = 0;
    f->aUnits.reset(new (std::nothrow) H265D_MtUnit[units]);
    f->aParsed.reset(new (std::nothrow) int32_t[units]);
    f->aProgress.reset(new (std::nothrow) std::atomic<int32_t>[units]);
    f->aRunner.reset(new (std::nothrow) int32_t[units]);
    if (f->aUnits == nullptr || f->aParsed == nullptr || f->aProgress == nullptr ||
        f->aRunner == nullptr)
        return false;
    f->iRoom = units;
    return true;
}

void decode_on_caller_for_good(IOLV265D_DecObj* obj) {
    obj->eThreadType = IH265D_SINGLE_THREAD;
    obj->iPicBoundaryToggle = 1;  // the unit that began the next picture is decoded when it comes
}

// Whether the workers take the picture that begins at `first` (its first header parsed).
bool suits_workers(IOLV265D_DecObj* obj, int32_t first, int32_t* end) {
    H265D_MtDecoder* mt = obj->pstMt;
    const H265D_SPS* sps = obj->pstCurSPS;
    const H265D_PPS* pps = obj->pstCurPPS;
    int32_t segments = 0;
    bool sets = false;
    *end = picture_end(mt->stNals, first, &segments, &sets);
    if (sps->PicWidthInCtbsY <= 3) {
        decode_on_caller_for_good(obj);
        return false;
    }
    if (sps->PicHeightInCtbsY < mt->iThreads)
        mt->iThreads = sps->PicHeightInCtbsY;  // a flight waits by its own count
    const bool tiles = pps->num_tile_columns > 1 || pps->num_tile_rows > 1;
    if (segments >= 2 && tiles && pps->num_tile_rows > 1) {
        decode_on_caller_for_good(obj);
        return false;
    }
    // Without room for its units a picture is decoded on the caller.
    if (!units_fit(mt, sps->PicHeightInCtbsY * pps->num_tile_columns))
        return false;
    // A parameter set may change what the rows being reconstructed read.
    return !sets;
}

// How a picture is decoded: on the calling thread, its wavefront rows on the workers with
// the object itself, or parsed into logs that the workers replay (it may then stay in flight).
enum class Way { kCaller, kWavefronts, kLogs };

Way way_of(IOLV265D_DecObj* obj, int32_t first, int32_t* end) {
    if (!suits_workers(obj, first, end))
        return Way::kCaller;
    const H265D_PPS* pps = obj->pstCurPPS;
    return pps->entropy_coding_sync_enabled_flag && !pps->tiles_enabled_flag ? Way::kWavefronts
                                                                             : Way::kLogs;
}

// The picture whose first slice segment is unit `first`; *next: the unit after what it took,
// *data: whether its slice data were decoded. Its header is parsed beside the picture in
// flight; only a picture parsed into logs goes on beside it (with maps and a slot of its own),
// as one decoded otherwise may read it as a reference.
int32_t decode_picture(IOLV265D_DecObj* obj, int32_t first, int32_t* next, bool* data) {
    *next = first + 1;
    *data = false;
    int32_t rc = h265d_mt_begin_slice(obj, first, &obj->pstMt->vRemoved, data);
    if (rc == 0 && *data) {
        int32_t end = 0;
        const Way way = way_of(obj, first, &end);
        if (way != Way::kLogs)
            h265d_retire_in_flight(obj);
        if (way == Way::kLogs) {
            rc = h265d_mt_decode_picture(obj, obj->stBs, first, end, next);
        } else if (way == Way::kWavefronts) {
            rc = h265d_mt_decode_wavefronts(obj, obj->stBs, first, end, next);
        } else {
            rc = h265d_decode_slice_data(obj, &obj->stBs);
        }
        // A picture of two layers is read by the other layer's picture at its start.
        if (obj->iLayerExtFlag)
            h265d_retire_in_flight(obj);
    }
    if (rc != 0)
        obj->iErrorFlag = obj->iErrorFlagOut = 1;
    return rc;
}

// Decodes the gathered units in order, with what the headers of the units that arrived among
// them said, and empties the collection: 0 or the first failure.
int32_t decode_gathered(IOLV265D_DecObj* obj) {
    H265D_MtCollection& c = obj->pstMt->stNals;
    int32_t result = 0;
    for (int32_t i = 0; i < c.iCount;) {
        int32_t rc = 0;
        // Whether the last unit taken decoded without a failure. Of a picture whose data were
        // decoded that counts only once it is complete, and the unit that completed it did.
        bool taken = false;
        if (obj->eThreadType == IH265D_MULTI_THREAD && begins_picture(obj, c, i)) {
            bool data = false;
            rc = decode_picture(obj, i, &i, &data);
            taken = data || rc == 0;
        } else {
            rc = h265d_mt_decode_unit(obj, i);
            taken = rc == 0;
            i++;
        }
        // Output is chosen as the units are decoded, as on the calling thread alone: the
        // pictures it lets go leave when the caller next asks.
        if (taken)
            h265d_choose_output_once_decoded(obj);
        if (result == 0)
            result = rc;
    }
    h265d_mt_tell_notes(obj, c.iCount);
    if (result == 0)
        result = c.iNoteResult;
    c.vNotes.clear();
    c.iToldNotes = 0;
    c.iNoteResult = 0;
    c.iCount = 0;
    c.uiFill = 0;
    // The records of the picture in flight point into its units: the next ones go elsewhere.
    const H265D_MtFlight* flight = h265d_mt_in_flight(obj->pstMt);
    if (flight != nullptr && flight->pucUnits == c.pucBuf) {
        std::swap(c.pucBuf, c.pucSpare);
        std::swap(c.uiCapacity, c.uiSpareCapacity);
    }
    return result;
}

int32_t gather(IOLV265D_DecObj* obj, const uint8_t* nal, uint32_t len, int32_t sc_len) {
    H265D_MtCollection& c = obj->pstMt->stNals;
    if (c.iCount >= kMtMaxNalUnits) {
        h265d_log(obj, 1,
                  "IOLV265D_Decode : The NAL Num is %d,should be less than MAX_SLICE_NUM-1 !\n",
                  c.iCount + 1);
        obj->iErrorFlag = obj->iErrorFlagOut = 1;
        return -1;
    }
    if (!h265d_pool_fit(&obj->stPool, &c.pucBuf, &c.uiCapacity, c.uiFill, uint64_t{c.uiFill} + len,
                        obj->uiStreamLimit)) {
        h265d_log(obj, 1,
                  "IOLV265D_Decode : The Stream address offset is %d,should be less than "
                  "MAXDecoderByte !\n",
                  static_cast<int>(c.uiFill + len));
        obj->iErrorFlag = obj->iErrorFlagOut = 1;
        return -1;
    }
    std::memcpy(c.pucBuf + c.uiFill, nal, len);
    c.uiFill += len;
    c.auiEnd[c.iCount] = c.uiFill;
    c.auiCoded[c.iCount] = len + static_cast<uint32_t>(sc_len);
    c.astNal[c.iCount] = obj->stNal;
    c.iCount++;
    return 0;
}

// Keeps what the header of the arriving unit said for the units gathered before it.
void note(H265D_MtCollection& c, int32_t rc) {
    if (rc == 0 && c.stHeaderLog.vLines.empty())
        return;
    c.vNotes.push_back({c.iCount, rc, {}});
    std::swap(c.vNotes.back().stLog, c.stHeaderLog);
}

int32_t mt_worker_setup(void*) {
    return 0;
}

}  // namespace

int32_t h265d_mt_create(IOLV265D_DecObj* obj, int32_t threads) {
    auto* mt = new (std::nothrow) H265D_MtDecoder;
    obj->pstMt = mt;
    if (mt == nullptr)
        return -1;
    obj->pstLogLock = &mt->stLogLock;
    obj->pfRetire = h265d_mt_retire;
    mt->obj = obj;
    mt->iThreads = threads;
    mt->astTasks.reset(new (std::nothrow) H265D_MtTask[threads + 1]);
    if (mt->astTasks == nullptr)
        return -1;
    mt->iCallerSlot = threads;
    // Parsing may run this many units ahead of the oldest one still reconstructed.
    mt->iLogs = threads + 2;
    for (H265D_MtFlight& f : mt->astFlights) {
        f.aLogs.reset(new (std::nothrow) H265D_ReconLog[mt->iLogs]);
        f.view.reset(new (std::nothrow) IOLV265D_DecObj);
        if (f.aLogs == nullptr || f.view == nullptr)
            return -1;
    }
    for (int32_t k = 0; k <= threads; k++) {
        H265D_MtTask& task = mt->astTasks[k];
        task.pstMt = mt;
        task.iSlot = k;
        task.pstRecon.reset(new (std::nothrow) H265D_SliceCtx{});
        if (task.pstRecon == nullptr)
            return -1;
    }
    return h265d_workers_create(&mt->pstPool, threads, mt_worker_setup, nullptr);
}

void h265d_mt_destroy(IOLV265D_DecObj* obj) {
    H265D_MtDecoder* mt = obj->pstMt;
    if (mt == nullptr)
        return;
    h265d_retire_in_flight(obj);
    h265d_workers_destroy(mt->pstPool);
    obj->pstLogLock = nullptr;
    obj->pfRetire = nullptr;
    delete mt;
    obj->pstMt = nullptr;
}

int32_t h265d_mt_take_nal(IOLV265D_DecObj* obj, const uint8_t* nal, uint32_t len, int32_t sc_len) {
    H265D_MtCollection& c = obj->pstMt->stNals;
    // The header's messages and failure wait for the units gathered before it.
    h265d_log_hold(&c.stHeaderLog);
    const int32_t header = len < 2 ? static_cast<int32_t>(IOLV265D_ERR_NAL)
                                   : h265d_parse_nal_header(obj, nal, &obj->stNal);
    h265d_log_hold(nullptr);
    const bool first =
        header == 0 && h265d_is_vcl(obj->stNal.iNalUnitType) && len > 2 && (nal[2] & 0x80);
    // The calling thread alone reads the header of every first slice segment but the stream's
    // first twice, as the unit begins a picture and as it comes again: its messages are told
    // as often.
    const bool twice = first && !c.iRefeed && c.bSliceTaken;
    if (first && c.iCount > 0 && !c.iRefeed) {
        if (twice) {
            note(c, 0);
        } else {
            c.stHeaderLog.vLines.clear();
        }
        const int32_t rc = decode_gathered(obj);
        if (obj->iPendingResult == 0)
            obj->iPendingResult = rc;
        c.iRefeed = 1;
        return kNalNewPicture;
    }
    if (twice && !c.stHeaderLog.vLines.empty())
        c.vNotes.push_back({c.iCount, 0, c.stHeaderLog});
    c.iRefeed = 0;
    c.bSliceTaken = c.bSliceTaken || first;
    note(c, header);
    return header != 0 ? 0 : gather(obj, nal, len, sc_len);
}

int32_t h265d_mt_end_of_stream(IOLV265D_DecObj* obj) {
    if (obj->pstMt == nullptr ||
        (obj->pstMt->stNals.iCount == 0 && obj->pstMt->stNals.vNotes.empty()))
        return 0;
    obj->pstMt->stNals.iRefeed = 0;
    return decode_gathered(obj);
}

}  // namespace h265d
