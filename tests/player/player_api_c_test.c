/* The player library as a C host sees it: loaded with dlopen, driven only
 * through its exports. Arguments: the library's path and the player fixture
 * folder. Prints one line per failed check and a closing count. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "player/api/olvplayerdll.h"

/* The callbacks do not use CHECK_EQ; they count in atomics and leave the judging to the test
   function, so these two tallies are touched by the main thread alone and can be plain ints. */
static int passed;
static int failed;

/* Both arguments are copied into locals first, so an argument that calls the library runs once
   although its text is printed on failure. The cast to long long makes enums, bytes and sizes
   comparable but cuts off the fraction of a float. A failed check is counted and the test goes on,
   so later failures may just follow from the first one. */
#define CHECK_EQ(actual, expected)                                                             \
    do {                                                                                       \
        long long a_ = (long long)(actual);                                                    \
        long long e_ = (long long)(expected);                                                  \
        if (a_ == e_) {                                                                        \
            ++passed;                                                                          \
        } else {                                                                               \
            ++failed;                                                                          \
            printf("%s:%d: %s is %lld, expected %lld\n", __FILE__, __LINE__, #actual, a_, e_); \
        }                                                                                      \
    } while (0)

/* Every export, looked up by name. */
/* clang-format off */
#define EXPORTS(X) \
    X(OLV_Player_GetPort) \
    X(OLV_Player_FreePort) \
    X(OLV_Player_UseHardwareCodec) \
    X(OLV_Player_GetSDKVersion) \
    X(OLV_Player_GetSDKBuildVersion) \
    X(OLV_Player_OpenStream) \
    X(OLV_Player_CloseStream) \
    X(OLV_Player_OpenFile) \
    X(OLV_Player_CloseFile) \
    X(OLV_Player_InputData) \
    X(OLV_Player_InputDataEx) \
    X(OLV_Player_Play) \
    X(OLV_Player_PlayEx) \
    X(OLV_Player_Pause) \
    X(OLV_Player_Stop) \
    X(OLV_Player_RefreshPlay) \
    X(OLV_Player_Fast) \
    X(OLV_Player_Slow) \
    X(OLV_Player_OneByOne) \
    X(OLV_Player_OneByOneBack) \
    X(OLV_Player_PlaySound) \
    X(OLV_Player_StopSound) \
    X(OLV_Player_SetVolume) \
    X(OLV_Player_GetVolume) \
    X(OLV_Player_SetStreamOpenMode) \
    X(OLV_Player_SetLiveMode) \
    X(OLV_Player_SetPlayMode) \
    X(OLV_Player_SetUseTimeStamp) \
    X(OLV_Player_SetMaxDelayTime) \
    X(OLV_Player_GetMaxDelayTime) \
    X(OLV_Player_ClearPlayBuffer) \
    X(OLV_Player_IsBufferEmpty) \
    X(OLV_Player_GetPlayBufferState) \
    X(OLV_Player_SetStretchMode) \
    X(OLV_Player_SetAutoResizeFlag) \
    X(OLV_Player_ResizeWindow) \
    X(OLV_Player_GetPictureSize) \
    X(OLV_Player_SetDecCallBack) \
    X(OLV_Player_SetDecCallBackEx) \
    X(OLV_Player_RegisterDrawFun) \
    X(OLV_Player_SetFileEndCallback) \
    X(OLV_Player_SetFileEndMsg) \
    X(OLV_Player_GetPlayPos) \
    X(OLV_Player_SetPlayPos) \
    X(OLV_Player_GetFileTime) \
    X(OLV_Player_GetPlayedTime) \
    X(OLV_Player_SetPlayedTime) \
    X(OLV_Player_GetFileTotalFrames) \
    X(OLV_Player_GetCurrentFrameNum) \
    X(OLV_Player_GetPlayedFrames) \
    X(OLV_Player_SetCurrentFrameNum) \
    X(OLV_Player_GetCurrentFrameRate) \
    X(OLV_Player_SetColor) \
    X(OLV_Player_GetColor) \
    X(OLV_Player_CapturePicture) \
    X(OLV_Player_ZoomInVideo) \
    X(OLV_Player_ZoomOutVideo) \
    X(OLV_Player_ZoomInVideoEx) \
    X(OLV_Player_RestoreVideo) \
    X(OLV_Player_GetZoomPicRect) \
    X(OLV_Player_RefreshZoomRect) \
    X(OLV_InitG711AlawCodec) \
    X(OLV_InitG711UlawCodec) \
    X(OLV_EncodeG711AlawFrame) \
    X(OLV_EncodeG711UlawFrame) \
    X(OLV_DecodeG711AlawFrame) \
    X(OLV_DecodeG711UlawFrame) \
    X(OLV_ReleaseG711AlawCodec) \
    X(OLV_ReleaseG711UlawCodec)
/* clang-format on */

#define DECLARE(name) static __typeof__(&name) p_##name;
/* The pointer types come from the header's prototypes, so a changed signature shows at compile
   time where the pointer is called. __typeof__ does not evaluate its operand, so naming the
   functions here creates no link dependency on the library. The pointers are null until load has
   filled them. */
EXPORTS(DECLARE)

static int load(const char* path) {
    /* RTLD_NOW makes an unresolved symbol fail here instead of in the middle of a test, and
       RTLD_LOCAL keeps the library's symbols out of the global scope. The handle is not closed, so
       the looked-up pointers stay valid until the process ends. */
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        printf("cannot load %s: %s\n", path, dlerror());
        return 0;
    }
    /* A missing export clears this flag but does not end the lookup, so one run reports the whole
       list of missing names. The 0 returned then stops main before a test can call through a null
       pointer. */
    int found = 1;
#define LOOKUP(name)                                     \
    p_##name = (__typeof__(&name))dlsym(library, #name); \
    if (!p_##name) {                                     \
        printf("export %s is missing\n", #name);         \
        found = 0;                                       \
    }
    EXPORTS(LOOKUP)
    return found;
}

/* Splits the time because nanosleep wants tv_nsec below one second: 1500 ms becomes 1 s and
   500000000 ns. A signal may end the sleep early, which the polling loops tolerate since they test
   their condition again. */
static void sleepMs(int ms) {
    struct timespec t = {ms / 1000, (long)(ms % 1000) * 1000000L};
    nanosleep(&t, NULL);
}

/* The contents of a file on the heap. Whoever receives one from readFile frees data; size is 0
   when the file could not be opened or read in full. */
typedef struct Bytes {
    uint8_t* data;
    long size;
} Bytes;

/* Does not report errors itself. A missing file gives a null data and size 0, so callers test size
   before they touch data, and may pass data to free in either case. */
static Bytes readFile(const char* path) {
    Bytes b = {NULL, 0};
    FILE* f = fopen(path, "rb");
    if (!f) {
        return b;
    }
    fseek(f, 0, SEEK_END);
    b.size = ftell(f);
    fseek(f, 0, SEEK_SET);
    /* The extra byte keeps the request above zero, so an empty file does not depend on what malloc
       does with a size of 0. */
    b.data = malloc((size_t)b.size + 1);
    if (fread(b.data, 1, (size_t)b.size, f) != (size_t)b.size) {
        /* A short read counts as an empty file, so no caller compares bytes that were not read.
           The buffer stays allocated and still has to be freed. */
        b.size = 0;
    }
    fclose(f);
    return b;
}

/* A failure stays silent here and shows in the check that next uses the file, such as an open that
   returns another code than the expected one. */
static void writeFile(const char* path, const void* data, size_t size) {
    FILE* f = fopen(path, "wb");
    if (f) {
        fwrite(data, 1, size, f);
        fclose(f);
    }
}

/* ------------------------------------------------------------- device frames */

enum { kHeaderBytes = 28 };

/* Device headers are little-endian, whatever the host's byte order: 0x727a is stored as 7a, 72.
   The recorded format uses putBig32 instead. */
static void put16(uint8_t* p, unsigned v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}

static void put32(uint8_t* p, uint32_t v) {
    put16(p, v & 0xffff);
    put16(p + 2, v >> 16);
}

/* A device video frame: header (codec 1, 64 x 64, 25 per second) and payload. */
static uint8_t* deviceVideoFrameOf(int codec, const uint8_t* payload, uint32_t length, int key,
                                   uint32_t number);

static uint8_t* deviceVideoFrame(const uint8_t* payload, uint32_t length, int key,
                                 uint32_t number) {
    return deviceVideoFrameOf(1, payload, length, key, number);
}

/* codec: the device's codec byte, 1 H.264, 6 H.265. */
static uint8_t* deviceVideoFrameOf(int codec, const uint8_t* payload, uint32_t length, int key,
                                   uint32_t number) {
    /* calloc leaves the header bytes that are not set below at zero. The caller owns the frame and
       frees it. */
    uint8_t* frame = calloc(1, kHeaderBytes + length);
    put16(frame, 0x727a);
    /* Byte 2 is the frame type: 1 for a key frame, 3 for a dependent one. testFrameLengths
       overwrites it to make header blocks and audio out of the same buffer. */
    frame[2] = key ? 1 : 3;
    put32(frame + 4, number);
    /* The time stamp in milliseconds, 40 apart to match the 25 per second in byte 22: frame 29 is
       stamped 1160. */
    put32(frame + 8, number * 40);
    frame[16] = (uint8_t)codec;
    put16(frame + 18, 64);
    put16(frame + 20, 64);
    frame[22] = 25;
    /* Counts the payload without the header. The library is expected to hold this field against
       the length given to the input call, which testFrameLengths checks with lying values. */
    put32(frame + 24, length);
    memcpy(frame + kHeaderBytes, payload, length);
    return frame;
}

/* Access units of the fixture, cut at its access unit delimiters. */
typedef struct AccessUnits {
    Bytes stream;
    /* Offsets into stream. Unit i runs from starts[i] up to starts[i + 1], so starts[count] must
       hold the stream's size; the 64 slots therefore take at most 63 units and that end mark. */
    long starts[64];
    int count;
} AccessUnits;

/* An access unit delimiter of H.264 (type 9) or H.265 (type 35). */
static int isDelimiter(const uint8_t* p, long left) {
    /* Needs the four start code bytes and the NAL header byte, hence at least 5 bytes left. H.264
       keeps the type in the low five bits, so 0x09 gives 9; H.265 keeps it in bits 1 to 6, so 0x46
       gives 0x23, which is 35. The caller does not say which codec it has, so both readings are
       tried. */
    return left >= 5 && p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 1 &&
           ((p[4] & 0x1f) == 9 || ((p[4] >> 1) & 0x3f) == 35);
}

/* Scans byte by byte and notes the offset of each delimiter, so a unit includes the delimiter that
   opens it, and bytes before the first delimiter belong to no unit. A missing fixture gives a
   count of 0. The caller frees stream.data. */
static AccessUnits cutAccessUnits(const char* path) {
    AccessUnits units;
    memset(&units, 0, sizeof units);
    units.stream = readFile(path);
    /* Stopping at 63 keeps the last slot free for the end mark written after the loop. */
    for (long i = 0; i < units.stream.size && units.count < 63; ++i) {
        if (isDelimiter(units.stream.data + i, units.stream.size - i)) {
            units.starts[units.count++] = i;
        }
    }
    /* The end mark gives the last unit its length by the same subtraction as the others. With no
       units it is starts[0]. */
    units.starts[units.count] = units.stream.size;
    return units;
}

/* Whether the unit holds an H.264 IDR slice, or an H.265 IRAP one. */
static int containsKey(const uint8_t* p, long length, int h265) {
    /* Looks for the three-byte start code, which also finds the four-byte form one byte further
       on. The bound keeps the NAL header byte at i + 3 inside the unit. */
    for (long i = 0; i + 3 < length; ++i) {
        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1) {
            /* For example 0x65 & 0x1f is 5, an H.264 IDR slice, and 0x26 >> 1 is 19, an H.265 IDR
               picture. The range 16 to 21 below covers the H.265 BLA, IDR and CRA types. */
            const int type = h265 ? (p[i + 3] >> 1) & 0x3f : p[i + 3] & 0x1f;
            if (h265 ? type >= 16 && type <= 21 : type == 5) {
                return 1;
            }
        }
    }
    return 0;
}

