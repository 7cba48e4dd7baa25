// PictureDrawer: puts a video player's decoded pictures into its window
// through the renderer. It (re)opens the renderer when the picture's size,
// codec or format changes, converts with libswscale when the renderer needs
// RGB (MJPEG always; YUV codecs once the renderer refused YUV surfaces), and
// places the picture in the display rectangle, stretched or with its aspect
// ratio kept, showing the zoomed part. The colour values act on MJPEG
// pictures drawn in RGB after the renderer's fallback.
//
// Used on the player's decoder thread (or a caller's thread for single
// steps) under the player's draw lock; the display setters may come from any
// thread and take the drawer's own settings lock.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "player/decode/video_color.h"
#include "player/decode/video_decoder_set.h"
#include "player/decode/video_output.h"
#include "player/decode/video_zoom.h"
#include "player/engine/player_result.h"

struct DecodedFrame;
struct SwsContext;

class PictureDrawer {
public:
    // The renderer may be null: nothing is then drawn.
    explicit PictureDrawer(std::unique_ptr<IVideoRender> render);
    ~PictureDrawer();
    PictureDrawer(const PictureDrawer&) = delete;
    PictureDrawer& operator=(const PictureDrawer&) = delete;

    // 0, or -602 when the renderer cannot be opened.
    int playOneFrame(DecodedFrame* current, const PictureView& pictures);
    void drawVideoFrame(DecodedFrame* current, const PictureView& pictures);
    // Closes the renderer, removes its draw callback, frees the scaler.
    void close();

    void setDisplayWindow(VideoWindow* window, int x, int y, int width, int height);
    void setWindow(VideoWindow* window);
    void setDisplayRect(int x, int y, int width, int height);
    void setStretchMode(bool stretch) { stretch_ = stretch; }
    void setAutoResizeFlag(bool autoResize) { autoResize_ = autoResize; }
    void setDrawEnable(bool enable) { drawEnable_ = enable; }
    bool drawEnabled() const { return drawEnable_; }
    void repaint();
    bool direct2dFallback() const { return direct2d_; }
    IVideoRender* render() const { return render_.get(); }
    VideoZoom& zoom() { return zoom_; }
    VideoColor& color() { return color_; }

private:
    int openRenderByImageFormatID(int width, int height, int codec, int format);
    int openScaler(int format);
    void convert(DecodedFrame& current, const PictureView& pictures);
    bool placePicture(const DecodedFrame& current, PictureRect* destination);
    RenderPicture pictureFor(const DecodedFrame& current, const PictureView& pictures) const;
    void reopenAfterFailedDraw(int result, const DecodedFrame& current);
    bool wantsYuv(int codec) const;

    std::unique_ptr<IVideoRender> render_;
    int renderWidth_ = 0;
    int renderHeight_ = 0;
    int renderCodec_ = -1;
    bool direct2d_ = false;  // once set, never cleared
    SwsContext* scaler_ = nullptr;
    VideoZoom zoom_;
    VideoColor color_;

    mutable std::mutex settingsLock_;
    VideoWindow* window_ = nullptr;
    PictureRect display_;
    bool repaintNeeded_ = true;
    std::atomic<bool> stretch_{false};
    std::atomic<bool> autoResize_{false};
    std::atomic<bool> drawEnable_{true};
};
