/*
 * Brings decoded pictures to a window along one of two paths, chosen by useFallback_. On the main
 * path open() takes the window's presenter and makes a picture-size surface; draw() then fills it,
 * runs the user's callback, follows a changed window and presents, stopping at the first step that
 * fails. On the fallback path draw() copies packed pixels into a bitmap and presents that. open()
 * has to succeed before draw(), which refuses to work without a presenter. close() drops surfaces
 * and overlays but keeps the callback, the retry time and the choice of path.
 */
#include "player/decode/video_render.h"

#include <utility>

extern "C" {
#include <libswscale/swscale.h>
}

#include "platform/base/clock.h"
#include "platform/base/debug_output.h"
#include "platform/display/blit.h"
#include "platform/gdi/draw_context.h"
#include "player/decode/scaler.h"

namespace {

using platform::Size;
using platform::display::ScaleFilter;
using platform::display::Surface;

// Also gives the row length of packed input: a picture 640 pixels wide is read as rows of 2560
// bytes, so its rows must follow each other without padding.
constexpr int kPackedBytesPerPixel = 4;
// Only what getBytesPerPixel() reports in YUV mode. The surface itself is still filled as BGRA by
// the scaler.
constexpr int kYuvModeBytesPerPixel = 3;

// Uses a monotonic clock, so setting the system time neither shortens nor stretches the retry
// wait.
int64_t microsecondsNow() {
    return static_cast<int64_t>(platform::MonotonicMicros());
}

}  // namespace

VideoRender::VideoRender() = default;

// Needed because yuvToRgb_ is a raw pointer that no member destructor would free.
VideoRender::~VideoRender() {
    close();
}

// The order of the checks matters. A call refused by the retry wait leaves the stored modes
// untouched, and the fallback is tested before a presenter is requested because that choice is
// permanent. The width and height are used on the main path only.
int VideoRender::open(VideoWindow* window, int width, int height, bool yuvMode, int pictureFormat) {
    // A presenter lost at 5,000,000 microseconds sets retryTime_ to 6,000,000: a call at 5,999,999
    // is refused and one at 6,000,000 tries again.
    if (primaryCreatedOnce_ && microsecondsNow() < retryTime_) {
        return render_result::kFailed;
    }
    pictureFormat_ = pictureFormat;
    yuvMode_ = yuvMode;
    if (!window) {
        return render_result::kFailed;
    }
    if (useFallback_) {
        return openFallback(window);
    }
    presenter_ = window->presenter();
    if (!presenter_) {
        platform::DebugOutput("Create the primary surface err: 1\n");
        if (primaryCreatedOnce_) {
            retryTime_ = microsecondsNow() + kRetryDelayUs;
            return render_result::kFailed;
        }
        // This call still fails. The next open() sees the flag and goes to openFallback().
        useFallback_ = true;
        return IVideoRender::kInvalidPixelFormat;
    }
    // Recorded before the surfaces are made, so a failure in openSurfaces() counts neither as a
    // lost presenter nor as a reason to use the fallback: it starts no wait.
    retryTime_ = 0;
    primaryCreatedOnce_ = true;
    const int result = openSurfaces(width, height);
    if (result != render_result::kOk) {
        // Drops the presenter as well, so draw() cannot run on a half-made renderer.
        release();
        return result;
    }
    bytesPerPixel_ = yuvMode_ ? kYuvModeBytesPerPixel : kPackedBytesPerPixel;
    imageFormat_ = yuvMode_ ? image_format::kRgb24 : image_format::kBgra;
    // Nothing to wait for: the presenter shows each picture as it comes.
    window_ = window;
    return render_result::kOk;
}

// Makes no surface, since drawFallback() sizes its bitmap from the picture it gets. The packed
// format is reported even if YUV mode was asked for, because this path reads packed pixels only.
int VideoRender::openFallback(VideoWindow* window) {
    presenter_ = window->presenter();
    if (!presenter_) {
        return render_result::kFailed;
    }
    bytesPerPixel_ = kPackedBytesPerPixel;
    imageFormat_ = image_format::kBgra;
    window_ = window;
    return render_result::kOk;
}