static int containsIdr(const uint8_t* p, long length) {
    return containsKey(p, length, 0);
}

/* Feeds every access unit, giving a refused frame again as a host does. */
static void feedUnits(PlayerPort* port, const AccessUnits* units, int codec) {
    /* Frames are numbered from 0 and stamped from that number, so feeding the same units a second
       time starts the numbers and times over again. */
    for (int i = 0; i < units->count; ++i) {
        const uint8_t* unit = units->stream.data + units->starts[i];
        const uint32_t length = (uint32_t)(units->starts[i + 1] - units->starts[i]);
        uint8_t* frame = deviceVideoFrameOf(codec, unit, length,
                                            containsKey(unit, length, codec == 6), (uint32_t)i);
        int result;
        /* The input call sits in the condition, so result holds the answer of the last attempt. A
           full queue is tried again after 5 ms, up to 1000 times, which bounds the wait to about 5
           seconds per frame; another result ends the loop at once. */
        for (int tries = 0;
             (result = p_OLV_Player_InputDataEx(port, 0, 0, frame, (int)(kHeaderBytes + length))) ==
                 OLV_PLAYER_QUEUE_FULL &&
             tries < 1000;
             ++tries) {
            sleepMs(5);
        }
        /* One check per frame: it fails when the queue stayed full for the whole wait, or when the
           frame was refused for another reason. */
        CHECK_EQ(result, 0);
        /* The frame is gone before its picture has been waited for, so the library must be
           finished with the buffer once the input call has returned. */
        free(frame);
    }
}

/* ------------------------------------------------------------------ callbacks */

typedef struct Pictures {
    /* Shared between the callback and the test that polls it, hence atomic. The struct lives on
       the test's stack, so the test must close or free the port before it returns. */
    atomic_int count;
    atomic_int wrongSize;
    atomic_int wrongPort;
    /* The port the callback is expected to name. It is set before the callback is registered,
       since onPicture reads it without a lock. */
    PlayerPort* port;
} Pictures;

static void onPicture(PlayerPort* port, const uint8_t* picture, int size,
                      const PlayerDecodeFrameInfo* info, void* user) {
    Pictures* pictures = user;
    if (port != pictures->port) {
        atomic_fetch_add(&pictures->wrongPort, 1);
    }
    /* A 64 x 64 picture in YUV 4:2:0 has 4096 luma bytes and a quarter of that for each of the two
       chroma planes, 6144 in total. */
    if (!picture || size != 64 * 64 * 3 / 2 || info->width != 64 || info->height != 64) {
        atomic_fetch_add(&pictures->wrongSize, 1);
    }
    /* Counted last, so that a test which has seen the wanted count also sees the errors found in
       those pictures. */
    atomic_fetch_add(&pictures->count, 1);
}

/* Polls at most 1000 times, 10 ms apart, so a lost callback costs about 10 seconds instead of
   hanging the run. It returns the count as it is then, which may lie below or above wanted; the
   caller compares it and so notices missing as well as extra calls. */
static int waitForCount(atomic_int* count, int wanted) {
    for (int i = 0; i < 1000 && atomic_load(count) < wanted; ++i) {
        sleepMs(10);
    }
    return atomic_load(count);
}

/* The port's current frame number once it has reached wanted, or the last
 * one read when the guard ends first. */
static int waitForFrameNum(PlayerPort* port, int wanted) {
    int frame = -1;
    for (int i = 0; i < 1000; ++i) {
        /* A failing query ends the wait too, since waiting longer would not mend it; the caller's
           check then sees whatever number was read last. */
        if (p_OLV_Player_GetCurrentFrameNum(port, &frame) != 0 || frame >= wanted) {
            break;
        }
        sleepMs(10);
    }
    return frame;
}

/* ---------------------------------------------------------------------- tests */

static void testVersions(void) {
    CHECK_EQ(p_OLV_Player_GetSDKVersion(), 0x02020000);
    CHECK_EQ(p_OLV_Player_GetSDKBuildVersion(), 0x02020004);
}

