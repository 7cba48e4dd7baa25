// C interface of the H.265 decoder: create, feed Annex B bytes, take pictures, delete.
//
// Threading: a decoder object is used by one thread at a time; the functions take no
// locks. Different objects are independent.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Keeps the marked functions exported even when the library is built with hidden visibility by
// default.
#define IOLV265D_API __attribute__((visibility("default")))

// Enumerations are 32-bit; C++ callers may store any value and have it checked.
#ifdef __cplusplus
#define IOLV265D_ENUM_BASE : int32_t
#else
#define IOLV265D_ENUM_BASE
#endif

// Both values are non-negative, while each error code below has its top bit set and turns negative
// as int32_t. A test for < 0 therefore separates errors from NEED_MORE: 0xF0401001 comes back as
// -264237055.
enum {
    IOLV265D_OK = 0,
    IOLV265D_NEED_MORE = 1,
};

// Error codes (unsigned 32-bit; returned as int32_t bit patterns).
#define IOLV265D_ERR_NULL 0xF0401000u
#define IOLV265D_ERR_HANDLE 0xF0401001u
#define IOLV265D_ERR_MALLOC 0xF0402000u
// From here to LOGFXN the codes follow the order of the matching IOLV265D_InitParam fields, but
// not every field has one: iBitDepth, iLayerExtFlag, eOutputOrder and iReserved have none.
#define IOLV265D_ERR_WIDTH 0xF0402001u
#define IOLV265D_ERR_HEIGHT 0xF0402002u
#define IOLV265D_ERR_REFNUM 0xF0402003u
#define IOLV265D_ERR_VPSNUM 0xF0402004u
#define IOLV265D_ERR_SPSNUM 0xF0402005u
#define IOLV265D_ERR_PPSNUM 0xF0402006u
#define IOLV265D_ERR_THREADTYPE 0xF0402007u
#define IOLV265D_ERR_MALLOCFXN 0xF0402008u
#define IOLV265D_ERR_FREEFXN 0xF0402009u
#define IOLV265D_ERR_LOGFXN 0xF040200Au
#define IOLV265D_ERR_STREAM 0xF040200Bu
#define IOLV265D_ERR_NAL 0xF0404001u
#define IOLV265D_ERR_VPS 0xF0404002u
#define IOLV265D_ERR_SPS 0xF0404003u
#define IOLV265D_ERR_PPS 0xF0404004u
#define IOLV265D_ERR_SLICE 0xF0404005u
#define IOLV265D_ERR_SLICE_DATA 0xF0404006u
// Starts with 0xE where the other codes start with 0xF, so a mask test on the top digit must allow
// for both.
#define IOLV265D_ERR_THREAD 0xE0404008u

// In C++ the macro makes this an unnamed enum with int32_t underneath, so an out-of-range value
// can be stored and compared without undefined behaviour. In C it expands to nothing.
typedef enum IOLV265D_ENUM_BASE {
    IH265D_SINGLE_THREAD = 0,
    IH265D_MULTI_THREAD = 1
} IOLV265D_ThreadType;
typedef enum IOLV265D_ENUM_BASE {
    IH265D_DECODE_ORDER = 0,
    IH265D_DISPLAY_ORDER = 1
} IOLV265D_OutputOrder;
typedef enum IOLV265D_ENUM_BASE { IH265D_DECODE = 0, IH265D_DECODE_END = 1 } IOLV265D_DecodeMode;
typedef enum IOLV265D_ENUM_BASE {
    IH265D_FRAME_I = 0,
    IH265D_FRAME_P = 1,
    IH265D_FRAME_B = 2
} IOLV265D_FrameType;
typedef enum IOLV265D_ENUM_BASE {
    IH265D_GETDISPLAY = 0,
    IH265D_NEED_MORE_BITS = 1,
    IH265D_NO_PICTURE = 2,
    IH265D_ERR_HANDLE_STATUS = 3,
} IOLV265D_DecodeStatus;

