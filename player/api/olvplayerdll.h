/* The player library's C interface: result codes, the public frame record,
 * the callbacks and the OLV_Player_* and G.711 exports.
 *
 * A port is the host's handle for one player. Calls on one port are
 * serialised by the host; frames for one port come from one thread at a time.
 * Flag arguments count by their low byte only. Window handles, drawing
 * surfaces and user values are pointer-sized. Records and pictures handed to a
 * callback are valid only during that call; decode and draw callbacks run on
 * the player's decoder thread (for a single step on the calling thread, inside
 * the step), the file-end callback on the file reading thread. Once a close
 * or free returns, no callback of that port runs.
 * A callback may steer its own port (or another): stop, close, free, clear
 * a callback or seek. A close or free from inside a callback returns at
 * once; the player is released once that callback has returned and the
 * library's threads are out of it.
 *
 * Pictures are at most 8192 pixels a side and 4096 x 4096 pixels in all
 * (the largest device pictures, 4096 x 2304, fit): a frame announcing a
 * larger picture is dropped undecoded (its input still answers 0), and a
 * snapshot of one is not written. */
#ifndef OLVPLAYERDLL_H
#define OLVPLAYERDLL_H

#include <stdint.h>

/* The result codes, OLV_PLAYER_OK (0) and the failures. */
#include "player/engine/player_result.h"

#ifdef __cplusplus
#define OLV_PLAYER_EXTERN extern "C"
#else
#define OLV_PLAYER_EXTERN extern
#endif
#define OLV_PLAYER_API OLV_PLAYER_EXTERN __attribute__((visibility("default")))

typedef struct PlayerPort PlayerPort;

/* One compressed frame. kind 1 elementary frame; media 1 video, 2 audio;
 * codec 1 H.264, 2 MJPEG, 3 and 4 H.264, 5 G.711 A-law, 6 G.711 mu-law, 7 PCM,
 * 8 H.265, 9 AAC; frame_type 1 key, 2 other, 0 audio. timestamp in
 * microseconds. The data stays the caller's and must live until the call
 * returns. */
typedef struct PlayerFrameInfo {
    uint8_t kind;
    uint8_t media;
    uint8_t codec;
    uint8_t frame_type;
    uint16_t rate; /* video frames or audio samples per second */
    uint16_t bits_per_sample;
    uint16_t reserved8;
    uint16_t reserved10;
    uint8_t channel;
    uint8_t reserved13;
    uint16_t reserved14;
    uint32_t frame_number;
    const uint8_t* data;
    uint32_t length;
    uint32_t width;
    uint32_t height;
    uint32_t reserved36;
    int64_t timestamp;
} PlayerFrameInfo;

/* What the decode callbacks learn of each picture. time in milliseconds;
 * picture_format 5 planar YUV 4:2:0, 8 RGB24. */
typedef struct PlayerDecodeFrameInfo {
    int32_t width;
    int32_t height;
    int32_t time;
    int32_t picture_format;
    int32_t frame_rate;
} PlayerDecodeFrameInfo;

/* A decoded picture packed as I420 (Y, then U, then V), size bytes. */
typedef void (*PlayerDecodeCallback)(PlayerPort* port, const uint8_t* picture, int size,
                                     const PlayerDecodeFrameInfo* info, void* user);
/* The decoder's three planes and their strides. */
typedef void (*PlayerDecodeCallbackEx)(PlayerPort* port, uint8_t* const* planes, const int* strides,
                                       const PlayerDecodeFrameInfo* info, void* user);
/* The drawing surface of a picture before it is shown. */
typedef void (*PlayerDrawCallback)(PlayerPort* port, void* surface, void* user);
/* A played file reached its end. */
typedef void (*PlayerFileEndCallback)(PlayerPort* port, void* user);

/* Ports, versions, opening and closing. */
OLV_PLAYER_API int OLV_Player_GetPort(PlayerPort** port);
/* Closes the port's player first, if one is open. */
OLV_PLAYER_API int OLV_Player_FreePort(PlayerPort* port);
OLV_PLAYER_API int OLV_Player_UseHardwareCodec(PlayerPort* port, int choice);
OLV_PLAYER_API int OLV_Player_GetSDKVersion(void);
OLV_PLAYER_API int OLV_Player_GetSDKBuildVersion(void);
/* Opens the port for a live stream, fed with OLV_Player_InputData or
 * OLV_Player_InputDataEx. header and headerLength: a block of bytes (copied)
 * that the port's stream recorder writes at the start of each MPEG-TS
 * recording it makes; no export of this interface starts that recorder, so
 * pass NULL and 0 (NULL or a length of 0 or less keeps no block). */