/* Every port function on a port that is null, or that has no player. */
static void checkPortFunctions(PlayerPort* port, int expected) {
    /* The out parameters share one variable where the types allow it, because the values are not
       looked at: just the return code counts here. */
    int i = 0;
    float f = 0;
    uint8_t b = 0;
    CHECK_EQ(p_OLV_Player_Play(port, NULL), expected);
    CHECK_EQ(p_OLV_Player_PlayEx(port, NULL, 0, 0, 1, 1), expected);
    CHECK_EQ(p_OLV_Player_Pause(port, 1), expected);
    CHECK_EQ(p_OLV_Player_Stop(port), expected);
    CHECK_EQ(p_OLV_Player_RefreshPlay(port), expected);
    CHECK_EQ(p_OLV_Player_Fast(port), expected);
    CHECK_EQ(p_OLV_Player_Slow(port), expected);
    CHECK_EQ(p_OLV_Player_OneByOne(port), expected);
    CHECK_EQ(p_OLV_Player_OneByOneBack(port), expected);
    CHECK_EQ(p_OLV_Player_PlaySound(port), expected);
    CHECK_EQ(p_OLV_Player_StopSound(port), expected);
    CHECK_EQ(p_OLV_Player_SetVolume(port, 50), expected);
    CHECK_EQ(p_OLV_Player_GetVolume(port, &i), expected);
    CHECK_EQ(p_OLV_Player_SetStreamOpenMode(port, 1), expected);
    CHECK_EQ(p_OLV_Player_SetLiveMode(port, 1), expected);
    CHECK_EQ(p_OLV_Player_SetPlayMode(port, 1), expected);
    CHECK_EQ(p_OLV_Player_SetUseTimeStamp(port, 1), expected);
    CHECK_EQ(p_OLV_Player_SetMaxDelayTime(port, 100), expected);
    CHECK_EQ(p_OLV_Player_GetMaxDelayTime(port, &i), expected);
    CHECK_EQ(p_OLV_Player_ClearPlayBuffer(port), expected);
    CHECK_EQ(p_OLV_Player_IsBufferEmpty(port), expected);
    CHECK_EQ(p_OLV_Player_GetPlayBufferState(port, &b), expected);
    CHECK_EQ(p_OLV_Player_SetStretchMode(port, 1), expected);
    CHECK_EQ(p_OLV_Player_SetAutoResizeFlag(port, 1), expected);
    CHECK_EQ(p_OLV_Player_ResizeWindow(port, 0, 0, 1, 1), expected);
    CHECK_EQ(p_OLV_Player_GetPictureSize(port, &i, &i), expected);
    CHECK_EQ(p_OLV_Player_SetDecCallBack(port, NULL, NULL), expected);
    CHECK_EQ(p_OLV_Player_SetDecCallBackEx(port, NULL, NULL), expected);
    CHECK_EQ(p_OLV_Player_RegisterDrawFun(port, NULL, NULL), expected);
    CHECK_EQ(p_OLV_Player_SetFileEndCallback(port, NULL, NULL), expected);
    CHECK_EQ(p_OLV_Player_SetFileEndMsg(port, NULL, 0), expected);
    CHECK_EQ(p_OLV_Player_GetPlayPos(port, &f), expected);
    /* The arguments are ordinary ones where a range is known, such as 50 here, so that the
       expected code comes from the missing player and not from a bad value. */
    CHECK_EQ(p_OLV_Player_SetPlayPos(port, 50), expected);
    CHECK_EQ(p_OLV_Player_GetFileTime(port, &i), expected);
    CHECK_EQ(p_OLV_Player_GetPlayedTime(port, &i), expected);
    CHECK_EQ(p_OLV_Player_SetPlayedTime(port, 1), expected);
    CHECK_EQ(p_OLV_Player_GetFileTotalFrames(port, &i), expected);
    CHECK_EQ(p_OLV_Player_GetCurrentFrameNum(port, &i), expected);
    CHECK_EQ(p_OLV_Player_GetPlayedFrames(port, &i), expected);
    CHECK_EQ(p_OLV_Player_SetCurrentFrameNum(port, 1), expected);
    CHECK_EQ(p_OLV_Player_GetCurrentFrameRate(port, &i), expected);
    CHECK_EQ(p_OLV_Player_SetColor(port, 1, 1, 1, 1), expected);
    CHECK_EQ(p_OLV_Player_GetColor(port, &i, &i, &i, &i), expected);
    CHECK_EQ(p_OLV_Player_CapturePicture(port, 1, "x.jpg"), expected);
    CHECK_EQ(p_OLV_Player_ZoomInVideo(port), expected);
    CHECK_EQ(p_OLV_Player_ZoomOutVideo(port), expected);
    CHECK_EQ(p_OLV_Player_ZoomInVideoEx(port, 0, 0, 10, 10), expected);
    CHECK_EQ(p_OLV_Player_RestoreVideo(port), expected);
    CHECK_EQ(p_OLV_Player_GetZoomPicRect(port, &i, &i, &i, &i), expected);
    CHECK_EQ(p_OLV_Player_RefreshZoomRect(port, 0, 0, 1, 1), expected);
    /* Closing comes under the same rule: with no player there is nothing to close, and both close
       functions say so. */
    CHECK_EQ(p_OLV_Player_CloseStream(port), expected);
    CHECK_EQ(p_OLV_Player_CloseFile(port), expected);
}

static void testBadPorts(void) {
    /* With null no port exists at all. The functions below are checked apart, because on a port
       without a player they do not share the answer of the others. */
    checkPortFunctions(NULL, OLV_PLAYER_BAD_HANDLE);
    CHECK_EQ(p_OLV_Player_FreePort(NULL), OLV_PLAYER_BAD_HANDLE);
    CHECK_EQ(p_OLV_Player_UseHardwareCodec(NULL, 1), OLV_PLAYER_BAD_HANDLE);
    CHECK_EQ(p_OLV_Player_OpenStream(NULL, NULL, 0), OLV_PLAYER_BAD_HANDLE);
    CHECK_EQ(p_OLV_Player_OpenFile(NULL, "x"), OLV_PLAYER_BAD_HANDLE);
    CHECK_EQ(p_OLV_Player_InputData(NULL, NULL), OLV_PLAYER_BAD_HANDLE);
    CHECK_EQ(p_OLV_Player_InputDataEx(NULL, 0, 0, NULL, 0), OLV_PLAYER_BAD_HANDLE);
    CHECK_EQ(p_OLV_Player_GetPort(NULL), OLV_PLAYER_NULL_POINTER);

    /* A port without a player. */
    PlayerPort* port = NULL;
    CHECK_EQ(p_OLV_Player_GetPort(&port), 0);
    checkPortFunctions(port, OLV_PLAYER_BAD_HANDLE);
    CHECK_EQ(p_OLV_Player_OpenFile(port, NULL), OLV_PLAYER_NULL_POINTER);
    /* Accepted without a player, unlike the functions in checkPortFunctions, so a host can choose
       this before it opens a stream or file. */
    CHECK_EQ(p_OLV_Player_UseHardwareCodec(port, 2), 0);
    /* FreePort receives the pointer by value, so port keeps its old address. That stale address is
       what the next two checks hand in. */
    CHECK_EQ(p_OLV_Player_FreePort(port), 0);
    /* A freed port is no handle any more. */
    CHECK_EQ(p_OLV_Player_FreePort(port), OLV_PLAYER_BAD_HANDLE);
    CHECK_EQ(p_OLV_Player_OpenStream(port, NULL, 0), OLV_PLAYER_BAD_HANDLE);
}

