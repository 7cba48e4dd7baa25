// The three exported functions: argument checks, creation and deletion, the time-stamp delay
// line and the decode/flush entry. Nothing throws out of them.
#include "player/hevc/iolv265d.h"

#include <cstdio>

#include "player/hevc/kernels/h265d_cpu.h"
#include "player/hevc/api/h265d_create.h"
#include "player/hevc/threads/h265d_mt.h"
#include "player/hevc/threads/h265d_mt_state.h"
#include "player/hevc/syntax/h265d_nal.h"
#include "player/hevc/base/h265d_obj.h"
#include "player/hevc/api/h265d_storage.h"

namespace h265d {

void h265d_log(const IOLV265D_DecObj* obj, int level, const char* fmt, ...) {
    if (obj->LogFxn == nullptr) {
        return;
    }
    char text[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof(text), fmt, args);
    va_end(args);
    if (obj->pstMt != nullptr) {
        H265D_Lock hold(&obj->pstMt->stLogLock);  // workers of one picture may both fail
        obj->LogFxn(obj->pUserData, level, "%s", text);
    } else {
        obj->LogFxn(obj->pUserData, level, "%s", text);
    }
}

namespace {

constexpr int32_t code(uint32_t c) {
    return static_cast<int32_t>(c);
}

struct Range {
    int32_t IOLV265D_InitParam::*field;
    int32_t lo, hi;
    uint32_t err;
    const char* msg;
};

// Argument checks of IOLV265D_Create, in order (after the callbacks and the output order).
const Range kRanges[] = {
    {&IOLV265D_InitParam::iMaxWidth, 8, 16384, IOLV265D_ERR_WIDTH,
     "IOLV265D_Create : pstInitParam->iMaxWidth should be in the range of %d ~ %d !\n"},
    {&IOLV265D_InitParam::iMaxHeight, 8, 16384, IOLV265D_ERR_HEIGHT,
     "IOLV265D_Create : pstInitParam->iMaxHeight should be in the range of %d ~ %d !\n"},
    {&IOLV265D_InitParam::iMaxRefNum, 0, 15, IOLV265D_ERR_REFNUM,
     "IOLV265D_Create : pstInitParam->iMaxRefNum should be in the range of %d ~ %d !\n"},
    {&IOLV265D_InitParam::iMaxVPSNum, 1, 16, IOLV265D_ERR_VPSNUM,
     "IOLV265D_Create : pstInitParam->iMaxVPSNum should be in the range of %d ~ %d !\n"},
    {&IOLV265D_InitParam::iMaxSPSNum, 1, 16, IOLV265D_ERR_SPSNUM,
     "IOLV265D_Create : pstInitParam->iMaxSPSNum should be in the range of %d ~ %d !\n"},
    {&IOLV265D_InitParam::iMaxPPSNum, 1, 64, IOLV265D_ERR_PPSNUM,
     "IOLV265D_Create : pstInitParam->iMaxPPSNum should be in the range of %d ~ %d !\n"},
};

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
        p->eOutputOrder = IH265D_DISPLAY_ORDER;
    }
    for (const Range& r : kRanges) {
        const int32_t v = p->*r.field;
        if (v < r.lo || v > r.hi) {
            p->LogFxn(p->pUserData, 0, r.msg, r.lo, r.hi);
            return code(r.err);
        }
    }
    if (p->iBitDepth != 8 && p->iBitDepth != 10) {
        p->LogFxn(p->pUserData, 0,
                  "IOLV265D_Create : pstInitParam->iBitDepth should be 8 or 10 !\n");
        return code(IOLV265D_ERR_REFNUM);
    }
    if (p->eThreadType != IH265D_SINGLE_THREAD && p->eThreadType != IH265D_MULTI_THREAD) {
        p->LogFxn(p->pUserData, 0,
                  "IOLV265D_Create : pstInitParam->eThreadType should be 0 or 1 !\n");
        return code(IOLV265D_ERR_THREADTYPE);
    }
    return 0;
}

void store_settings(IOLV265D_DecObj* obj, const IOLV265D_InitParam* p) {
    obj->pUserData = p->pUserData;
    obj->iMaxWidth = (p->iMaxWidth + 63) & ~63;
    obj->iMaxHeight = (p->iMaxHeight + 63) & ~63;
    obj->iMaxRefNum = p->iMaxRefNum;
    obj->iBitDepth = p->iBitDepth;
    obj->iLayerExtFlag = p->iLayerExtFlag;
    obj->iMaxVPSNum = p->iMaxVPSNum;
    obj->iMaxSPSNum = p->iMaxSPSNum;
    obj->iMaxPPSNum = p->iMaxPPSNum;
    obj->eThreadType = p->eThreadType;
    obj->eThreadTypeCreated = p->eThreadType;
    obj->eOutputOrder = p->eOutputOrder;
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

void release(IOLV265D_DecObj* obj) {
    h265d_mt_destroy(obj);
    h265d_pool_free_all(&obj->stPool);
    obj->uiMarker = 0;
    h265d_aligned_free(obj->FreeFxn, obj->pUserData, obj);
}

}  // namespace

