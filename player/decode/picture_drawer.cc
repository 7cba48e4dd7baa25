/*
 * Takes a decoded frame to the window: playOneFrame opens the renderer if needed, converts to RGB
 * where the renderer can't take the planes, and calls drawVideoFrame, which places the picture and
 * draws it. The direct2d_ flag steers this path: once set, YUV codecs go through the scaler and
 * frame.converted instead of their planes. Window and rectangle are shared with the setters, so
 * they are copied under settingsLock_ and the lock is released before repaint, which takes it
 * again, and before the renderer is called.
 */
#include "player/decode/picture_drawer.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include "player/decode/color_adjust.h"
#include "player/decode/decoded_frame.h"
#include "player/decode/fit_rect.h"
#include "player/decode/scaler.h"
#include "player/engine/codec_codes.h"
#include "player/engine/player_result.h"

namespace {

bool isYuvCodec(int code) {
    return codec::isH264(code) || codec::isH265(code);
}

// Only four zeros count as empty. A single negative edge is enough to refuse the rectangle.
bool isDrawable(const PictureRect& r) {
    const bool negative = r.left < 0 || r.top < 0 || r.right < 0 || r.bottom < 0;
    const bool empty = r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0;
    return !negative && !empty;
}

}  // namespace

PictureDrawer::PictureDrawer(std::unique_ptr<IVideoRender> render) : render_(std::move(render)) {}

PictureDrawer::~PictureDrawer() {
    close();
}

bool PictureDrawer::wantsYuv(int codec) const {
    return isYuvCodec(codec) && !direct2d_;
}

int PictureDrawer::playOneFrame(DecodedFrame* current, const PictureView& pictures) {
    VideoWindow* window;
    {
        std::lock_guard<std::mutex> hold(settingsLock_);
        window = window_;
    }
    // Without a window there is nothing to show, which counts as success, and the renderer isn't
    // opened.
    if (!current || !window) {
        return OLV_PLAYER_OK;
    }
    int result = openRenderByImageFormatID(current->width, current->height,
                                           current->frame.codecType, current->pictureFormat);
    if (result != 0) {
        return result;
    }
    // This runs even while drawing is disabled, so frame.converted holds this picture if
    // drawVideoFrame is called for it later.
    if ((isYuvCodec(current->frame.codecType) && direct2d_) ||
        current->frame.codecType == codec::kMjpeg) {
        convert(*current, pictures);
    }
    // The colours are changed in place, so this belongs next to the conversion. In drawVideoFrame,
    // a second draw of the same frame would apply them again.
    if (current->frame.codecType == codec::kMjpeg && direct2d_ && !current->converted.empty()) {
        adjustPictureColor(8 * render_->getBytesPerPixel(), current->width, current->height,
                           current->converted.data(), color_.stored());
    }
    if (drawEnable_) {
        drawVideoFrame(current, pictures);
    }
    // A failed draw isn't reported here; drawVideoFrame has already tried to reopen the renderer
    // for the next frame.
    return OLV_PLAYER_OK;
}

int PictureDrawer::openRenderByImageFormatID(int width, int height, int codec, int format) {
    if (!render_) {
        return OLV_PLAYER_RENDERER_NOT_OPENED;
    }
    // The renderer is kept only while its monitor, the size, the codec and the picture format are
    // all unchanged. A new window alone doesn't reopen it, since draw is given the window each
    // time.
    if (render_->isOpened() && !render_->isMonitorChanged() && width == renderWidth_ &&
        height == renderHeight_ && codec == renderCodec_ && format == render_->getPictureFormat()) {
        return OLV_PLAYER_OK;
    }
    VideoWindow* window;
    {
        std::lock_guard<std::mutex> hold(settingsLock_);
        window = window_;
    }
    render_->close();
    int result = render_->open(window, width, height, wantsYuv(codec), format);
    // The renderer refused YUV surfaces: remember that for good, and try once more asking for RGB.
    if (result == IVideoRender::kInvalidPixelFormat) {
        direct2d_ = true;
        render_->close();
        result = render_->open(window, width, height, false, format);
    }
    if (result != 0) {
        return OLV_PLAYER_RENDERER_NOT_OPENED;
    }
    // Stored only after a successful open, and before openScaler, which reads them.
    renderWidth_ = width;
    renderHeight_ = height;
    renderCodec_ = codec;
    // Built for YUV codecs even when their planes are drawn directly: a failed draw can switch to
    // RGB and reopen the renderer without coming through here. If createScaler fails, scaler_ is
    // null and convert skips the scaling.
    openScaler(format);
    repaint();
    return OLV_PLAYER_OK;
}

int PictureDrawer::openScaler(int format) {
    int source;
    if (isYuvCodec(renderCodec_)) {
        source = format == image_format::kNv12 ? image_format::kNv12 : image_format::kYuv420p;
    } else if (renderCodec_ == codec::kMjpeg) {
        source = image_format::kRgb24;
    } else {
        return scaler_result::kBadArgument;
    }
    return createScaler(&scaler_, renderWidth_, renderHeight_, source, render_->getImageFormat());
}

