// VideoRender: puts the pictures of one player into one window. A picture is
// written into a picture-size memory surface (YUV planes converted by
// libswscale, packed 32-bit pixels copied), the user's draw callback paints
// on that surface's drawing context, and the window's presenter stretches the
// result into the destination rectangle.
//
// The first presenter failure ever switches the renderer, for the rest of its
// life, to its fallback path: packed 32-bit pictures go to the presenter
// through a bitmap, without the draw callback. A presenter failure after an
// earlier success refuses every open for one second instead. There are no
// monitors to change and no vertical blank to wait for.
//
// Threads: open, draw and close (and the overlay operations that make
// surfaces) on the decoder thread that serves the player, one call at a
// time; setDrawFunc, setDrawEnable and the other overlay operations from any
// thread.
// Every callback invocation holds the draw lock, so a callback is never
// removed while it runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/display/presenter.h"
#include "platform/display/surface.h"
#include "player/decode/overlay_surfaces.h"
#include "player/decode/render_present.h"
#include "player/decode/video_output.h"

struct SwsContext;

class VideoRender {
public:
    static constexpr int64_t kRetryDelayUs = 1000000;

    VideoRender();
    virtual ~VideoRender();
    VideoRender(const VideoRender&) = delete;
    VideoRender& operator=(const VideoRender&) = delete;

    // 0 open; 1 failure; IVideoRender::kInvalidPixelFormat when the first
    // presenter ever fails (the caller reopens without YUV mode, on the
    // fallback path) or YUV pictures of this format cannot be converted.
    int open(VideoWindow* window, int width, int height, bool yuvMode, int pictureFormat);
    int close();
    // 0 drawn (or nothing of the window visible); 1 failure (the caller
    // reopens); kInvalidPixelFormat when the display-size copy failed.
    int draw(const RenderPicture& picture, VideoWindow* window, int width, int height,
             const PictureRect& source, const PictureRect& destination);
    void setDrawFunc(void* context, RenderDrawFunc function, void* user, bool onDisplaySurface);
    void setDrawEnable(bool enable) { drawEnabled_ = enable; }
    int getImageFormat() const { return imageFormat_; }
    int getBytesPerPixel() const { return bytesPerPixel_; }
    int getPictureFormat() const { return pictureFormat_; }
    bool isMonitorChanged() const { return false; }
    bool usesFallback() const { return useFallback_; }

    // Overlay surfaces (see OverlaySurfaces), kept until close. Surfaces are
    // made only while the renderer is open on its main path: add answers 1
    // otherwise, and restore then keeps the saved surfaces.
    int addOverlaySurface(VideoWindow* window, int width, int height, const PictureRect& rect);
    void removeOverlaySurface(VideoWindow* window) { overlays_.remove(window); }
    int copyToOverlaySurface(VideoWindow* window, const uint8_t* packed) {
        return overlays_.copyTo(window, packed);
    }
    int bltWindowOverlaySurfaces(VideoWindow* window, const PictureRect& rect) {
        return overlays_.bltWindow(window, rect);
    }
    int bltOverlaySurfaces() { return overlays_.bltAll(); }
    std::vector<OverlaySurfaceItem> getOverlaySurfaces() { return overlays_.get(); }
    void restoreOverlaySurfaces(std::vector<OverlaySurfaceItem> saved);
    void clearOverlaySurfaces() { overlays_.clear(); }

private:
    int openFallback(VideoWindow* window);
    int openSurfaces(int width, int height);
    void release();
    int drawFallback(const RenderPicture& picture, int width, int height, const PictureRect& source,
                     const PictureRect& destination);
    int copyPixelToSurface(const RenderPicture& picture, int width, int height);
    int runDrawCallback(const PictureRect& source);
    int present(const platform::display::Surface& surface, const PictureRect& source,
                const PictureRect& destination);
    int followWindow(VideoWindow* window);
    bool makesSurfaces() const { return presenter_ && !useFallback_; }

    std::shared_ptr<platform::display::Presenter> presenter_;
    platform::display::Surface rgb_;     // picture size
    platform::display::Surface dest_;    // display size, made on demand
    platform::display::Surface bitmap_;  // fallback path, made by the first draw
    SwsContext* yuvToRgb_ = nullptr;     // YUV mode

    bool primaryCreatedOnce_ = false;  // never cleared
    bool useFallback_ = false;         // never cleared
    int displayWidth_ = 0;
    int displayHeight_ = 0;
    int bytesPerPixel_ = 4;
    int imageFormat_ = 0;
    bool yuvMode_ = false;
    int64_t retryTime_ = 0;
    VideoWindow* window_ = nullptr;

    std::recursive_mutex drawLock_;
    void* drawContext_ = nullptr;
    RenderDrawFunc drawFunc_ = nullptr;
    void* drawUser_ = nullptr;
    bool onDisplaySurface_ = false;
    std::atomic<bool> drawEnabled_{true};
    int pictureFormat_ = picture_format::kPlanarYuv420;
    OverlaySurfaces overlays_;
};
