// The decoder object: settings, stream buffer, parser state, parameter-set slots, picture
// store and kernel table of one decoder instance. Every block it points to comes from its
// pool: a few at creation, the rest as the stream needs them (base/h265d_mem.h).
// Threading: used by one thread at a time; nothing in it is shared between objects.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "player/hevc/base/h265d_bitstream.h"
#include "player/hevc/base/h265d_mem.h"
#include "player/hevc/base/h265d_pic_record.h"
#include "player/hevc/base/h265d_ps.h"
#include "player/hevc/base/h265d_slice.h"
#include "player/hevc/iolv265d.h"
#include "player/hevc/kernels/h265d_kernel_table.h"

namespace h265d {

struct H265D_MtDecoder;
struct H265D_Mutex;
struct H265D_SliceCtx;

constexpr uint32_t kMarker = 0x11335577;
constexpr int kMaxVpsSlots = 16;
constexpr int kMaxSpsSlots = 16;
constexpr int kMaxPpsSlots = 64;
constexpr int kUserDataBytes = 2048;
constexpr int kMaxDpbSlots = 17;
constexpr int kCabacContexts = 200;
constexpr int kPadY = 80;  // luma padding rows above and below; 128 samples left and right
constexpr int kPadX = 128;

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
    uint32_t uiStreamLimit;  // the capacity it may grow to: a longer NAL unit is lost
    uint32_t uiCodedBytes;
    int32_t iErrorFlag;
    int32_t iErrorFlagOut;
    int32_t iPendingResult;  // failure of a gathered picture, returned when its successor is taken
    H265D_NalHeader stNal;

    H265D_VPS* pstCurVPS;
    H265D_SPS* pstCurSPS;
    H265D_PPS* pstCurPPS;
    H265D_VPS* apstVPS[kMaxVpsSlots];
    H265D_SPS* apstSPS[kMaxSpsSlots];
    H265D_PPS* apstPPS[kMaxPpsSlots];  // the records, each made when its id is first parsed
    H265D_TileTables astTileTables[kTileTableSets];  // shared by the PPS records
    int32_t iTileTablesLast;                         // the set the latest picture uses
    H265D_UserData* pstUserData;

    // Slice and picture state.
    H265D_SliceHeader stSlice;
    int32_t iHighestTid;
    int32_t iEpoch;
    int32_t iPrevTid0Poc;
    int32_t iPrevNalType;
    int32_t iPrevPicTid;
    int32_t iHavePrevPic;
    int32_t iCurPoc;
    int32_t iFirstSliceValid;
    int32_t iFirstSliceTid;    // TemporalId of the picture's first slice segment
    int32_t iFirstSliceLayer;  // and its nuh_layer_id
    int32_t iIndepSliceValid;
    int32_t iLcuCnt;       // CTBs of the current picture decoded so far: the next slice's start
    int32_t iSkipPicture;  // slices of the current picture are not decoded (RASL, no slot)
    H265D_RefList astRps[kRpsLists];
    H265D_InterLayerRps stInterLayerRps;  // of the current slice of a second layer's picture
    H265D_RefList astRefList[2];
    H265D_DpbPicture astDpb[kMaxDpbSlots];
    int32_t iDpbSize;
    H265D_DpbPicture* pstCurPic;
    // Pictures the output rules have let go, in the order they leave; each still holds its
    // slot until it is handed out, which is before the next unit is decoded.
    H265D_DpbPicture* apstDueOut[kMaxDpbSlots];
    int32_t iDueOut;
    // The picture-wide maps of the picture being parsed: one of the two sets, the other being
    // free or held by the picture in flight.
    H265D_PicMaps* pstMaps;
    H265D_PicMaps astMaps[2];
    uint8_t aucDependentCtx[kCabacContexts];  // models at the end of the last slice segment
    int32_t iDependentQpY;
    H265D_SliceCtx* pstSliceCtx;
    int32_t iVerifyHash;  // check the stream's picture hash SEI (tests and tools)
    int32_t iHashMismatches;
    int32_t iHashChecked;

    H265D_MtDecoder* pstMt;  // multithreaded decoding (created with eThreadType 1), else null
    // Multithreaded decoding may leave a picture in flight, its rows still being
    // reconstructed and filtered (null: none). What it owns is out of the object's reach;
    // its samples and slot, the slots it reads and the parameter sets are not: whatever
    // reads or remakes them has pfRetire wait for it first (h265d_retire_in_flight).
    H265D_InFlight* pstInFlight;
    void (*pfRetire)(IOLV265D_DecObj* obj);
    H265D_Mutex* pstLogLock;  // held around the log callback while workers may log, else null

    IOLV265D_MallocFxn MallocFxn;
    IOLV265D_FreeFxn FreeFxn;
    IOLV265D_LogFxn LogFxn;
    H265D_MemPool stPool;
    H265D_KernelTable stKernels;
};

// Whether the NAL units of a layer are decoded: the base layer's, and the second layer's
// when the decoder was created for it. Units of other layers are ignored.
inline bool h265d_decodes_layer(const IOLV265D_DecObj* obj, int32_t layer) {
    return layer == 0 || (layer == 1 && obj->iLayerExtFlag != 0);
}

// Waits until the picture in flight, if any, is done.
inline void h265d_retire_in_flight(IOLV265D_DecObj* obj) {
    if (obj->pstInFlight != nullptr)
        obj->pfRetire(obj);
}

// Whether `pic` is the picture in flight.
inline bool h265d_in_flight(const IOLV265D_DecObj* obj, const H265D_DpbPicture* pic) {
    return obj->pstInFlight != nullptr && obj->pstInFlight->pstPic == pic;
}

// Messages held back: level and text of each, in the order they came.
struct H265D_HeldLog {
    std::vector<std::pair<int32_t, std::string>> vLines;
};

// Logs through the caller's callback (level 0 error, 1 warning), or into the messages this
// thread holds back.
void h265d_log(const IOLV265D_DecObj* obj, int level, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));
// This thread's messages are held back in `held` from now on (null: told at once again): a
// worker decoding rows whose place in the decoding order is not settled yet.
void h265d_log_hold(H265D_HeldLog* held);
// Tells the messages held in `held` through the caller's callback and forgets them.
void h265d_log_tell(const IOLV265D_DecObj* obj, H265D_HeldLog* held);
// A block the stream needs could not be had while decoding: logs so and returns 0xF0402000.
int32_t h265d_out_of_memory(const IOLV265D_DecObj* obj);

}  // namespace h265d
