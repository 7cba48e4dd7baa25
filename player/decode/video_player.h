// VideoPlayer: the IVideoPlayer of the player library, a thin adapter over
// one H264VideoPlayer core that forwards each operation to the core.
//
// Threads: as the core's operations.
#pragma once

#include <memory>

#include "player/decode/h264_video_player.h"
#include "player/decode/i_video_player.h"

// The unique_ptr member makes the class non-copyable, and the declared destructor leaves it
// without an implicit move, so one adapter stays tied to one core. The reserved operations and
// setPictureSettings() are answered right here and never reach the core.
class VideoPlayer : public IVideoPlayer {
public:
    // The renderer may be null (nothing is drawn); the pool defaults to the
    // process's pool.
    explicit VideoPlayer(std::unique_ptr<IVideoRender> render = nullptr,
                         DecoderThreadPool* pool = nullptr);
    // The base destructor is virtual, so deleting the player through an IVideoPlayer pointer also
    // destroys the core.
    ~VideoPlayer() override;

    void setDrawFuncForRender(void* context, RenderDrawFunc function, void* user,
                              bool onDisplaySurface) override;
    void setDecodeCallBack(void* context, DecodeCallback function, void* user) override;
    void setDecodeCallBackEx(void* context, DecodeCallbackEx function, void* user) override;
    void setStretchMode(bool stretch) override;
    // Accepted and ignored, like the other reserved setters: nothing is stored, so a call has no
    // effect on playback.
    void setReservedMode(int) override {}
    void setReservedOption(int) override {}
    void setUseTimestampForVideo(bool use) override;
    void setReservedFlag(int) override {}
    // The pointer is never read, so null is accepted as well as a filled structure.
    void setPictureSettings(const VideoPictureSettings*) override {}
    void setReservedInterval(int) override {}
    unsigned setQueueCapacity(unsigned capacity) override;
    void setDisplayWindow(VideoWindow* window, int x, int y, int width, int height) override;
    void setWindow(VideoWindow* window) override;
    void setDisplayRect(int x, int y, int width, int height) override;
    void repaint() override;
    void setDrawEnable(bool enable) override;
    void setAutoResizeFlag(bool autoResize) override;
    void setLivePlayFlag(bool live) override;
    int getLivePlayFlag(bool* live) override;
    void setMaxDelayTime(unsigned ms) override;
    int getMaxDelayTime(unsigned* ms) override;
    void setUseReverseTimestampForVideo(bool reverse) override;
    void setHardwarePictureFlag(bool hardware) override;
    int open() override;
    void close() override;
    int play() override;
    int pause() override;
    int stop() override;
    void stepOneFrame() override;
    void setAutoClearQueueFlag(bool autoClear) override;
    int clearVideoQueue() override;
    int inputFrame(const MediaFrame* frame) override;
    int isQueueEmpty() override;
    int isQueueFull() override;
    int setRate(float rate) override;
    int getRate(float* rate) override;
    // The brightness, contrast, hue and saturation accessors differ only in the ColorValue they
    // pass. A change to how colour values are checked or reported therefore belongs in setColor()
    // and getColor(), not in these one-line bodies.
    int setVideoBrightness(int value) override { return setColor(ColorValue::kBrightness, value); }
    int getVideoBrightness(int* value) override { return getColor(ColorValue::kBrightness, value); }
    int setVideoContrast(int value) override { return setColor(ColorValue::kContrast, value); }
    int getVideoContrast(int* value) override { return getColor(ColorValue::kContrast, value); }
    int setVideoHue(int value) override { return setColor(ColorValue::kHue, value); }
    int getVideoHue(int* value) override { return getColor(ColorValue::kHue, value); }
    int setVideoSaturation(int value) override { return setColor(ColorValue::kSaturation, value); }
    int getVideoSaturation(int* value) override { return getColor(ColorValue::kSaturation, value); }
    int resetVideoColor() override;
    int64_t getCurrentFrameNumber() override;
    int64_t getCurrentTimestamp() override;
    void getPictureSize(int* width, int* height) override;
    int capturePicture(const char* path, const char* format) override;
    // Reports 0 for any three values, although none of them is kept.
    int setReservedOptions(int, int, int) override { return 0; }
    int zoomInVideo() override;
    int zoomInVideoEx(int x, int y, int width, int height) override;
    int zoomOutVideo() override;
    void restoreVideo() override;
    int moveZoomRect(const int* direction, int step) override;
    int setZoomPicRect(const int* left, const int* top, const int* right,
                       const int* bottom) override;
    void setReservedValue(int) override {}
    // A constant answer, since no reserved setter stores anything that could change it.
    bool getReservedState() override { return false; }
    void getZoomPicRect(int* left, int* top, int* right, int* bottom) override;

    // The reference is valid only while this adapter lives. Calls made through it skip the
    // adapter, which holds no copy of the core's state that could fall out of step.
    H264VideoPlayer& core() { return *core_; }

private:
    int setColor(ColorValue which, int value);
    int getColor(ColorValue which, int* value);

    // Filled by the constructor and not reassigned by any method, which is why the forwarding
    // calls dereference it without a null check.
    std::unique_ptr<H264VideoPlayer> core_;
};