// The BGRA surface is needed in both modes: packed pixels are copied into it, and YUV planes are
// converted into it. The scaler gets a single size because it changes the pixel format, while the
// presenter does the stretching.
int VideoRender::openSurfaces(int width, int height) {
    rgb_ = Surface(Size{width, height});
    if (rgb_.IsNull()) {
        platform::DebugOutput("createOffscreenSurface err: 1\n");
        return render_result::kFailed;
    }
    if (!yuvMode_) {
        return render_result::kOk;
    }
    // Every format other than NV12 is read as planar YUV 4:2:0.
    const int source =
        pictureFormat_ == picture_format::kNv12 ? image_format::kNv12 : image_format::kYuv420p;
    if (createScaler(&yuvToRgb_, width, height, source, image_format::kBgra) !=
        scaler_result::kOk) {
        platform::DebugOutput("createOffscreenSurface err: 88760091\n");
        return IVideoRender::kInvalidPixelFormat;
    }
    return render_result::kOk;
}

// Leaves the overlays, the callback, the retry time and the fallback flag alone, because it also
// runs after a failed open and after a failed display surface, where they must survive.
void VideoRender::release() {
    presenter_.reset();
    rgb_ = Surface();
    dest_ = Surface();
    bitmap_ = Surface();
    freeScaler(&yuvToRgb_);
    displayWidth_ = 0;
    displayHeight_ = 0;
    window_ = nullptr;
}

// The overlays are cleared here rather than in release(), so they go at a real close and not on an
// internal failure.
int VideoRender::close() {
    release();
    overlays_.clear();
    return render_result::kOk;
}

int VideoRender::addOverlaySurface(VideoWindow* window, int width, int height,
                                   const PictureRect& rect) {
    if (!makesSurfaces()) {
        return render_result::kFailed;
    }
    return overlays_.add(window, width, height, rect);
}

void VideoRender::restoreOverlaySurfaces(std::vector<OverlaySurfaceItem> saved) {
    overlays_.restore(std::move(saved), makesSurfaces() ? OverlayRenewal::kNewSurfaces
                                                        : OverlayRenewal::kKeepSurfaces);
}

// The four values change together under the lock, so a callback never runs with the context of
// another registration. The lock is recursive, which lets a callback call this method on its own
// thread.
void VideoRender::setDrawFunc(void* context, RenderDrawFunc function, void* user,
                              bool onDisplaySurface) {
    std::lock_guard<std::recursive_mutex> hold(drawLock_);
    drawContext_ = context;
    drawFunc_ = function;
    drawUser_ = user;
    onDisplaySurface_ = onDisplaySurface;
}

int VideoRender::draw(const RenderPicture& picture, VideoWindow* window, int width, int height,
                      const PictureRect& source, const PictureRect& destination) {
    if (!window || !presenter_) {
        return render_result::kFailed;
    }
    if (useFallback_) {
        return drawFallback(picture, width, height, source, destination);
    }
    // A new display size only drops the old surface. runDrawCallback() makes the next one if a
    // callback needs it, so plain playback never allocates it.
    if (destination.width() != displayWidth_ || destination.height() != displayHeight_) {
        dest_ = Surface();
        displayWidth_ = destination.width();
        displayHeight_ = destination.height();
    }
    // The copy has to come before the callback, since it overwrites the whole surface and would
    // wipe out what the callback painted.
    int result = copyPixelToSurface(picture, width, height);
    if (result == render_result::kOk) {
        result = runDrawCallback(source);
    }
    if (result == render_result::kOk) {
        result = followWindow(window);
    }
    if (result != render_result::kOk) {
        return result;
    }
    std::lock_guard<std::recursive_mutex> hold(drawLock_);
    // The display-size surface was already cut out of the source rectangle and scaled, so it is
    // shown from its own corner. The picture-size surface still needs the source rectangle.
    if (onDisplaySurface_ && drawEnabled_ && drawFunc_) {
        return present(dest_, {0, 0, displayWidth_, displayHeight_}, destination);
    }
    return present(rgb_, source, destination);
}