OLV_PLAYER_API int OLV_Player_OpenStream(PlayerPort* port, const void* header, int headerLength);
OLV_PLAYER_API int OLV_Player_CloseStream(PlayerPort* port);
/* Opens a recording file (UTF-8 path), told by its first bytes: a device's
 * framed stream (every frame behind a 40-byte head beginning "hhhhhzorat")
 * or an MPEG-TS whose video key frames carry the device's frame numbers. A
 * file that cannot be opened answers OLV_PLAYER_OPEN_FAILED, one of another
 * kind OLV_PLAYER_UNSUPPORTED (or OLV_PLAYER_READ_FAILED when too short to
 * tell); a plain MPEG-TS opens with no frames
 * (OLV_Player_GetFileTotalFrames gives 0). */
OLV_PLAYER_API int OLV_Player_OpenFile(PlayerPort* port, const char* path);
OLV_PLAYER_API int OLV_Player_CloseFile(PlayerPort* port);
OLV_PLAYER_API int OLV_Player_InputData(PlayerPort* port, const PlayerFrameInfo* frame);
/* data: a 28-byte device frame header followed by its payload, length bytes
 * in all. */
OLV_PLAYER_API int OLV_Player_InputDataEx(PlayerPort* port, int channel, int stream,
                                          const uint8_t* data, int length);

/* Playback. */
OLV_PLAYER_API int OLV_Player_Play(PlayerPort* port, void* window);
OLV_PLAYER_API int OLV_Player_PlayEx(PlayerPort* port, void* window, int x, int y, int width,
                                     int height);
OLV_PLAYER_API int OLV_Player_Pause(PlayerPort* port, int pause);
/* On a live stream Stop also unregisters the decode callback
 * (OLV_Player_SetDecCallBack) and the draw callback (OLV_Player_RegisterDrawFun):
 * register them again before the next Play for them to run. The extended
 * decode callback stays. A recorded file's Play registers the port's callbacks
 * again. */
OLV_PLAYER_API int OLV_Player_Stop(PlayerPort* port);
OLV_PLAYER_API int OLV_Player_RefreshPlay(PlayerPort* port);
OLV_PLAYER_API int OLV_Player_Fast(PlayerPort* port);
OLV_PLAYER_API int OLV_Player_Slow(PlayerPort* port);
/* One picture forward or back in a recorded file; the player pauses. The
 * picture is drawn on the calling thread inside the call, the draw callback
 * with it. */
OLV_PLAYER_API int OLV_Player_OneByOne(PlayerPort* port);
OLV_PLAYER_API int OLV_Player_OneByOneBack(PlayerPort* port);

/* Sound, timing and buffer. */
OLV_PLAYER_API int OLV_Player_PlaySound(PlayerPort* port);
OLV_PLAYER_API int OLV_Player_StopSound(PlayerPort* port);
OLV_PLAYER_API int OLV_Player_SetVolume(PlayerPort* port, unsigned volume);
OLV_PLAYER_API int OLV_Player_GetVolume(PlayerPort* port, int* volume);
OLV_PLAYER_API int OLV_Player_SetStreamOpenMode(PlayerPort* port, int mode);
OLV_PLAYER_API int OLV_Player_SetLiveMode(PlayerPort* port, int live);
OLV_PLAYER_API int OLV_Player_SetPlayMode(PlayerPort* port, int mode);
OLV_PLAYER_API int OLV_Player_SetUseTimeStamp(PlayerPort* port, int use);
OLV_PLAYER_API int OLV_Player_SetMaxDelayTime(PlayerPort* port, int milliseconds);
OLV_PLAYER_API int OLV_Player_GetMaxDelayTime(PlayerPort* port, int* milliseconds);
OLV_PLAYER_API int OLV_Player_ClearPlayBuffer(PlayerPort* port);
OLV_PLAYER_API int OLV_Player_IsBufferEmpty(PlayerPort* port);
OLV_PLAYER_API int OLV_Player_GetPlayBufferState(PlayerPort* port, uint8_t* full);

/* Display. */
OLV_PLAYER_API int OLV_Player_SetStretchMode(PlayerPort* port, int stretch);
OLV_PLAYER_API int OLV_Player_SetAutoResizeFlag(PlayerPort* port, int autoResize);
OLV_PLAYER_API int OLV_Player_ResizeWindow(PlayerPort* port, int x, int y, int width, int height);
OLV_PLAYER_API int OLV_Player_GetPictureSize(PlayerPort* port, int* width, int* height);
/* Writes the current picture: JPEG when the low byte of format is non-zero, else BMP. */
OLV_PLAYER_API int OLV_Player_CapturePicture(PlayerPort* port, int format, const char* path);