/* Colour values, zoom and snapshots of a playing live stream. */
static void checkPicture(PlayerPort* port, const char* dir) {
    /* Starts at -1, outside the value range, so a getter that returns 0 without writing would be
       noticed. */
    int b = -1, c = -1, s = -1, h = -1;
    /* The first value out of range stops the call; those before it stay set. */
    CHECK_EQ(p_OLV_Player_SetColor(port, 20, 101, 30, 40), OLV_PLAYER_OUT_OF_RANGE);
    CHECK_EQ(p_OLV_Player_GetColor(port, &b, &c, &s, &h), 0);
    CHECK_EQ(b, 20);
    /* 101 in second place was refused, so this value and the two after it still have their default
       of 50, although 30 and 40 were fine by themselves. */
    CHECK_EQ(c, 50);
    CHECK_EQ(s, 50);
    CHECK_EQ(h, 50);
    /* Puts the 20 back to 50, so the snapshots below are taken with default colours. */
    CHECK_EQ(p_OLV_Player_SetColor(port, 50, 50, 50, 50), 0);
    /* The zoom follows drawn pictures; without a window nothing is drawn, so
     * only the calls' results are checked here. */
    int left = -1, top = -1, right = -1, bottom = -1;
    CHECK_EQ(p_OLV_Player_ZoomInVideo(port), 0);
    CHECK_EQ(p_OLV_Player_RestoreVideo(port), 0);
    CHECK_EQ(p_OLV_Player_GetZoomPicRect(port, &left, &top, &right, &bottom), 0);
    CHECK_EQ(p_OLV_Player_ZoomInVideoEx(port, 0, 0, 0, 10), OLV_PLAYER_OUT_OF_RANGE);
    CHECK_EQ(p_OLV_Player_RefreshZoomRect(port, 0, 0, 64, 64), 0);
    char path[512];
    CHECK_EQ(p_OLV_Player_CapturePicture(port, 1, NULL), OLV_PLAYER_NULL_POINTER);
    snprintf(path, sizeof path, "%s/snapshot.bmp", dir);
    /* Low byte 0: a BMP. */
    CHECK_EQ(p_OLV_Player_CapturePicture(port, 0x100, path), 0);
    Bytes bmp = readFile(path);
    /* The size is tested first because readFile gives a null data for a missing file; && then
       keeps the bytes from being read. */
    CHECK_EQ(bmp.size > 2 && bmp.data[0] == 'B' && bmp.data[1] == 'M', 1);
    free(bmp.data);
    snprintf(path, sizeof path, "%s/snapshot.jpg", dir);
    CHECK_EQ(p_OLV_Player_CapturePicture(port, 1, path), 0);
    Bytes jpg = readFile(path);
    /* 0xff 0xd8 is the start-of-image marker that opens a JPEG file. */
    CHECK_EQ(jpg.size > 2 && jpg.data[0] == 0xff && jpg.data[1] == 0xd8, 1);
    free(jpg.data);
}

static void testLiveStream(const char* fixtures, const char* dir) {
    char path[1024];
    snprintf(path, sizeof path, "%s/video.h264", fixtures);
    AccessUnits units = cutAccessUnits(path);
    /* The picture counts below are compared with units.count, so a missing fixture would make them
       agree at 0; this check makes that case fail. */
    CHECK_EQ(units.count, 30);

    Pictures pictures = {0};
    PlayerPort* port = NULL;
    CHECK_EQ(p_OLV_Player_GetPort(&port), 0);
    pictures.port = port;
    /* Registered before opening: kept in the port, refused for want of a player. */
    CHECK_EQ(p_OLV_Player_SetDecCallBack(port, onPicture, &pictures), OLV_PLAYER_BAD_HANDLE);
    CHECK_EQ(p_OLV_Player_OpenStream(port, NULL, 0), 0);
    /* One player per port. */
    CHECK_EQ(p_OLV_Player_OpenStream(port, NULL, 0), OLV_PLAYER_WRONG_STATE);
    CHECK_EQ(p_OLV_Player_OpenFile(port, path), OLV_PLAYER_WRONG_STATE);
    /* The port already has this callback from the refused call above. With a player present the
       same call now returns 0. */
    CHECK_EQ(p_OLV_Player_SetDecCallBack(port, onPicture, &pictures), 0);
    int rate = -1;
    CHECK_EQ(p_OLV_Player_GetCurrentFrameRate(port, &rate), 0);
    /* No frame has arrived yet, so there is no rate to report. After the frames have been fed the
       same query gives 25. */
    CHECK_EQ(rate, 0);
    CHECK_EQ(p_OLV_Player_SetUseTimeStamp(port, 0), 0);
    /* Pausing needs a player that is playing; an opened stream alone is not enough. */
    CHECK_EQ(p_OLV_Player_Pause(port, 1), OLV_PLAYER_WRONG_STATE);
    CHECK_EQ(p_OLV_Player_Play(port, NULL), 0);
    /* Playing twice is no error, and neither is stopping twice further down. */
    CHECK_EQ(p_OLV_Player_Play(port, NULL), 0);

    feedUnits(port, &units, 1);
    /* Waits until the 30 units have come out as pictures, so the queries below meet a stream that
       has settled. */
    CHECK_EQ(waitForCount(&pictures.count, units.count), units.count);
    CHECK_EQ(atomic_load(&pictures.wrongSize), 0);
    CHECK_EQ(atomic_load(&pictures.wrongPort), 0);
    int width = 0;
    int height = 0;
    CHECK_EQ(p_OLV_Player_GetPictureSize(port, &width, &height), 0);
    CHECK_EQ(width, 64);
    CHECK_EQ(height, 64);
    /* The live frame rate follows the frames. */
    CHECK_EQ(p_OLV_Player_GetCurrentFrameRate(port, &rate), 0);
    CHECK_EQ(rate, 25);
    /* Here 1 is the answer yes and not an error code: the waiting above has let the queue run
       empty. */
    CHECK_EQ(p_OLV_Player_IsBufferEmpty(port), 1);
    checkPicture(port, dir);
    /* Starts at 9 so that the 0 checked below must have been written by the call. */
    uint8_t full = 9;
    CHECK_EQ(p_OLV_Player_GetPlayBufferState(port, &full), 0);
    CHECK_EQ(full, 0);

    /* Pause, resume, stop: frames while stopped reach no player. */
    CHECK_EQ(p_OLV_Player_Pause(port, 0x101), 0);
    CHECK_EQ(p_OLV_Player_Pause(port, 1), 0);
    CHECK_EQ(p_OLV_Player_Pause(port, 0x100), 0);
    CHECK_EQ(p_OLV_Player_Stop(port), 0);
    CHECK_EQ(p_OLV_Player_Stop(port), 0);
    /* Read after Stop has returned and before new frames are fed, so a callback from here on would
       change the count. */
    const int before = atomic_load(&pictures.count);
    /* feedUnits expects 0 for each frame, so a stopped player takes the input without an error and
       drops it; the count shows that nothing was decoded. */
    feedUnits(port, &units, 1);
    sleepMs(100);
    CHECK_EQ(atomic_load(&pictures.count), before);

    /* Play again, then close while frames are being decoded: nothing is
     * called once the close has returned. */
    CHECK_EQ(p_OLV_Player_Play(port, NULL), 0);
    feedUnits(port, &units, 1);
    /* The other kind's close function works on a stream as well. The player is gone afterwards,
       which is why CloseStream finds none, while the port itself lives on until FreePort. */
    CHECK_EQ(p_OLV_Player_CloseFile(port), 0);
    /* How many pictures came out before the close depends on timing, so the number is not compared
       with a fixed value, just with itself 100 ms later. */
    const int closed = atomic_load(&pictures.count);
    sleepMs(100);
    CHECK_EQ(atomic_load(&pictures.count), closed);
    CHECK_EQ(p_OLV_Player_CloseStream(port), OLV_PLAYER_BAD_HANDLE);
    CHECK_EQ(p_OLV_Player_FreePort(port), 0);
    free(units.stream.data);
}

/* A device H.265 stream (codec 6) plays through the same path, with the own
 * decoder: a stream without reordering gives every picture. */
static void testLiveH265(const char* fixtures) {
    char path[1024];
    snprintf(path, sizeof path, "%s/video.h265", fixtures);
    AccessUnits units = cutAccessUnits(path);
    CHECK_EQ(units.count, 30);
    Pictures pictures = {0};
    PlayerPort* port = NULL;
    CHECK_EQ(p_OLV_Player_GetPort(&port), 0);
    pictures.port = port;
    CHECK_EQ(p_OLV_Player_OpenStream(port, NULL, 0), 0);
    CHECK_EQ(p_OLV_Player_SetDecCallBack(port, onPicture, &pictures), 0);
    CHECK_EQ(p_OLV_Player_SetUseTimeStamp(port, 0), 0);
    CHECK_EQ(p_OLV_Player_Play(port, NULL), 0);
    /* Codec 6 goes into the frame header and also makes feedUnits look for H.265 key pictures
       instead of H.264 ones. */
    feedUnits(port, &units, 6);
    CHECK_EQ(waitForCount(&pictures.count, units.count), units.count);
    CHECK_EQ(atomic_load(&pictures.wrongSize), 0);
    /* No close before it: freeing the port has to end the player too. It must happen before the
       return, as the callback writes to pictures on this stack. */
    CHECK_EQ(p_OLV_Player_FreePort(port), 0);
    free(units.stream.data);
}