int VideoRender::drawFallback(const RenderPicture& picture, int width, int height,
                              const PictureRect& source, const PictureRect& destination) {
    if (!picture.packed || width <= 0 || height <= 0) {
        return render_result::kFailed;
    }
    // The bitmap is reused while the picture size stays the same and made again when either side
    // changes.
    if (bitmap_.width() != width || bitmap_.height() != height) {
        bitmap_ = Surface(Size{width, height});
        if (bitmap_.IsNull()) {
            return render_result::kFailed;
        }
    }
    bitmap_.CopyFromPixels(picture.packed, width * kPackedBytesPerPixel);
    const int result = present(bitmap_, source, destination);
    if (result != render_result::kOk) {
        // Made again by the next draw.
        bitmap_ = Surface();
    }
    return result;
}

int VideoRender::copyPixelToSurface(const RenderPicture& picture, int width, int height) {
    // The surface was made for the picture size given at open; a picture of
    // another size would be read or written past its end.
    if (rgb_.IsNull() || width != rgb_.width() || height != rgb_.height()) {
        return render_result::kFailed;
    }
    if (!yuvMode_) {
        if (!picture.packed) {
            return render_result::kFailed;
        }
        rgb_.CopyFromPixels(picture.packed, width * kPackedBytesPerPixel);
        return render_result::kOk;
    }
    if (!picture.yuv || !picture.yuv->planes[0] || !yuvToRgb_) {
        return render_result::kFailed;
    }
    const uint8_t* planes[4] = {picture.yuv->planes[0], picture.yuv->planes[1],
                                picture.yuv->planes[2], nullptr};
    const int strides[4] = {picture.yuv->strides[0], picture.yuv->strides[1],
                            picture.yuv->strides[2], 0};
    // The entries not listed become null or zero, which suits packed BGRA with its single plane.
    uint8_t* out[4] = {rgb_.data()};
    const int outStrides[4] = {rgb_.stride()};
    sws_scale(yuvToRgb_, planes, strides, 0, height, out, outStrides);
    // The scaler wrote through the raw data pointer, so the surface has to be told about the
    // change.
    rgb_.MarkDirty();
    return render_result::kOk;
}

// Having no callback, or drawing being switched off, counts as success: the picture is then
// presented unpainted.
int VideoRender::runDrawCallback(const PictureRect& source) {
    std::lock_guard<std::recursive_mutex> hold(drawLock_);
    if (!drawEnabled_ || !drawFunc_) {
        return render_result::kOk;
    }
    Surface* target = &rgb_;
    if (onDisplaySurface_) {
        if (dest_.IsNull()) {
            platform::DebugOutput(
                "m_pIOffScreenSurfaceDest->create w:" + std::to_string(displayWidth_) +
                ", h:" + std::to_string(displayHeight_) + "\n");
            dest_ = Surface(Size{displayWidth_, displayHeight_});
            if (dest_.IsNull()) {
                // This clears the presenter too, so later draws fail until open() succeeds again.
                release();
                return render_result::kFailed;
            }
        }
        // Scaling comes before painting, so the callback works at display resolution and its text
        // and lines are not stretched with the picture.
        if (!platform::display::StretchCopy(rgb_, toRect(source), dest_, dest_.bounds(), nullptr,
                                            ScaleFilter::kBilinear)) {
            return IVideoRender::kInvalidPixelFormat;
        }
        target = &dest_;
    }
    // The drawing context exists only for this call, so a callback must not keep the pointer.
    platform::gdi::DrawContext dc(*target);
    drawFunc_(drawContext_, &dc, drawUser_);
    return render_result::kOk;
}

// If the new window has no presenter, the old presenter and window stay in place and the next draw
// tries the switch again.
int VideoRender::followWindow(VideoWindow* window) {
    if (window == window_) {
        return render_result::kOk;
    }
    std::shared_ptr<platform::display::Presenter> presenter = window->presenter();
    if (!presenter) {
        return render_result::kFailed;
    }
    presenter_ = std::move(presenter);
    window_ = window;
    return render_result::kOk;
}

// Dereferences presenter_ without a check, relying on draw() having refused when there is none.
int VideoRender::present(const Surface& surface, const PictureRect& source,
                         const PictureRect& destination) {
    return presentPicture(*presenter_, surface, source, destination);
}