/* Colour values 0 to 100 (50 neutral), set and read in this order. */
OLV_PLAYER_API int OLV_Player_SetColor(PlayerPort* port, int brightness, int contrast,
                                       int saturation, int hue);
OLV_PLAYER_API int OLV_Player_GetColor(PlayerPort* port, int* brightness, int* contrast,
                                       int* saturation, int* hue);
/* Digital zoom: one step in or out, a rectangle of the window, the whole
 * picture again; the zoomed part in picture pixels (live streams only). */
OLV_PLAYER_API int OLV_Player_ZoomInVideo(PlayerPort* port);
OLV_PLAYER_API int OLV_Player_ZoomOutVideo(PlayerPort* port);
OLV_PLAYER_API int OLV_Player_ZoomInVideoEx(PlayerPort* port, int x, int y, int width, int height);
OLV_PLAYER_API int OLV_Player_RestoreVideo(PlayerPort* port);
OLV_PLAYER_API int OLV_Player_GetZoomPicRect(PlayerPort* port, int* left, int* top, int* right,
                                             int* bottom);
OLV_PLAYER_API int OLV_Player_RefreshZoomRect(PlayerPort* port, int left, int top, int right,
                                              int bottom);

/* Callbacks. */
OLV_PLAYER_API int OLV_Player_SetDecCallBack(PlayerPort* port, PlayerDecodeCallback callback,
                                             void* user);
OLV_PLAYER_API int OLV_Player_SetDecCallBackEx(PlayerPort* port, PlayerDecodeCallbackEx callback,
                                               void* user);
OLV_PLAYER_API int OLV_Player_RegisterDrawFun(PlayerPort* port, PlayerDrawCallback callback,
                                              void* user);
OLV_PLAYER_API int OLV_Player_SetFileEndCallback(PlayerPort* port, PlayerFileEndCallback callback,
                                                 void* user);
OLV_PLAYER_API int OLV_Player_SetFileEndMsg(PlayerPort* port, void* window, uint32_t message);

/* Recorded-file position. */
OLV_PLAYER_API int OLV_Player_GetPlayPos(PlayerPort* port, float* percent);
/* percent is truncated toward zero and must then be 1 to 100; anything else
 * (0.5 and NaN among them) is refused with OLV_PLAYER_OUT_OF_RANGE. */
OLV_PLAYER_API int OLV_Player_SetPlayPos(PlayerPort* port, float percent);
OLV_PLAYER_API int OLV_Player_GetFileTime(PlayerPort* port, int* seconds);
OLV_PLAYER_API int OLV_Player_GetPlayedTime(PlayerPort* port, int* seconds);
OLV_PLAYER_API int OLV_Player_SetPlayedTime(PlayerPort* port, int seconds);
OLV_PLAYER_API int OLV_Player_GetFileTotalFrames(PlayerPort* port, int* frames);
OLV_PLAYER_API int OLV_Player_GetCurrentFrameNum(PlayerPort* port, int* frame);
OLV_PLAYER_API int OLV_Player_GetPlayedFrames(PlayerPort* port, int* frame);
OLV_PLAYER_API int OLV_Player_SetCurrentFrameNum(PlayerPort* port, int frame);
OLV_PLAYER_API int OLV_Player_GetCurrentFrameRate(PlayerPort* port, int* rate);

/* G.711: 16-bit PCM (native byte order) to and from one octet per sample. On
 * entry *g711Bytes and *pcmBytes hold the output's capacity; on success the
 * bytes written. -58 when the input is rejected (zero, negative or odd PCM
 * length) or the output cannot hold it; -54 for a null buffer. */
OLV_PLAYER_API int OLV_InitG711AlawCodec(void** codec);
OLV_PLAYER_API int OLV_InitG711UlawCodec(void** codec);
OLV_PLAYER_API int OLV_EncodeG711AlawFrame(void* codec, const int16_t* pcm, int pcmBytes,
                                           uint8_t* g711, int* g711Bytes);
OLV_PLAYER_API int OLV_EncodeG711UlawFrame(void* codec, const int16_t* pcm, int pcmBytes,
                                           uint8_t* g711, int* g711Bytes);
OLV_PLAYER_API int OLV_DecodeG711AlawFrame(void* codec, const uint8_t* g711, int g711Bytes,
                                           int16_t* pcm, int* pcmBytes);
OLV_PLAYER_API int OLV_DecodeG711UlawFrame(void* codec, const uint8_t* g711, int g711Bytes,
                                           int16_t* pcm, int* pcmBytes);
OLV_PLAYER_API int OLV_ReleaseG711AlawCodec(void* codec);
OLV_PLAYER_API int OLV_ReleaseG711UlawCodec(void* codec);

#endif