// The size is 32 bits wide, so one request stays below 4 GiB. All three callback types take a
// pUserData first, which lets one function serve several decoders without global state.
typedef void* (*IOLV265D_MallocFxn)(void* pUserData, uint32_t uiSize);
typedef void (*IOLV265D_FreeFxn)(void* pUserData, void* pBlock);
// A printf-style variadic function: an implementation has to format the arguments itself, for
// instance through va_list and vsnprintf.
typedef void (*IOLV265D_LogFxn)(void* pUserData, int32_t iLevel, const char* pFormat, ...);

// Callers compile this layout in, so reordering, inserting or resizing a field breaks existing
// binaries. With 8-byte pointers the eleven 32-bit fields end at offset 52, and 4 bytes of padding
// put MallocFxn at 56.
typedef struct {
    void* pUserData;
    int32_t iMaxWidth;
    int32_t iMaxHeight;
    int32_t iMaxRefNum;
    int32_t iMaxVPSNum;
    int32_t iMaxSPSNum;
    int32_t iMaxPPSNum;
    int32_t iBitDepth;
    int32_t iLayerExtFlag;
    IOLV265D_ThreadType eThreadType;
    IOLV265D_OutputOrder eOutputOrder;
    int32_t iReserved;
    IOLV265D_MallocFxn MallocFxn;
    IOLV265D_FreeFxn FreeFxn;
    IOLV265D_LogFxn LogFxn;
} IOLV265D_InitParam;

// On the usual 64-bit ABIs 4 bytes of padding follow uiStreamLen, so llTimeStamp sits at offset
// 16.
typedef struct {
    const uint8_t* pStream;
    uint32_t uiStreamLen;
    int64_t llTimeStamp;
    IOLV265D_DecodeMode eDecodeMode;
} IOLV265D_InArgs;

typedef struct {
    void* pUserData;
    uint32_t uiBytesTaken;
    int64_t llTimeStamp;
    IOLV265D_FrameType eFrameType;
    IOLV265D_DecodeStatus eDecodeStatus;
    int32_t iWidth;
    int32_t iHeight;
    int32_t iYStride;
    int32_t iUVStride;
    int32_t iBitDepthY;
    int32_t iBitDepthC;
    uint32_t auiDisplayPrimariesX[3];
    uint32_t auiDisplayPrimariesY[3];
    uint32_t uiWhitePointX;
    uint32_t uiWhitePointY;
    uint32_t uiMaxDisplayMasteringLuminance;
    uint32_t uiMinDisplayMasteringLuminance;
    uint32_t uiMaxContentLightLevel;
    uint32_t uiMaxPicAverageLightLevel;
    void* pY;
    void* pU;
    void* pV;
    uint32_t uiCodedBytes;
    int32_t iReserved1;
    int32_t iUserDataLen;
    const uint8_t* pUserDataBuf;
    int32_t iReserved2;
    int32_t iAspectRatioIdc;
    int32_t iSarWidth;
    int32_t iSarHeight;
    uint32_t uiNumUnitsInTick;
    uint32_t uiTimeScale;
    uint32_t auiCuStat[18];
    int32_t iErrorFlag;
    int32_t iLayerId;
    int32_t iPoc;
} IOLV265D_OutArgs;

// The handle comes back through phDecoder, since the return value carries the status code. It is
// an untyped pointer, so the compiler cannot catch a wrong one passed to the other calls.
IOLV265D_API int32_t IOLV265D_Create(void** phDecoder, IOLV265D_InitParam* pstInitParam);
IOLV265D_API int32_t IOLV265D_Decode(void* hDecoder, const IOLV265D_InArgs* pstInArgs,
                                     IOLV265D_OutArgs* pstOutArgs);
IOLV265D_API int32_t IOLV265D_Delete(void* hDecoder);

#ifdef __cplusplus
}
#endif
