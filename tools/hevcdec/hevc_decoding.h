// Decoding an H.265 stream through the IOLV265D interface, as hevcdec does it
// and the decoder's tests with it: the decoder's parameters, the loop that
// gives it bytes until it has taken them, and the drain of the pictures it
// holds back at the end. Header only, without a test framework.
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

// Gives the decoder n bytes stamped pts until it has taken all of them;
// onPicture (const IOLV265D_OutArgs&) sees every picture it hands out. The
// number of failed calls (1, more data wanted, is no failure); their codes go
// to `failures` when given.
template <class OnPicture>
int decodeBytes(void* decoder, const uint8_t* data, size_t n, int64_t pts, OnPicture&& onPicture,
                std::vector<int32_t>* failures = nullptr) {
    int errors = 0;
    IOLV265D_OutArgs out = {};
    size_t taken = 0;
    do {
        IOLV265D_InArgs in = {data + taken, static_cast<uint32_t>(n - taken), pts, IH265D_DECODE};
        const int32_t rc = IOLV265D_Decode(decoder, &in, &out);
        taken += out.uiBytesTaken;
        if (rc == 0 && out.eDecodeStatus == IH265D_GETDISPLAY) {
            onPicture(out);
        } else if (rc != 0 && rc != 1) {
            ++errors;
            if (failures != nullptr)
                failures->push_back(rc);
        }
    } while (taken < n);
    return errors;
}

// Asks for the pictures held back at the end of the stream until none is
// left; these may be many, as each decode call hands out one picture and
// leaves the units behind it held. A decoder that keeps failing is given up
// after 64 failed calls in a row. The number of failed calls.
template <class OnPicture>
int drainPictures(void* decoder, OnPicture&& onPicture) {
    int errors = 0;
    IOLV265D_OutArgs out = {};
    for (int failing = 0; failing < 64;) {
        IOLV265D_InArgs in = {nullptr, 0, 0, IH265D_DECODE_END};
        if (IOLV265D_Decode(decoder, &in, &out) != 0) {
            ++errors;
            ++failing;
            continue;
        }
        failing = 0;
        if (out.eDecodeStatus != IH265D_GETDISPLAY) {
            break;
        }
        onPicture(out);
    }
    return errors;
}

}  // namespace hevcdec
