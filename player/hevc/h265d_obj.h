// The decoder object: settings, stream buffer, parser state, parameter-set slots, picture
// store and kernel table of one decoder instance. Every block it points to comes from the
// creation-time pool, so decoding never allocates.
// Threading: used by one thread at a time; nothing in it is shared between objects.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "player/hevc/h265d_bitstream.h"
#include "player/hevc/h265d_kernel_table.h"
#include "player/hevc/h265d_mem.h"
#include "player/hevc/h265d_ps.h"
#include "player/hevc/iolv265d.h"

namespace h265d {

constexpr uint32_t kMarker = 0x11335577;
constexpr int kMaxVpsSlots = 16;
constexpr int kMaxSpsSlots = 16;
constexpr int kMaxPpsSlots = 64;
constexpr int kUserDataBytes = 2048;

struct H265D_NalHeader {
    int32_t iForbiddenZeroBit;
    int32_t iNalUnitType;
    int32_t iNuhLayerId;
    int32_t iNalTemporalID;
};

struct H265D_UserData {
    uint8_t aucData[kUserDataBytes];
    int32_t iLength;
    uint32_t display_primaries_x[3];
    uint32_t display_primaries_y[3];
    uint32_t white_point_x;
    uint32_t white_point_y;
    uint32_t max_display_mastering_luminance;
    uint32_t min_display_mastering_luminance;
    uint32_t max_content_light_level;
    uint32_t max_pic_average_light_level;
};

struct IOLV265D_DecObj {
    void* pUserData;
    uint32_t uiCpuFlags;
    int64_t llPicTimeStamp;
    int64_t allInTimeStamp[3];
    int32_t eThreadType;
    int32_t eThreadTypeCreated;
    int32_t eOutputOrder;
    int32_t iMaxWidth;  // rounded up to 64
    int32_t iMaxHeight;
    int32_t iMaxRefNum;
    int32_t iMaxVPSNum;
    int32_t iMaxSPSNum;
    int32_t iMaxPPSNum;
    int32_t iBitDepth;
    int32_t iLayerExtFlag;
    int32_t iNewSequence;
    int32_t NoRaslOutputFlag;
    int32_t iPicBoundaryToggle;
    int32_t iSequenceCount;
    uint32_t uiMarker;

    H265D_Bitstream stBs;
    uint8_t* pucStream;
    uint32_t uiStreamHeld;
    uint32_t uiStreamCapacity;
    uint32_t uiCodedBytes;
    int32_t iErrorFlag;
    int32_t iErrorFlagOut;
    H265D_NalHeader stNal;

    H265D_VPS* pstCurVPS;
    H265D_SPS* pstCurSPS;
    H265D_PPS* pstCurPPS;
    H265D_VPS* apstVPS[kMaxVpsSlots];
    H265D_SPS* apstSPS[kMaxSpsSlots];
    H265D_PPS* apstPPS[kMaxPpsSlots];
    H265D_UserData* pstUserData;
    int32_t* piColWidth;  // shared by all PPS slots, valid during a PPS parse
    int32_t* piRowHeight;
    int32_t iTableCols;  // capacity of the per-PPS tables, in 16-sample CTBs
    int32_t iTableRows;

    IOLV265D_MallocFxn MallocFxn;
    IOLV265D_FreeFxn FreeFxn;
    IOLV265D_LogFxn LogFxn;
    H265D_MemPool stPool;
    H265D_KernelTable stKernels;
};

// Logs through the caller's callback (level 0 error, 1 warning).
void h265d_log(const IOLV265D_DecObj* obj, int level, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));

}  // namespace h265d
