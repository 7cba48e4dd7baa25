// VideoRenderHolder: the renderer of one video player core with its opened
// flag, which is set only when an open succeeded and cleared before a close.
//
// Threads: as VideoRender.
#pragma once

#include <atomic>
#include <utility>
#include <vector>

#include "player/decode/video_render.h"

// Adds the IVideoRender interface to VideoRender, which does not derive from it. The renderer is
// held by value, so both live and die together, and its own locking and failure rules apply
// unchanged to the forwarded calls.
class VideoRenderHolder : public IVideoRender {
public:
    // The flag is atomic, so it can be read without a lock, but the answer may be out of date as
    // soon as it is returned.
    bool isOpened() const override { return opened_; }
    // A failed open clears the flag even when an earlier open had succeeded.
    int open(VideoWindow* window, int width, int height, bool yuvMode, int pictureFormat) override;
    int close() override;
    // Does not look at opened_; the renderer itself refuses when it has no presenter.
    int draw(const RenderPicture& picture, VideoWindow* window, int width, int height,
             const PictureRect& source, const PictureRect& destination) override {
        return render_.draw(picture, window, width, height, source, destination);
    }
    void setDrawFunc(void* context, RenderDrawFunc function, void* user,
                     bool onDisplaySurface) override {
        render_.setDrawFunc(context, function, user, onDisplaySurface);
    }
    void setDrawEnable(bool enable) override { render_.setDrawEnable(enable); }
    int getImageFormat() const override { return render_.getImageFormat(); }
    int getBytesPerPixel() const override { return render_.getBytesPerPixel(); }
    int getPictureFormat() const override { return render_.getPictureFormat(); }
    bool isMonitorChanged() override { return render_.isMonitorChanged(); }

    int addOverlaySurface(VideoWindow* window, int width, int height, const PictureRect& rect) {
        return render_.addOverlaySurface(window, width, height, rect);
    }
    void removeOverlaySurface(VideoWindow* window) { render_.removeOverlaySurface(window); }
    int copyToOverlaySurface(VideoWindow* window, const uint8_t* packed) {
        return render_.copyToOverlaySurface(window, packed);
    }
    int bltWindowOverlaySurfaces(VideoWindow* window, const PictureRect& rect) {
        return render_.bltWindowOverlaySurfaces(window, rect);
    }
    int bltOverlaySurfaces() { return render_.bltOverlaySurfaces(); }
    std::vector<OverlaySurfaceItem> getOverlaySurfaces() { return render_.getOverlaySurfaces(); }
    // Taken by value and moved on, so a caller that moves its list in pays for no copy.
    void restoreOverlaySurfaces(std::vector<OverlaySurfaceItem> saved) {
        render_.restoreOverlaySurfaces(std::move(saved));
    }
    void clearOverlaySurfaces() { render_.clearOverlaySurfaces(); }

    // An open or close made through this reference does not update opened_, so use the holder's
    // own methods for those.
    VideoRender& render() { return render_; }

private:
    VideoRender render_;
    std::atomic<bool> opened_{false};
};
