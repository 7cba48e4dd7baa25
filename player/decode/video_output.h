// What the video player core needs of the presentation side: the window it
// draws into and the renderer that puts pictures there (a memory-surface
// renderer in the program, fakes in tests).
//
// Both are called on the player's decoder thread (and on a caller's thread
// for single steps), one call at a time per player; setDrawFunc and
// setDrawEnable come from callers' threads.
#pragma once

#include <cstdint>
#include <memory>

#include "player/decode/decoded_picture.h"

namespace platform::display {
class Presenter;
}
namespace platform::gdi {
class DrawContext;
}

struct PictureRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool operator==(const PictureRect&) const = default;
};

class VideoWindow {
public:
    virtual ~VideoWindow() = default;
    // The client rectangle; false when the window is gone.
    virtual bool clientRect(PictureRect* rect) = 0;
    // Invalidates the window's area (in its parent when it has one) so that
    // it is repainted with erasing.
    virtual void repaint() = 0;
    // What puts pictures into the client area; null when the window has
    // none (it then cannot show video).
    virtual std::shared_ptr<platform::display::Presenter> presenter() { return nullptr; }
};

// The user's draw callback: paints on the picture's drawing context after
// the picture is placed there and before it is shown, on the decoder thread.
using RenderDrawFunc = void (*)(void* context, platform::gdi::DrawContext* dc, void* user);

// One picture for the renderer: YUV planes in YUV mode, else packed pixels in
// the renderer's image format (rows of width × bytes per pixel).
struct RenderPicture {
    const DecodedPicture* yuv = nullptr;
    const uint8_t* packed = nullptr;
};

// Image format ids between the core and the renderer.
namespace image_format {
inline constexpr int kBgra = 1;
inline constexpr int kRgb24 = 2;
inline constexpr int kRgb565 = 3;
inline constexpr int kRgb555 = 4;
inline constexpr int kYuv420p = 11;
inline constexpr int kNv12 = 12;
inline constexpr int kBgr24 = 16;
}  // namespace image_format

class IVideoRender {
public:
    // The renderer's answer when YUV surfaces or its first surface cannot be
    // made: the core then falls back to RGB drawing for good.
    static constexpr int kInvalidPixelFormat = static_cast<int>(0x88760091u);

    virtual ~IVideoRender() = default;
    virtual bool isOpened() const = 0;
    // 0 open, 1 failure, or kInvalidPixelFormat.
    virtual int open(VideoWindow* window, int width, int height, bool yuvMode,
                     int pictureFormat) = 0;
    virtual int close() = 0;
    // 0 drawn (or skipped), else a failure; the source rectangle is in
    // picture pixels, the destination in the window's client area.
    virtual int draw(const RenderPicture& picture, VideoWindow* window, int width, int height,
                     const PictureRect& source, const PictureRect& destination) = 0;
    // A null function removes the callback; once this returns, a removed
    // callback is not running. With onDisplaySurface the callback paints in
    // display coordinates on a surface of the destination's size, else in
    // picture coordinates.
    virtual void setDrawFunc(void* context, RenderDrawFunc function, void* user,
                             bool onDisplaySurface) = 0;
    void clearDrawFunc() { setDrawFunc(nullptr, nullptr, nullptr, false); }
    virtual void setDrawEnable(bool enable) = 0;
    // The layout pictures must be converted to (image format id) and its size.
    virtual int getImageFormat() const = 0;
    virtual int getBytesPerPixel() const = 0;
    virtual int getPictureFormat() const = 0;
    virtual bool isMonitorChanged() = 0;
};