void PictureDrawer::convert(DecodedFrame& current, const PictureView& pictures) {
    const size_t size = static_cast<size_t>(current.width) * current.height * 4;
    // A new or resized buffer starts zeroed. If one of the returns below is taken, it stays so,
    // while a buffer of the right size keeps its earlier pixels.
    if (current.converted.size() != size) {
        current.converted.assign(size, 0);
    }
    // The scaler was made for the renderer's size; a frame of another size would make it read or
    // write past the rows.
    if (!scaler_ || current.width != renderWidth_ || current.height != renderHeight_) {
        return;
    }
    const uint8_t* planes[4] = {};
    int strides[4] = {};
    if (current.frame.codecType == codec::kMjpeg) {
        planes[0] = pictures.rgb;
        strides[0] = current.width * 3;
    } else {
        const DecodedPicture* yuv =
            codec::isH264(current.frame.codecType) ? pictures.h264 : pictures.h265;
        if (!yuv) {
            return;
        }
        for (int i = 0; i < 3; ++i) {
            planes[i] = yuv->planes[i];
            strides[i] = yuv->strides[i];
        }
    }
    if (!planes[0]) {
        return;
    }
    uint8_t* out[4] = {current.converted.data()};
    int outStrides[4] = {current.width * render_->getBytesPerPixel()};
    sws_scale(scaler_, planes, strides, 0, current.height, out, outStrides);
}

bool PictureDrawer::placePicture(const DecodedFrame& current, PictureRect* destination) {
    std::lock_guard<std::mutex> hold(settingsLock_);
    if (autoResize_ && window_) {
        PictureRect client;
        if (!window_->clientRect(&client) || !isDrawable(client)) {
            return false;
        }
        // Only the right and bottom edges follow the window. Left and top stay as setDisplayRect
        // gave them.
        display_.right = client.right;
        display_.bottom = client.bottom;
    }
    if (!isDrawable(display_)) {
        return false;
    }
    // The ratio is height over width: 1080 / 1920 = 0.5625. A width of 0 falls back to 0.75, that
    // of a 4:3 picture, and avoids the division.
    const double ratio =
        current.width == 0 ? 0.75 : static_cast<double>(current.height) / current.width;
    *destination = stretch_ ? display_ : fitRectInside(display_, ratio);
    return true;
}

// Sets at most one of the two sources, following the same wantsYuv choice the renderer was opened
// with.
RenderPicture PictureDrawer::pictureFor(const DecodedFrame& current,
                                        const PictureView& pictures) const {
    RenderPicture picture;
    if (wantsYuv(renderCodec_)) {
        picture.yuv = codec::isH264(renderCodec_) ? pictures.h264 : pictures.h265;
    } else {
        picture.packed = current.converted.empty() ? nullptr : current.converted.data();
    }
    return picture;
}

void PictureDrawer::drawVideoFrame(DecodedFrame* current, const PictureView& pictures) {
    if (!current || !render_) {
        return;
    }
    // The view may lack the picture of the codec the renderer was opened for; nothing is drawn
    // then.
    if ((codec::isH264(renderCodec_) && !pictures.h264) ||
        (codec::isH265(renderCodec_) && !pictures.h265)) {
        return;
    }
    PictureRect destination;
    if (!placePicture(*current, &destination)) {
        return;
    }
    bool repaintNow;
    VideoWindow* window;
    {
        std::lock_guard<std::mutex> hold(settingsLock_);
        // Read and cleared under one lock, so a rectangle set after this point raises the flag
        // again for the next draw. The returns above leave a pending repaint in place.
        repaintNow = repaintNeeded_;
        repaintNeeded_ = false;
        window = window_;
    }
    if (repaintNow) {
        repaint();
    }
    const RenderPicture picture = pictureFor(*current, pictures);
    if (!picture.yuv && !picture.packed) {
        return;
    }
    const PictureRect source = zoom_.sourceFor(current->width, current->height, destination);
    const int result =
        render_->draw(picture, window, current->width, current->height, source, destination);
    if (result != 0) {
        reopenAfterFailedDraw(result, *current);
    }
}

void PictureDrawer::reopenAfterFailedDraw(int result, const DecodedFrame& current) {
    // The flag must be set before the open below, because wantsYuv reads it.
    if (result == IVideoRender::kInvalidPixelFormat) {
        direct2d_ = true;
    }
    VideoWindow* window;
    {
        std::lock_guard<std::mutex> hold(settingsLock_);
        window = window_;
    }
    render_->close();
    const int reopened = render_->open(window, current.width, current.height,
                                       wantsYuv(renderCodec_), current.pictureFormat);
    // The renderer is left unopened here. The next playOneFrame finds it so and opens it with RGB.
    if (reopened == IVideoRender::kInvalidPixelFormat) {
        direct2d_ = true;
    }
}

void PictureDrawer::close() {
    if (render_) {
        render_->close();
        render_->clearDrawFunc();
    }
    // Zero matches no real picture, so convert refuses frames until the renderer is opened again.
    // freeScaler nulls the pointer, so the destructor may follow an explicit close.
    renderWidth_ = 0;
    renderHeight_ = 0;
    freeScaler(&scaler_);
}

void PictureDrawer::setDisplayWindow(VideoWindow* window, int x, int y, int width, int height) {
    setWindow(window);
    setDisplayRect(x, y, width, height);
}

void PictureDrawer::setWindow(VideoWindow* window) {
    std::lock_guard<std::mutex> hold(settingsLock_);
    window_ = window;
}

void PictureDrawer::setDisplayRect(int x, int y, int width, int height) {
    std::lock_guard<std::mutex> hold(settingsLock_);
    // Turns origin and size into edges: 10, 20, 640, 480 becomes 10, 20, 650, 500. Setting the
    // same rectangle again asks for no repaint.
    const PictureRect rect{x, y, x + width, y + height};
    if (!(rect == display_)) {
        repaintNeeded_ = true;
    }
    display_ = rect;
}

void PictureDrawer::repaint() {
    VideoWindow* window;
    {
        std::lock_guard<std::mutex> hold(settingsLock_);
        window = window_;
    }
    if (window) {
        window->repaint();
    }
}
