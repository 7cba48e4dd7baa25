// A top-level window's pixels: a frame (its whole area, one Surface) and the
// place it is shown. The headless backend keeps the frame in memory; the X11
// backend shows it in an X window.
//
// Thread-safe: any thread may call any method. The frame is guarded by a
// recursive lock taken through LockFrame; nothing else may be waited for
// while it is held except the backend's own connection.
#pragma once

#include "platform/base/export.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/display/region.h"
#include "platform/display/surface.h"
#include "platform/display/window_event.h"

namespace platform::display {

enum class WindowFrameStyle {
    kFramed,      // the window manager adds a caption and a border
    kBorderless,  // popups, overlays and full-screen windows
};

enum class CursorShape { kArrow, kHand, kSizeAll, kCross, kWait };

// A cursor's own picture: ARGB pixels with premultiplied alpha, row by row
// (width × height of them), and the pixel that marks the pointer's position.
struct CursorImage {
    Size size;
    Point hotspot;
    std::vector<uint32_t> pixels;
};

// A window of another program, by its id on the X server.
using ForeignWindow = uint64_t;
inline constexpr ForeignWindow kNoForeignWindow = 0;

class PLATFORM_EXPORT Window {
public:
    virtual ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Exclusive access to the frame. Pixels noted with Changed are shown when
    // the outermost Frame of the window ends.
    class Frame {
    public:
        explicit Frame(Window& window);
        ~Frame();
        Frame(const Frame&) = delete;
        Frame& operator=(const Frame&) = delete;

        Surface& surface() { return window_.frame_; }
        void Changed(const Rect& rect);
        void Changed(const Region& region);

    private:
        Window& window_;
        std::unique_lock<std::recursive_mutex> hold_;
    };

    Frame LockFrame() { return Frame(*this); }

    // Screen rectangle; the frame follows its size (at least 1 × 1 pixel).
    Rect Bounds() const;
    void SetBounds(const Rect& bounds);
    bool IsVisible() const;
    void SetVisible(bool visible);
    void SetTitle(const std::string& title);
    void SetStyle(WindowFrameStyle style);
    // The image, when given, is shown instead of the shape where the backend
    // can show pictures; it must stay unchanged while shared.
    void SetCursor(CursorShape shape, std::shared_ptr<const CursorImage> image = nullptr);
    // The cursor last set (the shape's default: an arrow without image).
    CursorShape cursor_shape() const;
    std::shared_ptr<const CursorImage> cursor_image() const;
    // The sink receives input and window-manager notices; an empty one drops
    // them. Once this returns, the previous sink is not running and never runs
    // again; a sink must not call SetEventSink itself.
    void SetEventSink(EventSink sink);
    // Shows the window inside a window of another program, which then
    // moves it along; Bounds stay in screen pixels. False when the backend
    // has no such windows or the parent does not exist.
    bool EmbedIn(ForeignWindow parent);
    // The window's own pixels that are shown, in window pixels; through the
    // rest what lies below shows and input passes. Null shows the whole
    // window. The shape stays when the window moves, resizes or is embedded.
    void SetShape(const Region* shape);
    // False when the whole window is shown.
    bool GetShape(Region* shape) const;

    // Writes rect of the frame (the whole frame when rect is empty) as PNG.
    bool WritePng(const std::string& path, const Rect& rect = {}) const;

protected:
    Window(const Rect& bounds, WindowFrameStyle style);

    // Hooks of the backends; each runs under the frame lock.
    // Gives the frame the new size, keeping the overlapping pixels.
    virtual void ResizeFrame(Size size) = 0;
    // Shows the changed pixels of the frame.
    virtual void Flush(const Region& changed) = 0;
    virtual void ApplyBounds(const Rect& bounds) = 0;
    virtual void ApplyVisible(bool visible) = 0;
    virtual void ApplyTitle(const std::string& title) = 0;
    virtual void ApplyStyle(WindowFrameStyle style) = 0;
    virtual void ApplyCursor(CursorShape shape,
                             const std::shared_ptr<const CursorImage>& image) = 0;
    virtual bool ApplyEmbed(ForeignWindow /*parent*/, const Rect& /*bounds*/) { return false; }
    virtual void ApplyShape(const Region* shape) = 0;

    // For backends: hands an event to the sink.
    void Deliver(const WindowEvent& event);
    // For backends, under the frame lock: records a move or resize made by
    // the window manager; the notice to Deliver once the lock is released.
    std::optional<WindowEvent> NoteBoundsFromScreenLocked(const Rect& bounds);

    static Size FrameSizeFor(const Rect& bounds);

    Surface frame_;
    mutable std::recursive_mutex frame_lock_;

private:
    void EndFrame();

    Rect bounds_;
    bool visible_ = false;
    WindowFrameStyle style_;
    int frame_depth_ = 0;
    CursorShape cursor_shape_ = CursorShape::kArrow;
    std::shared_ptr<const CursorImage> cursor_image_;
    bool has_shape_ = false;
    Region shape_;
    Region pending_;  // changed pixels not flushed yet
    std::mutex sink_lock_;
    EventSink sink_;
};

}  // namespace platform::display