/* Freeing a port whose player still plays closes that player first. */
static void testFreeWhilePlaying(const char* fixtures) {
    char path[1024];
    snprintf(path, sizeof path, "%s/video.h264", fixtures);
    AccessUnits units = cutAccessUnits(path);
    Pictures pictures = {0};
    PlayerPort* port = NULL;
    CHECK_EQ(p_OLV_Player_GetPort(&port), 0);
    pictures.port = port;
    CHECK_EQ(p_OLV_Player_OpenStream(port, NULL, 0), 0);
    CHECK_EQ(p_OLV_Player_SetDecCallBack(port, onPicture, &pictures), 0);
    CHECK_EQ(p_OLV_Player_Play(port, NULL), 0);
    feedUnits(port, &units, 1);
    /* Called right after the last frame went in, without waiting for pictures, so that decoding
       may still be under way when the port is freed. */
    CHECK_EQ(p_OLV_Player_FreePort(port), 0);
    /* May be less than the number of units. What matters is that it no longer changes, since the
       port and soon the pictures struct are gone. */
    const int freed = atomic_load(&pictures.count);
    sleepMs(100);
    CHECK_EQ(atomic_load(&pictures.count), freed);
    free(units.stream.data);
}

/* Frame input with good, short and lying lengths. */
static void testFrameLengths(void) {
    PlayerPort* port = NULL;
    CHECK_EQ(p_OLV_Player_GetPort(&port), 0);
    /* An H.264 access unit delimiter followed by zeros: enough for the length checks, with no
       picture in it. */
    uint8_t payload[16] = {0, 0, 0, 1, 9, 0xf0};
    uint8_t* frame = deviceVideoFrame(payload, sizeof payload, 1, 1);
    /* 28 header bytes and 16 payload bytes make 44, the exact length the header's own field
       implies. */
    const int whole = kHeaderBytes + (int)sizeof payload;
    /* No player yet. */
    CHECK_EQ(p_OLV_Player_InputDataEx(port, 0, 0, frame, whole), OLV_PLAYER_BAD_HANDLE);
    CHECK_EQ(p_OLV_Player_OpenStream(port, NULL, 0), 0);
    /* A null frame gives the bad handle code here, whereas InputData below answers a null record
       with the null pointer code. */
    CHECK_EQ(p_OLV_Player_InputDataEx(port, 0, 0, NULL, whole), OLV_PLAYER_BAD_HANDLE);
    /* The stream is open but not playing, and the frame is still accepted. This good case shows
       that the refusals below come from the changed length. */
    CHECK_EQ(p_OLV_Player_InputDataEx(port, 0, 0, frame, whole), 0);
    /* Shorter than a header, or a header that claims more than was given. */
    CHECK_EQ(p_OLV_Player_InputDataEx(port, 0, 0, frame, kHeaderBytes - 1),
             OLV_PLAYER_OUT_OF_RANGE);
    CHECK_EQ(p_OLV_Player_InputDataEx(port, 0, 0, frame, -1), OLV_PLAYER_OUT_OF_RANGE);
    /* 43 bytes are given, but the header claims 16 after its own 28, which needs 44. */
    CHECK_EQ(p_OLV_Player_InputDataEx(port, 0, 0, frame, whole - 1), OLV_PLAYER_OUT_OF_RANGE);
    /* The largest length is the overflow case: 28 + 0xffffffff wraps to 27 in 32 bits, which would
       seem to fit into 44. The comparison must therefore not rest on a wrapped sum. */
    put32(frame + 24, 0xffffffffu);
    CHECK_EQ(p_OLV_Player_InputDataEx(port, 0, 0, frame, whole), OLV_PLAYER_OUT_OF_RANGE);
    /* A frame without payload is refused as well, even though the 44 bytes given would cover it. */
    put32(frame + 24, 0);
    CHECK_EQ(p_OLV_Player_InputDataEx(port, 0, 0, frame, whole), OLV_PLAYER_OUT_OF_RANGE);
    /* Header blocks (type 8, the top bit ignored) are dropped. */
    put32(frame + 24, sizeof payload);
    /* 0x88 without its top bit is 8. The length has been put back to 16 first, so the type alone
       decides the result. */
    frame[2] = 0x88;
    CHECK_EQ(p_OLV_Player_InputDataEx(port, 0, 0, frame, whole), 0);
    /* Audio while the sound is off is dropped. */
    frame[2] = 0;
    frame[16] = 3;
    CHECK_EQ(p_OLV_Player_InputDataEx(port, 0, 0, frame, whole), 0);

    PlayerFrameInfo info;
    /* Zeroed first, so the fields this test does not set have a known value. From here on one
       field at a time is spoiled and put back before the next, so that a refusal points to one
       cause. */
    memset(&info, 0, sizeof info);
    info.kind = 1;
    info.media = 1;
    info.codec = 1;
    info.frame_type = 1;
    info.data = payload;
    info.length = sizeof payload;
    CHECK_EQ(p_OLV_Player_InputData(port, &info), 0);
    CHECK_EQ(p_OLV_Player_InputData(port, NULL), OLV_PLAYER_NULL_POINTER);
    info.length = 0;
    CHECK_EQ(p_OLV_Player_InputData(port, &info), OLV_PLAYER_OUT_OF_RANGE);
    info.length = sizeof payload;
    info.data = NULL;
    CHECK_EQ(p_OLV_Player_InputData(port, &info), OLV_PLAYER_OUT_OF_RANGE);
    info.data = payload;
    info.kind = 2;
    CHECK_EQ(p_OLV_Player_InputData(port, &info), OLV_PLAYER_UNSUPPORTED);
    info.kind = 1;
    info.media = 3;
    CHECK_EQ(p_OLV_Player_InputData(port, &info), OLV_PLAYER_UNSUPPORTED);
    /* A length above 2^31 counts as negative: nothing is taken. */
    info.media = 1;
    /* Read as a signed 32-bit number this is -2147483648. It returns 0, unlike the length 0 above,
       which is refused as out of range. */
    info.length = 0x80000000u;
    CHECK_EQ(p_OLV_Player_InputData(port, &info), 0);
    CHECK_EQ(p_OLV_Player_FreePort(port), 0);
    free(frame);
}

static void testSettingsRanges(void) {
    PlayerPort* port = NULL;
    CHECK_EQ(p_OLV_Player_GetPort(&port), 0);
    CHECK_EQ(p_OLV_Player_OpenStream(port, NULL, 0), 0);
    int value = -1;
    /* Stopped: sound and rate settings wait for play. */
    CHECK_EQ(p_OLV_Player_SetVolume(port, 101), OLV_PLAYER_OUT_OF_RANGE);
    CHECK_EQ(p_OLV_Player_SetVolume(port, 50), OLV_PLAYER_WRONG_STATE);
    CHECK_EQ(p_OLV_Player_GetVolume(port, &value), OLV_PLAYER_WRONG_STATE);
    /* The refused query has left the caller's variable alone. */
    CHECK_EQ(value, -1);
    CHECK_EQ(p_OLV_Player_Fast(port), OLV_PLAYER_WRONG_STATE);
    CHECK_EQ(p_OLV_Player_Play(port, NULL), 0);
    /* Only the low 16 bits of the volume count. */
    CHECK_EQ(p_OLV_Player_SetVolume(port, 0x10065), OLV_PLAYER_OUT_OF_RANGE);
    /* Fast and slow stay inside 1/16 .. 16. */
    for (int i = 0; i < 4; ++i) {
        CHECK_EQ(p_OLV_Player_Fast(port), 0);
    }
    for (int i = 0; i < 8; ++i) {
        CHECK_EQ(p_OLV_Player_Slow(port), 0);
    }
    CHECK_EQ(p_OLV_Player_SetMaxDelayTime(port, 800), 0);
    CHECK_EQ(p_OLV_Player_GetMaxDelayTime(port, &value), 0);
    CHECK_EQ(value, 800);
    /* Setting the play mode replaces the longest delay: the 800 set above reads back as 5000. A
       host that wants its own delay has to set it after the mode. */
    CHECK_EQ(p_OLV_Player_SetPlayMode(port, 0x100), 0);
    CHECK_EQ(p_OLV_Player_GetMaxDelayTime(port, &value), 0);
    CHECK_EQ(value, 5000);
    /* File positions do not apply to a live stream. */
    CHECK_EQ(p_OLV_Player_GetFileTotalFrames(port, &value), OLV_PLAYER_WRONG_STATE);
    CHECK_EQ(p_OLV_Player_OneByOne(port), OLV_PLAYER_WRONG_STATE);
    CHECK_EQ(p_OLV_Player_FreePort(port), 0);
}

