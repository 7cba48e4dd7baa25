// Decoding an H.265 stream through the IOLV265D interface, as hevcdec does it
// and the decoder's tests with it: the decoder's parameters, the loop that
// gives it bytes until it has decoded every unit they complete, and the drain
// of the pictures it holds back at the end. Header only, without a test
// framework.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "player/hevc/iolv265d.h"

namespace hevcdec {

// Display order, room for 16 VPS, 16 SPS and 64 PPS; the three functions get
// user as their first argument.
inline IOLV265D_InitParam hevcParams(int maxWidth, int maxHeight, int bitDepth, int maxRefs,
                                     void* user, IOLV265D_MallocFxn onMalloc,
                                     IOLV265D_FreeFxn onFree, IOLV265D_LogFxn onLog) {
    IOLV265D_InitParam p = {};
    p.pUserData = user;
    p.iMaxWidth = maxWidth;
    p.iMaxHeight = maxHeight;
    p.iMaxRefNum = maxRefs;
    p.iMaxVPSNum = 16;
    p.iMaxSPSNum = 16;
    p.iMaxPPSNum = 64;
    p.iBitDepth = bitDepth;
    p.eOutputOrder = IH265D_DISPLAY_ORDER;
    p.MallocFxn = onMalloc;
    p.FreeFxn = onFree;
    p.LogFxn = onLog;
    return p;
}

// A code about the call itself (handle, arguments) rather than a unit of the stream:
// asking again would fail the same way.
inline bool refusedCall(int32_t rc) {
    return (static_cast<uint32_t>(rc) & 0xFFFFF000u) == 0xF0401000u;
}

// Gives the decoder n bytes stamped pts and has it decode every unit they complete;
// onPicture (const IOLV265D_OutArgs&) sees every picture it hands out. A call hands out one
// picture and keeps the units behind it, and a failing unit ends a call too: the calls go on,
// without new bytes once all are taken, until the decoder wants more. The number of failed
// calls; their codes go to `failures` when given.
template <class OnPicture>
int decodeBytes(void* decoder, const uint8_t* data, size_t n, int64_t pts, OnPicture&& onPicture,
                std::vector<int32_t>* failures = nullptr) {
    int errors = 0;
    IOLV265D_OutArgs out = {};
    size_t taken = 0;
    for (;;) {
        IOLV265D_InArgs in = {data + taken, static_cast<uint32_t>(n - taken), pts, IH265D_DECODE};
        const int32_t rc = IOLV265D_Decode(decoder, &in, &out);
        taken += out.uiBytesTaken;
        if (rc == IOLV265D_OK) {
            if (out.eDecodeStatus == IH265D_GETDISPLAY)
                onPicture(out);
        } else if (rc == IOLV265D_NEED_MORE) {
            if (taken >= n)
                return errors;
        } else {
            ++errors;
            if (failures != nullptr)
                failures->push_back(rc);
            if (refusedCall(rc))
                return errors;
        }
    }
}

// Asks for the pictures held back at the end of the stream until the decoder has none left.
// A failed call drops the unit that failed and the next one goes on behind it, so failures
// end nothing: a damaged stream costs the pictures that depend on the damage only. The
// number of failed calls; their codes go to `failures` when given.
template <class OnPicture>
int drainPictures(void* decoder, OnPicture&& onPicture, std::vector<int32_t>* failures = nullptr) {
    int errors = 0;
    IOLV265D_OutArgs out = {};
    for (;;) {
        IOLV265D_InArgs in = {nullptr, 0, 0, IH265D_DECODE_END};
        const int32_t rc = IOLV265D_Decode(decoder, &in, &out);
        if (rc != 0) {
            ++errors;
            if (failures != nullptr)
                failures->push_back(rc);
            if (refusedCall(rc))
                return errors;
            continue;
        }
        if (out.eDecodeStatus != IH265D_GETDISPLAY) {
            return errors;
        }
        onPicture(out);
    }
}

}  // namespace hevcdec
