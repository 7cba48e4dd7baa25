// The three exported functions: argument checks, the time-stamp delay line and the
// decode/flush entry. Nothing throws out of them.
#include "player/hevc/iolv265d.h"

#include "player/hevc/api/h265d_create.h"
#include "player/hevc/api/h265d_stream.h"
#include "player/hevc/base/h265d_obj.h"
#include "player/hevc/threads/h265d_mt.h"

namespace h265d {

namespace {

constexpr int32_t code(uint32_t c) {
    return static_cast<int32_t>(c);
}

// Delays input stamps so that they line up with pictures that come out later: two calls behind for
// a single thread, three for multithreaded decoding. Stamps 100, 140, 180, 220 give llPicTimeStamp
// 100, 100, 100, 140 with a single thread; with workers the fourth is still 100 and 140 comes on
// the fifth call.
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
    // The oldest slot is moved first, or [1] would be overwritten before it is passed on. A flush
    // brings no new input, so it leaves [0] and [1] alone.
    obj->allInTimeStamp[2] = obj->allInTimeStamp[1];
    if (in->eDecodeMode == IH265D_DECODE) {
        obj->allInTimeStamp[1] = obj->allInTimeStamp[0];
        obj->allInTimeStamp[0] = in->llTimeStamp;
    }
}

// The handle is checked first because logging needs its object. All argument checks come before
// the stamps are shifted, so a refused call does not disturb the delay line.
int32_t decode(void* handle, const IOLV265D_InArgs* in, IOLV265D_OutArgs* out) {
    int32_t rc = 0;
    IOLV265D_DecObj* obj = h265d_decoder_of(handle, &rc);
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
    // Stands as the result if decoding fails; h265d_flush and h265d_take_input replace it on their
    // successful returns.
    out->eDecodeStatus = IH265D_ERR_HANDLE_STATUS;
    if (in->eDecodeMode == IH265D_DECODE_END) {
        return h265d_flush(obj, out);
    }
    // h265d_take_input adds to this chunk by chunk and may return with a picture before all input
    // is taken, so the count tells how far it got.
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
        // An exception must not cross the C interface, so it is reported as a failed allocation.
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
    IOLV265D_DecObj* obj = h265d::h265d_decoder_of(hDecoder, &rc);
    if (obj == nullptr) {
        return rc;
    }
    h265d::h265d_delete_decoder(obj);  // clears the marker, so a second delete is refused
    return 0;
}