/* ------------------------------------------------------------- recorded files */

static void putBig32(uint8_t* p, uint32_t v) {
    p[0] = (uint8_t)(v >> 24);
    p[1] = (uint8_t)(v >> 16);
    p[2] = (uint8_t)(v >> 8);
    p[3] = (uint8_t)v;
}

/* The fixture as the own framed stream: a 40-byte head (big-endian) in front
 * of each access unit, numbered from 1, 40 ms apart, H.264 at 25 per second. */
static void writeOwnFormatFile(const char* path, const AccessUnits* units) {
    FILE* f = fopen(path, "wb");
    for (int i = 0; i < units->count; ++i) {
        const uint8_t* unit = units->stream.data + units->starts[i];
        const uint32_t length = (uint32_t)(units->starts[i + 1] - units->starts[i]);
        /* The ten letters mark the start of a frame head; the rest of the 40 bytes start as zero. */
        uint8_t head[40] = {'h', 'h', 'h', 'h', 'h', 'z', 'o', 'r', 'a', 't'};
        putBig32(head + 10, (uint32_t)(i + 1));
        /* The time counts in microseconds here, not milliseconds as in the device header: the last
           of 30 units gets 29 * 40000 = 1160000. */
        putBig32(head + 18, (uint32_t)i * 40000u);
        putBig32(head + 22, length);
        /* A dependent frame is marked 2 in this format, while the device header uses 3. */
        head[28] = containsIdr(unit, length) ? 1 : 2;
        head[32] = 1;
        head[33] = 1;
        head[34] = 25;
        fwrite(head, 1, sizeof head, f);
        fwrite(unit, 1, length, f);
    }
    fclose(f);
}

/* Like Pictures, shared with a callback and kept on the test's stack. count is not reset between
   plays, so a second end shows as 2. */
typedef struct FileEnd {
    atomic_int count;
    PlayerPort* port;
    atomic_int wrongPort;
} FileEnd;

static void onFileEnd(PlayerPort* port, void* user) {
    FileEnd* end = user;
    if (port != end->port) {
        atomic_fetch_add(&end->wrongPort, 1);
    }
    /* Counted after the port check, so wrongPort is up to date once the test has seen the count. */
    atomic_fetch_add(&end->count, 1);
}

static void testFileFormats(const char* dir) {
    char path[1024];
    PlayerPort* port = NULL;
    CHECK_EQ(p_OLV_Player_GetPort(&port), 0);
    snprintf(path, sizeof path, "%s/missing.dat", dir);
    CHECK_EQ(p_OLV_Player_OpenFile(port, path), OLV_PLAYER_OPEN_FAILED);
    uint8_t bytes[950];
    /* The two files made below have the same filler bytes and differ just in length, so the length
       alone explains the different results. */
    memset(bytes, 0x11, sizeof bytes);
    snprintf(path, sizeof path, "%s/short.dat", dir);
    /* 375 bytes are too few for the library to examine, which is a read failure. The 950 bytes
       below are enough to examine but match no known format. */
    writeFile(path, bytes, 375);
    CHECK_EQ(p_OLV_Player_OpenFile(port, path), OLV_PLAYER_READ_FAILED);
    snprintf(path, sizeof path, "%s/other.dat", dir);
    writeFile(path, bytes, sizeof bytes);
    CHECK_EQ(p_OLV_Player_OpenFile(port, path), OLV_PLAYER_UNSUPPORTED);
    /* Failed opens leave the port without a player. */
    CHECK_EQ(p_OLV_Player_Play(port, NULL), OLV_PLAYER_BAD_HANDLE);
    CHECK_EQ(p_OLV_Player_FreePort(port), 0);
}

