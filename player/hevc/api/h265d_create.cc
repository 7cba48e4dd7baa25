/*
 * Builds, checks and frees a decoder object, and keeps a marker in it by which later calls
 * recognise a live handle. Creation checks the caller's record, takes the object from the caller's
 * allocator, then fills in kernels, settings, pool, storage and, for multithreaded decoding, the
 * workers. The order matters, because the pool and the storage read fields that store_settings has
 * written. A failure after the object exists is undone through h265d_delete_decoder, and the
 * marker is set only when everything has succeeded.
 */
#include "player/hevc/api/h265d_create.h"

#include "player/hevc/api/h265d_storage.h"
#include "player/hevc/base/h265d_obj.h"
#include "player/hevc/kernels/h265d_kernel_table.h"
#include "player/hevc/threads/h265d_mt.h"

namespace h265d {

namespace {

constexpr int32_t code(uint32_t c) {
    return static_cast<int32_t>(c);
}

// One bounds check as data: the pointer to member picks the field, so check_init_param can run the
// table in a loop. Both bounds are inclusive: a width of 8 or 16384 passes, 7 is refused.
struct Range {
    int32_t IOLV265D_InitParam::*field;
    int32_t lo, hi;
    uint32_t err;
    const char* msg;
    bool prints_lo;  // the message names both bounds, else the upper one only
};

// Argument checks of IOLV265D_Create, in order (after the callbacks and the output order).
const Range kRanges[] = {
    {&IOLV265D_InitParam::iMaxWidth, 8, 16384, IOLV265D_ERR_WIDTH,
     "IOLV265D_Create : pstInitParam->iMaxWidth should be in the range of %d ~ %d !\n", true},
    {&IOLV265D_InitParam::iMaxHeight, 8, 16384, IOLV265D_ERR_HEIGHT,
     "IOLV265D_Create : pstInitParam->iMaxHeight should be in the range of %d ~ %d !\n", true},
    {&IOLV265D_InitParam::iMaxRefNum, 0, 15, IOLV265D_ERR_REFNUM,
     "IOLV265D_Create : pstInitParam->iMaxRefNum should be in the range of 0 ~ %d !\n", false},
    {&IOLV265D_InitParam::iMaxVPSNum, 1, 16, IOLV265D_ERR_VPSNUM,
     "IOLV265D_Create : pstInitParam->iMaxVPSNum should be in the range of 1 ~ %d !\n", false},
    {&IOLV265D_InitParam::iMaxSPSNum, 1, 16, IOLV265D_ERR_SPSNUM,
     "IOLV265D_Create : pstInitParam->iMaxSPSNum should be in the range of 1 ~ %d !\n", false},
    {&IOLV265D_InitParam::iMaxPPSNum, 1, 64, IOLV265D_ERR_PPSNUM,
     "IOLV265D_Create : pstInitParam->iMaxPPSNum should be in the range of 1 ~ %d !\n", false},
};

// Stops at the first failure and returns its code, or 0. LogFxn must already be known to be set,
// since each refusal is reported through it.
int32_t check_init_param(IOLV265D_InitParam* p) {
    if (p->MallocFxn == nullptr) {
        p->LogFxn(p->pUserData, 0, "IOLV265D_Create : pstInitParam->MallocFxn is NULL !\n");
        return code(IOLV265D_ERR_MALLOCFXN);
    }
    if (p->FreeFxn == nullptr) {
        p->LogFxn(p->pUserData, 0, "IOLV265D_Create : pstInitParam->FreeFxn is NULL !\n");
        return code(IOLV265D_ERR_FREEFXN);
    }
    if (p->eOutputOrder != IH265D_DECODE_ORDER && p->eOutputOrder != IH265D_DISPLAY_ORDER) {
        p->LogFxn(p->pUserData, 1,
                  "IOLV265D_Create : pstInitParam->eOutputOrder is invalid, default to be "
                  "IH265D_DISPLAY_ORDER!\n");
        // This changes the caller's own record, and store_settings later copies the corrected
        // value from there.
        p->eOutputOrder = IH265D_DISPLAY_ORDER;
    }
    for (const Range& r : kRanges) {
        const int32_t v = p->*r.field;
        if (v < r.lo || v > r.hi) {
            // The arguments passed must match the %d fields of the message, so a new table row has
            // to set prints_lo to suit its text.
            if (r.prints_lo) {
                p->LogFxn(p->pUserData, 0, r.msg, r.lo, r.hi);
            } else {
                p->LogFxn(p->pUserData, 0, r.msg, r.hi);
            }
            return code(r.err);
        }
    }
    if (p->iBitDepth != 8 && p->iBitDepth != 10) {
        p->LogFxn(p->pUserData, 0,
                  "IOLV265D_Create : pstInitParam->iBitDepth should be 8 or 10 !\n");
        return code(IOLV265D_ERR_REFNUM);
    }
    if (p->eThreadType != IH265D_SINGLE_THREAD && p->eThreadType != IH265D_MULTI_THREAD) {
        // The one creation message whose prefix differs, as the log contract states.
        p->LogFxn(p->pUserData, 0,
                  "IOLV264D_Create : pstInitParam->eThreadType should be 0 or 1 !\n");
        return code(IOLV265D_ERR_THREADTYPE);
    }
    return 0;
}

void store_settings(IOLV265D_DecObj* obj, const IOLV265D_InitParam* p) {
    obj->pUserData = p->pUserData;
    // Rounds up to a multiple of 64, the largest HEVC coding tree block: 1080 becomes 1143 & ~63 =
    // 1088, while 1920 stays. The stream buffer limit is computed from these rounded sizes.
    obj->iMaxWidth = (p->iMaxWidth + 63) & ~63;
    obj->iMaxHeight = (p->iMaxHeight + 63) & ~63;
    obj->iMaxRefNum = p->iMaxRefNum;
    // Two more than the reference maximum, so 0 references give 2 and 15 give 17.
    obj->iDpbSize = p->iMaxRefNum + 2;
    obj->iBitDepth = p->iBitDepth;
    obj->iLayerExtFlag = p->iLayerExtFlag;
    obj->iMaxVPSNum = p->iMaxVPSNum;
    obj->iMaxSPSNum = p->iMaxSPSNum;
    obj->iMaxPPSNum = p->iMaxPPSNum;
    obj->eThreadType = p->eThreadType;
    obj->eThreadTypeCreated = p->eThreadType;
    obj->eOutputOrder = p->eOutputOrder;
    // -1 means that no time stamp has come yet; the first decode call sees it and fills the whole
    // delay line with its own stamp.
    obj->llPicTimeStamp = -1;
    for (int64_t& t : obj->allInTimeStamp) {
        t = -1;
    }
    obj->MallocFxn = p->MallocFxn;
    obj->FreeFxn = p->FreeFxn;
    obj->LogFxn = p->LogFxn;
    obj->iNewSequence = 1;
    obj->NoRaslOutputFlag = 1;
    // Multithreaded decoding finds picture boundaries as it gathers units.
    obj->iPicBoundaryToggle = p->eThreadType != IH265D_MULTI_THREAD;
}

}  // namespace

// *handle is written only on success; after an error it still holds what the caller had there.
int32_t h265d_create_decoder(void** handle, IOLV265D_InitParam* p, int32_t threads) {
    if (handle == nullptr || p == nullptr) {
        return code(IOLV265D_ERR_NULL);
    }
    // Tested ahead of the other fields because their errors are logged through this callback.
    if (p->LogFxn == nullptr) {
        return code(IOLV265D_ERR_LOGFXN);
    }
    if (int32_t rc = check_init_param(p); rc != 0) {
        return rc;
    }
    auto* obj = static_cast<IOLV265D_DecObj*>(
        h265d_aligned_malloc(p->MallocFxn, p->pUserData, sizeof(IOLV265D_DecObj), 16));
    if (obj == nullptr) {
        p->LogFxn(p->pUserData, 0, "IOLV265D_Create : p_dec_obj malloc failed!\n");
        return code(IOLV265D_ERR_MALLOC);
    }
    obj->uiCpuFlags = h265d_cpu_flags_for_decoder();
    h265d_fill_kernel_table(&obj->stKernels, obj->uiCpuFlags);
    store_settings(obj, p);
    // Takes its callbacks from the object, so store_settings must have run before.
    h265d_pool_init(&obj->stPool, obj->pUserData, obj->MallocFxn, obj->FreeFxn);
    h265d_alloc_storage(obj);
    // h265d_alloc_storage returns nothing; a failed allocation shows only in this flag.
    if (!obj->stPool.iOk) {
        h265d_log(obj, 0, "IOLV265D_Create : malloc failed!\n");
        h265d_delete_decoder(obj);
        return code(IOLV265D_ERR_MALLOC);
    }
    // The range test comes first, so h265d_mt_create never sees a count outside 1 to
    // kMtMaxThreads. A single-threaded decoder skips the whole condition.
    if (obj->eThreadType == IH265D_MULTI_THREAD &&
        (threads < 1 || threads > kMtMaxThreads || h265d_mt_create(obj, threads) != 0)) {
        h265d_delete_decoder(obj);
        return code(IOLV265D_ERR_THREAD);
    }
    obj->uiMarker = kMarker;
    *handle = obj;
    return 0;
}

// *rc is written only on failure, so callers start it at 0 and can return it as it stands.
IOLV265D_DecObj* h265d_decoder_of(void* handle, int32_t* rc) {
    auto* obj = static_cast<IOLV265D_DecObj*>(handle);
    if (obj == nullptr) {
        *rc = code(IOLV265D_ERR_NULL);
        return nullptr;
    }
    if (obj->uiMarker != kMarker) {
        *rc = code(IOLV265D_ERR_HANDLE);
        return nullptr;
    }
    return obj;
}

// The workers go first, while the pool memory they may use still exists. The object goes last, as
// it holds the pool and the free callback. obj must not be null, and h265d_mt_destroy must cope
// with an object whose workers were never created, since failed creation also ends here.
void h265d_delete_decoder(IOLV265D_DecObj* obj) {
    h265d_mt_destroy(obj);
    h265d_pool_free_all(&obj->stPool);
    obj->uiMarker = 0;
    h265d_aligned_free(obj->FreeFxn, obj->pUserData, obj);
}

int32_t h265d_set_hash_check(void* handle, int32_t on) {
    int32_t rc = 0;
    IOLV265D_DecObj* obj = h265d_decoder_of(handle, &rc);
    if (obj != nullptr) {
        obj->iVerifyHash = on ? 1 : 0;
    }
    return rc;
}

// Both counts are written only for a live handle, and neither pointer is tested for null.
int32_t h265d_hash_results(void* handle, int32_t* checked, int32_t* mismatches) {
    int32_t rc = 0;
    IOLV265D_DecObj* obj = h265d_decoder_of(handle, &rc);
    if (obj != nullptr) {
        *checked = obj->iHashChecked;
        *mismatches = obj->iHashMismatches;
    }
    return rc;
}

}  // namespace h265d
