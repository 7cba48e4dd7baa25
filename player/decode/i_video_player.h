// IVideoPlayer: how the stream engine drives the video side of a player.
// The order of the operations is fixed: callers rely on it.
//
// Threads: every operation runs on the caller's thread; inputFrame on the
// feeding thread. The implementation's own locks apply.
#pragma once

#include <cstdint>

#include "player/decode/decode_callbacks.h"
#include "player/decode/video_output.h"

// Declares the abstract interface through which the engine configures a player, feeds it frames
// and controls playback. It holds no state, and its operations are pure virtual, so an
// implementation must supply them all, reserved ones included, before it can be created. Getters
// that return a status hand their value back through a pointer.
class MediaFrame;
class VideoPictureSettings;

class IVideoPlayer {
public:
    virtual ~IVideoPlayer() = default;

    virtual void setDrawFuncForRender(void* context, RenderDrawFunc function, void* user,
                                      bool onDisplaySurface) = 0;
    // In H264VideoPlayer, stop clears the function set here but keeps the one set through
    // setDecodeCallBackEx, so set it again before the next play.
    virtual void setDecodeCallBack(void* context, DecodeCallback function, void* user) = 0;
    virtual void setDecodeCallBackEx(void* context, DecodeCallbackEx function, void* user) = 0;
    virtual void setStretchMode(bool stretch) = 0;
    // Removing a reserved operation would shift the ones declared after it, breaking the fixed
    // order.
    virtual void setReservedMode(int value) = 0;
    virtual void setReservedOption(int value) = 0;
    virtual void setUseTimestampForVideo(bool use) = 0;
    virtual void setReservedFlag(int value) = 0;
    virtual void setPictureSettings(const VideoPictureSettings* settings) = 0;
    virtual void setReservedInterval(int value) = 0;
    virtual unsigned setQueueCapacity(unsigned capacity) = 0;
    virtual void setDisplayWindow(VideoWindow* window, int x, int y, int width, int height) = 0;
    virtual void setWindow(VideoWindow* window) = 0;
    virtual void setDisplayRect(int x, int y, int width, int height) = 0;
    virtual void repaint() = 0;
    virtual void setDrawEnable(bool enable) = 0;
    virtual void setAutoResizeFlag(bool autoResize) = 0;
    virtual void setLivePlayFlag(bool live) = 0;
    virtual int getLivePlayFlag(bool* live) = 0;
    virtual void setMaxDelayTime(unsigned ms) = 0;
    virtual int getMaxDelayTime(unsigned* ms) = 0;
    virtual void setUseReverseTimestampForVideo(bool reverse) = 0;
    virtual void setHardwarePictureFlag(bool hardware) = 0;
    virtual int open() = 0;
    virtual void close() = 0;
    virtual int play() = 0;
    virtual int pause() = 0;
    // H264VideoPlayer's stop does not wait for a running step when called from a player's
    // callback, so its return there does not prove that the decoder thread has finished.
    virtual int stop() = 0;
    virtual void stepOneFrame() = 0;
    virtual void setAutoClearQueueFlag(bool autoClear) = 0;
    virtual int clearVideoQueue() = 0;
    // 0 taken, -54 no frame or no memory, -63 queue full (offer it again).
    virtual int inputFrame(const MediaFrame* frame) = 0;
    virtual int isQueueEmpty() = 0;
    // The answer may be outdated once the caller acts on it, because another thread can add or
    // take frames; inputFrame's own -63 decides.
    virtual int isQueueFull() = 0;
    virtual int setRate(float rate) = 0;
    virtual int getRate(float* rate) = 0;
    // Colour values 0..100 (50 neutral); others reset the value to neutral.
    virtual int setVideoBrightness(int value) = 0;
    virtual int getVideoBrightness(int* value) = 0;
    // Values out of range are not clamped: 120 gives the neutral 50, not 100.
    virtual int setVideoContrast(int value) = 0;
    virtual int getVideoContrast(int* value) = 0;
    virtual int setVideoHue(int value) = 0;
    virtual int getVideoHue(int* value) = 0;
    virtual int setVideoSaturation(int value) = 0;
    virtual int getVideoSaturation(int* value) = 0;
    virtual int resetVideoColor() = 0;
    // No status accompanies the number; H264VideoPlayer gives -1 until a picture has been decoded.
    virtual int64_t getCurrentFrameNumber() = 0;
    virtual int64_t getCurrentTimestamp() = 0;
    virtual void getPictureSize(int* width, int* height) = 0;
    // path is UTF-8; format "JPG", "BMP" or "BMP32".
    virtual int capturePicture(const char* path, const char* format) = 0;
    virtual int setReservedOptions(int first, int second, int third) = 0;
    virtual int zoomInVideo() = 0;
    virtual int zoomInVideoEx(int x, int y, int width, int height) = 0;
    virtual int zoomOutVideo() = 0;
    virtual void restoreVideo() = 0;
    virtual int moveZoomRect(const int* direction, int step) = 0;
    // The pointers are inputs here, while getZoomPicRect fills the same four; right and bottom are
    // edges, unlike the width and height of zoomInVideoEx.
    virtual int setZoomPicRect(const int* left, const int* top, const int* right,
                               const int* bottom) = 0;
    virtual void setReservedValue(int value) = 0;
    virtual bool getReservedState() = 0;
    virtual void getZoomPicRect(int* left, int* top, int* right, int* bottom) = 0;
};