static void testFilePlayer(const char* fixtures, const char* dir) {
    char path[1024];
    snprintf(path, sizeof path, "%s/video.h264", fixtures);
    AccessUnits units = cutAccessUnits(path);
    /* The path is reused: the fixture has been read into memory, and from here on it names the
       recording made from it. */
    snprintf(path, sizeof path, "%s/recording.dat", dir);
    writeOwnFormatFile(path, &units);

    Pictures pictures = {0};
    FileEnd end = {0};
    PlayerPort* port = NULL;
    CHECK_EQ(p_OLV_Player_GetPort(&port), 0);
    pictures.port = port;
    end.port = port;
    CHECK_EQ(p_OLV_Player_OpenFile(port, path), 0);
    CHECK_EQ(p_OLV_Player_OpenStream(port, NULL, 0), OLV_PLAYER_WRONG_STATE);
    CHECK_EQ(p_OLV_Player_SetDecCallBack(port, onPicture, &pictures), 0);
    CHECK_EQ(p_OLV_Player_SetFileEndCallback(port, onFileEnd, &end), 0);
    int total = 0;
    CHECK_EQ(p_OLV_Player_GetFileTotalFrames(port, &total), 0);
    /* The number of access units in the fixture. It is known straight after opening, before
       anything has played. */
    CHECK_EQ(total, 30);
    int value = -1;
    CHECK_EQ(p_OLV_Player_GetFileTime(port, &value), 0);
    /* Whole seconds: 30 frames of 40 ms last 1200 ms, which is cut to 1. */
    CHECK_EQ(value, 1);
    CHECK_EQ(p_OLV_Player_GetCurrentFrameRate(port, &value), 0);
    CHECK_EQ(value, 25);
    /* Stopped: no positions, no pause, no stepping. */
    float percent = -1;
    CHECK_EQ(p_OLV_Player_GetPlayPos(port, &percent), OLV_PLAYER_WRONG_STATE);
    CHECK_EQ(p_OLV_Player_Pause(port, 1), OLV_PLAYER_WRONG_STATE);
    CHECK_EQ(p_OLV_Player_OneByOne(port), OLV_PLAYER_WRONG_STATE);
    CHECK_EQ(p_OLV_Player_Stop(port), 0);

    /* Played to its end: the end is told once, when the last frame has been
     * read; the frames still queued then are decoded after it, every one. */
    CHECK_EQ(p_OLV_Player_Play(port, NULL), 0);
    CHECK_EQ(waitForCount(&end.count, 1), 1);
    /* Reaching exactly 30 shows that the frames queued behind the end notice were neither dropped
       nor decoded twice. */
    CHECK_EQ(waitForCount(&pictures.count, total), total);
    CHECK_EQ(atomic_load(&pictures.wrongSize), 0);
    CHECK_EQ(atomic_load(&end.wrongPort), 0);
    /* The number moves on just after the picture's callback has returned. */
    int frame = waitForFrameNum(port, total);
    CHECK_EQ(frame, total);
    CHECK_EQ(p_OLV_Player_GetPlayedFrames(port, &value), 0);
    /* On a file the played frames and the current frame number are the same figure. */
    CHECK_EQ(value, frame);

    /* Seeks while paused stay paused on the target picture. */
    CHECK_EQ(p_OLV_Player_Pause(port, 1), 0);
    CHECK_EQ(p_OLV_Player_SetPlayPos(port, 50.9f), 0);
    CHECK_EQ(p_OLV_Player_GetCurrentFrameNum(port, &frame), 0);
    /* Half of 30 frames is 15. The fraction of 50.9 makes no difference here: 50.9 percent of 30
       is 15.27, which also ends at 15. Reading the position back gives 15 * 100 / 30 = 50. */
    CHECK_EQ(frame, 15);
    CHECK_EQ(p_OLV_Player_GetPlayPos(port, &percent), 0);
    CHECK_EQ((int)percent, 50);
    /* The number is read straight after the call with no wait, so a step, like a seek, has to be
       complete when it returns. */
    CHECK_EQ(p_OLV_Player_OneByOne(port), 0);
    CHECK_EQ(p_OLV_Player_GetCurrentFrameNum(port, &frame), 0);
    CHECK_EQ(frame, 16);
    CHECK_EQ(p_OLV_Player_OneByOneBack(port), 0);
    CHECK_EQ(p_OLV_Player_GetCurrentFrameNum(port, &frame), 0);
    CHECK_EQ(frame, 15);
    CHECK_EQ(p_OLV_Player_SetCurrentFrameNum(port, 1), 0);
    CHECK_EQ(p_OLV_Player_GetCurrentFrameNum(port, &frame), 0);
    CHECK_EQ(frame, 1);
    /* Stepping back from the first frame succeeds but stays at 1, as frames are numbered from 1. */
    CHECK_EQ(p_OLV_Player_OneByOneBack(port), 0);
    CHECK_EQ(p_OLV_Player_GetCurrentFrameNum(port, &frame), 0);
    CHECK_EQ(frame, 1);
    CHECK_EQ(p_OLV_Player_SetCurrentFrameNum(port, 23), 0);
    CHECK_EQ(p_OLV_Player_GetCurrentFrameNum(port, &frame), 0);
    CHECK_EQ(frame, 23);
    CHECK_EQ(p_OLV_Player_SetPlayedTime(port, 0), 0);
    CHECK_EQ(p_OLV_Player_GetCurrentFrameNum(port, &frame), 0);
    /* Time 0 belongs to frame 1, not to a frame 0. */
    CHECK_EQ(frame, 1);
    /* Out of range: nothing moves. */
    CHECK_EQ(p_OLV_Player_SetCurrentFrameNum(port, total + 1), OLV_PLAYER_OUT_OF_RANGE);
    CHECK_EQ(p_OLV_Player_SetCurrentFrameNum(port, -1), OLV_PLAYER_OUT_OF_RANGE);
    CHECK_EQ(p_OLV_Player_SetPlayPos(port, 0.5f), OLV_PLAYER_OUT_OF_RANGE);
    CHECK_EQ(p_OLV_Player_SetPlayPos(port, 101.0f), OLV_PLAYER_OUT_OF_RANGE);
    CHECK_EQ(p_OLV_Player_SetPlayedTime(port, -1), OLV_PLAYER_OUT_OF_RANGE);
    CHECK_EQ(p_OLV_Player_GetCurrentFrameNum(port, &frame), 0);
    CHECK_EQ(frame, 1);
    /* Live-only queries. */
    uint8_t full = 0;
    CHECK_EQ(p_OLV_Player_GetPlayBufferState(port, &full), OLV_PLAYER_WRONG_STATE);
    PlayerFrameInfo info;
    memset(&info, 0, sizeof info);
    info.kind = 1;
    info.media = 1;
    info.data = (const uint8_t*)"x";
    info.length = 1;
    /* The data is valid, so the refusal comes from the kind of player: a file player reads its own
       frames and takes none from the host. */
    CHECK_EQ(p_OLV_Player_InputData(port, &info), OLV_PLAYER_WRONG_STATE);

    /* Resumed from frame 1, it plays to the end again and tells it again. */
    CHECK_EQ(p_OLV_Player_Pause(port, 0), 0);
    CHECK_EQ(waitForCount(&end.count, 2), 2);
    CHECK_EQ(p_OLV_Player_Stop(port), 0);
    CHECK_EQ(p_OLV_Player_GetPlayPos(port, &percent), OLV_PLAYER_WRONG_STATE);
    /* The mirror of the live test, where CloseFile closed a stream: either function closes
       whichever player the port has. */
    CHECK_EQ(p_OLV_Player_CloseStream(port), 0);
    const int closed = atomic_load(&pictures.count);
    sleepMs(50);
    CHECK_EQ(atomic_load(&pictures.count), closed);
    CHECK_EQ(p_OLV_Player_FreePort(port), 0);
    free(units.stream.data);
}

/* ------------------------------------------------------------------ G.711 */

typedef struct Law {
    const char* ffmpegFormat;
    /* Completes the audioop function name: "alaw" gives lin2alaw and "ulaw" gives lin2ulaw, while
       ffmpeg calls the second format mulaw. */
    const char* audioopName;
    int (*init)(void**);
    int (*encode)(void*, const int16_t*, int, uint8_t*, int*);
    int (*decode)(void*, const uint8_t*, int, int16_t*, int*);
    int (*release)(void*);
} Law;

static int runCommand(const char* command) {
    /* system returns the shell's wait status, or -1 when it could not start one, so 1 here means
       that the command ran and exited with 0. */
    return system(command) == 0;
}

/* Every code decodes as ffmpeg decodes it. */
static void checkDecodeOracle(const Law* law, void* codec, const char* dir) {
    uint8_t codes[256];
    for (int c = 0; c < 256; ++c) {
        codes[c] = (uint8_t)c;
    }
    int16_t ours[256];
    /* Goes in as the room in the output in bytes and comes back as the bytes written. 256 codes
       become 256 samples of two bytes, 512 in all. */
    int bytes = sizeof ours;
    CHECK_EQ(law->decode(codec, codes, 256, ours, &bytes), 0);
    CHECK_EQ(bytes, 512);
    char in[512];
    char out[512];
    char command[2048];
    snprintf(in, sizeof in, "%s/codes.%s", dir, law->ffmpegFormat);
    snprintf(out, sizeof out, "%s/codes.s16", dir);
    writeFile(in, codes, sizeof codes);
    snprintf(command, sizeof command,
             "ffmpeg -nostdin -v error -y -f %s -ar 8000 -ac 1 -i %s -f s16le %s",
             law->ffmpegFormat, in, out);
    /* ffmpeg is required: without it this check fails, whereas a missing audioop merely skips the
       encode comparison. */
    CHECK_EQ(runCommand(command), 1);
    Bytes oracle = readFile(out);
    CHECK_EQ(oracle.size, 512);
    int mismatches = 0;
    /* The size condition keeps the loop from reading past a short or missing oracle; the size
       check above has then already failed. */
    for (int c = 0; c < 256 && oracle.size == 512; ++c) {
        int16_t expected;
        /* Copies the two bytes in host order. ffmpeg was asked for s16le, so the comparison
           presumes a little-endian host. */
        memcpy(&expected, oracle.data + 2 * c, 2);
        mismatches += expected != ours[c];
    }
    CHECK_EQ(mismatches, 0);
    free(oracle.data);
}

/* Every sample encodes as the G.711 rule does. ffmpeg quantises to the
 * nearest level, which differs near segment ends, so Python's audioop (which
 * follows the rule and shares nothing with us) is the oracle here; a sample
 * where we and ffmpeg differ must still decode to a neighbouring level. */
static void checkEncodeOracle(const Law* law, void* codec, const char* dir) {
    int16_t* samples = malloc(65536 * 2);
    for (int s = 0; s < 65536; ++s) {
        /* Covers the whole 16-bit range in order: index 0 is -32768, index 32768 is silence and
           index 65535 is 32767. A mismatch at index s therefore belongs to the sample s - 32768. */
        samples[s] = (int16_t)(s - 32768);
    }
    uint8_t* ours = malloc(65536);
    int bytes = 65536;
    /* The input length is in bytes, not samples: 131072 bytes give 65536 codes. */
    CHECK_EQ(law->encode(codec, samples, 65536 * 2, ours, &bytes), 0);
    CHECK_EQ(bytes, 65536);
    char in[512];
    char out[512];
    char command[2048];
    snprintf(in, sizeof in, "%s/all.s16", dir);
    snprintf(out, sizeof out, "%s/all.%s", dir, law->ffmpegFormat);
    writeFile(in, samples, 65536 * 2);
    snprintf(command, sizeof command,
             "python3 -W ignore -c \"import audioop,sys; d=open(sys.argv[1],'rb').read(); "
             "open(sys.argv[2],'wb').write(audioop.lin2%s(d,2))\" %s %s 2>/dev/null",
             law->audioopName, in, out);
    if (runCommand(command)) {
        Bytes oracle = readFile(out);
        CHECK_EQ(oracle.size, 65536);
        int mismatches = 0;
        for (int s = 0; s < 65536 && oracle.size == 65536; ++s) {
            mismatches += oracle.data[s] != ours[s];
        }
        CHECK_EQ(mismatches, 0);
        free(oracle.data);
    } else {
        /* A skip adds to neither tally, so a host without audioop can still pass. */
        printf("skipped: Python's audioop is not available\n");
    }
    free(samples);
    free(ours);
}