int32_t h265d_create_decoder(void** handle, IOLV265D_InitParam* p, int32_t threads) {
    if (handle == nullptr || p == nullptr) {
        return code(IOLV265D_ERR_NULL);
    }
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
    h265d_pool_init(&obj->stPool, obj->pUserData, obj->MallocFxn, obj->FreeFxn);
    h265d_alloc_storage(obj);
    if (!obj->stPool.iOk) {
        h265d_log(obj, 0, "IOLV265D_Create : malloc failed!\n");
        release(obj);
        return code(IOLV265D_ERR_MALLOC);
    }
    if (obj->eThreadType == IH265D_MULTI_THREAD &&
        (threads < 1 || threads > kMtMaxThreads || h265d_mt_create(obj, threads) != 0)) {
        release(obj);
        return code(IOLV265D_ERR_THREAD);
    }
    obj->uiMarker = kMarker;
    *handle = obj;
    return 0;
}

namespace {

IOLV265D_DecObj* valid_object(void* handle, int32_t* rc) {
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

void shift_time_stamps(IOLV265D_DecObj* obj, const IOLV265D_InArgs* in) {
    if (obj->llPicTimeStamp == -1) {
        obj->llPicTimeStamp = in->llTimeStamp;
        for (int64_t& t : obj->allInTimeStamp) {
            t = in->llTimeStamp;
        }
    } else {
        obj->llPicTimeStamp = obj->eThreadType == IH265D_MULTI_THREAD ? obj->allInTimeStamp[2]
                                                                      : obj->allInTimeStamp[1];
    }
    obj->allInTimeStamp[2] = obj->allInTimeStamp[1];
    if (in->eDecodeMode == IH265D_DECODE) {
        obj->allInTimeStamp[1] = obj->allInTimeStamp[0];
        obj->allInTimeStamp[0] = in->llTimeStamp;
    }
}

int32_t decode(void* handle, const IOLV265D_InArgs* in, IOLV265D_OutArgs* out) {
    int32_t rc = 0;
    IOLV265D_DecObj* obj = valid_object(handle, &rc);
    if (obj == nullptr) {
        return rc;
    }
    if (in == nullptr) {
        h265d_log(obj, 0, "IOLV265D_Decode : pstInArgs is NULL !\n");
        return code(IOLV265D_ERR_NULL);
    }
    if (out == nullptr) {
        h265d_log(obj, 0, "IOLV265D_Decode : pstOutArgs is NULL !\n");
        return code(IOLV265D_ERR_NULL);
    }
    if (in->eDecodeMode != IH265D_DECODE && in->eDecodeMode != IH265D_DECODE_END) {
        h265d_log(obj, 0, "IOLV265D_Decode : DecodeMode input is error !\n");
        return code(IOLV265D_ERR_NULL);
    }
    if (in->eDecodeMode == IH265D_DECODE && in->pStream == nullptr) {
        h265d_log(obj, 0, "IOLV265D_Decode : pstInArgs->pStream is NULL !\n");
        return code(IOLV265D_ERR_STREAM);
    }
    shift_time_stamps(obj, in);
    out->eDecodeStatus = IH265D_ERR_HANDLE_STATUS;
    if (in->eDecodeMode == IH265D_DECODE_END) {
        return h265d_flush(obj, out);
    }
    out->uiBytesTaken = 0;
    return h265d_take_input(obj, in, out);
}

}  // namespace
}  // namespace h265d

using h265d::IOLV265D_DecObj;

extern "C" int32_t IOLV265D_Create(void** phDecoder, IOLV265D_InitParam* pstInitParam) {
    try {
        return h265d::h265d_create_decoder(phDecoder, pstInitParam, h265d::kMtDefaultThreads);
    } catch (...) {
        return h265d::code(IOLV265D_ERR_MALLOC);
    }
}

extern "C" int32_t IOLV265D_Decode(void* hDecoder, const IOLV265D_InArgs* pstInArgs,
                                   IOLV265D_OutArgs* pstOutArgs) {
    try {
        return h265d::decode(hDecoder, pstInArgs, pstOutArgs);
    } catch (...) {
        return h265d::code(IOLV265D_ERR_SLICE_DATA);
    }
}

extern "C" int32_t IOLV265D_Delete(void* hDecoder) {
    int32_t rc = 0;
    IOLV265D_DecObj* obj = h265d::valid_object(hDecoder, &rc);
    if (obj == nullptr) {
        return rc;
    }
    h265d::release(obj);  // clears the marker, so a second delete is refused
    return 0;
}