/* Capacities, rejected input, handles of the wrong kind. */
static void checkCodecContract(const Law* law, void* codec, PlayerPort* port) {
    int16_t pcm[160] = {0};
    uint8_t g711[160];
    memset(g711, 0x55, sizeof g711);
    int length = 160;
    CHECK_EQ(law->encode(codec, pcm, 320, g711, &length), 0);
    CHECK_EQ(length, 160);
    /* One byte short of the 160 codes that 320 bytes of PCM give. The call is refused as a whole,
       and length keeps its 159 instead of reporting a size. */
    length = 159;
    CHECK_EQ(law->encode(codec, pcm, 320, g711, &length), OLV_PLAYER_OUT_OF_RANGE);
    CHECK_EQ(length, 159);
    length = 160;
    /* 321 bytes would end in the middle of a 16-bit sample. Zero and negative lengths are refused
       with the same code. */
    CHECK_EQ(law->encode(codec, pcm, 321, g711, &length), OLV_PLAYER_OUT_OF_RANGE);
    CHECK_EQ(law->encode(codec, pcm, 0, g711, &length), OLV_PLAYER_OUT_OF_RANGE);
    CHECK_EQ(law->encode(codec, pcm, -2, g711, &length), OLV_PLAYER_OUT_OF_RANGE);
    CHECK_EQ(length, 160);
    CHECK_EQ(law->encode(codec, NULL, 320, g711, &length), OLV_PLAYER_NULL_POINTER);
    CHECK_EQ(law->encode(codec, pcm, 320, NULL, &length), OLV_PLAYER_NULL_POINTER);
    CHECK_EQ(law->encode(codec, pcm, 320, g711, NULL), OLV_PLAYER_NULL_POINTER);
    length = 320;
    CHECK_EQ(law->decode(codec, g711, 160, pcm, &length), 0);
    CHECK_EQ(length, 320);
    /* The same limit for decoding: 160 codes need 320 bytes of output. */
    length = 319;
    CHECK_EQ(law->decode(codec, g711, 160, pcm, &length), OLV_PLAYER_OUT_OF_RANGE);
    CHECK_EQ(length, 319);
    CHECK_EQ(law->decode(codec, g711, 0, pcm, &length), OLV_PLAYER_OUT_OF_RANGE);
    CHECK_EQ(law->decode(codec, NULL, 160, pcm, &length), OLV_PLAYER_NULL_POINTER);
    /* Handles that are not codecs: null, a port, the port's player. */
    length = 160;
    CHECK_EQ(law->encode(NULL, pcm, 320, g711, &length), OLV_PLAYER_BAD_HANDLE);
    CHECK_EQ(law->encode(port, pcm, 320, g711, &length), OLV_PLAYER_BAD_HANDLE);
    CHECK_EQ(law->decode(port, g711, 160, pcm, &length), OLV_PLAYER_BAD_HANDLE);
    /* The port record starts with its player (the library's layout). */
    void* player = *(void**)port;
    CHECK_EQ(player != NULL, 1);
    CHECK_EQ(law->encode(player, pcm, 320, g711, &length), OLV_PLAYER_BAD_HANDLE);
    CHECK_EQ(law->release(player), OLV_PLAYER_BAD_HANDLE);
    /* The refused release must leave the port intact: the next turn of testG711's loop and its
       final FreePort still use it. */
    CHECK_EQ(law->release(port), OLV_PLAYER_BAD_HANDLE);
    /* A codec is not a port. */
    CHECK_EQ(p_OLV_Player_Play((PlayerPort*)codec, NULL), OLV_PLAYER_BAD_HANDLE);
    /* testG711 releases this codec afterwards and expects 0, so a FreePort that had taken it for a
       port would be noticed there. */
    CHECK_EQ(p_OLV_Player_FreePort((PlayerPort*)codec), OLV_PLAYER_BAD_HANDLE);
}

static void testG711(const char* dir) {
    /* Built at run time and not static, because the p_ pointers get their values in load and are
       no constant initialisers. */
    const Law laws[] = {
        {"alaw", "alaw", p_OLV_InitG711AlawCodec, p_OLV_EncodeG711AlawFrame,
         p_OLV_DecodeG711AlawFrame, p_OLV_ReleaseG711AlawCodec},
        {"mulaw", "ulaw", p_OLV_InitG711UlawCodec, p_OLV_EncodeG711UlawFrame,
         p_OLV_DecodeG711UlawFrame, p_OLV_ReleaseG711UlawCodec},
    };
    PlayerPort* port = NULL;
    CHECK_EQ(p_OLV_Player_GetPort(&port), 0);
    /* Opened just to give the port a player, which checkCodecContract needs as a handle of the
       wrong kind. */
    CHECK_EQ(p_OLV_Player_OpenStream(port, NULL, 0), 0);
    for (size_t i = 0; i < sizeof laws / sizeof laws[0]; ++i) {
        const Law* law = &laws[i];
        CHECK_EQ(law->init(NULL), OLV_PLAYER_NULL_POINTER);
        void* codec = NULL;
        CHECK_EQ(law->init(&codec), 0);
        checkDecodeOracle(law, codec, dir);
        checkEncodeOracle(law, codec, dir);
        checkCodecContract(law, codec, port);
        /* Releasing null gives the null pointer code, while encoding with a null handle gives the
           bad handle code. */
        CHECK_EQ(law->release(NULL), OLV_PLAYER_NULL_POINTER);
        CHECK_EQ(law->release(codec), 0);
        int16_t pcm[2] = {0};
        uint8_t g711[1];
        int length = 1;
        /* The codec has been released. The other arguments are valid, two bytes of PCM into one
           byte of output, so the refusal is due to the stale handle. */
        CHECK_EQ(law->encode(codec, pcm, 2, g711, &length), OLV_PLAYER_BAD_HANDLE);
        CHECK_EQ(law->release(codec), OLV_PLAYER_BAD_HANDLE);
    }
    CHECK_EQ(p_OLV_Player_FreePort(port), 0);
}

int main(int argc, char** argv) {
    /* Exit code 2 means the tests could not be set up, 1 that a check or the loading failed, and 0
       that the run had no failure. */
    if (argc < 3) {
        printf("usage: %s LIBRARY FIXTURES\n", argv[0]);
        return 2;
    }
    if (!load(argv[1])) {
        /* Keeps the closing count in the output even when the library cannot be loaded or lacks an
           export. */
        printf("0 passed, 1 failed\n");
        return 1;
    }
    const char* temp = getenv("TMPDIR");
    char dir[256];
    /* mkdtemp replaces the six X with a unique ending in place, so dir has to be a writable array.
       An empty TMPDIR is treated like a missing one. */
    snprintf(dir, sizeof dir, "%s/olvplayerXXXXXX", temp && *temp ? temp : "/tmp");
    if (!mkdtemp(dir)) {
        return 2;
    }
    /* The tests share no ports: each one that needs a port gets and frees its own. Those that
       write files use different names inside dir. */
    testVersions();
    testBadPorts();
    testLiveStream(argv[2], dir);
    testLiveH265(argv[2]);
    testFreeWhilePlaying(argv[2]);
    testFrameLengths();
    testSettingsRanges();
    testFileFormats(dir);
    testFilePlayer(argv[2], dir);
    testG711(dir);
    /* The quoted command adds 9 characters and the closing zero to a name of at most 255, so 16
       extra bytes are enough. */
    char command[sizeof dir + 16];
    snprintf(command, sizeof command, "rm -rf '%s'", dir);
    runCommand(command);
    printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
