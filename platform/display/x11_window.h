// A top-level window on an X server whose frame is an XShm image (or a plain
// client-side image when shared memory is unavailable). Internal to the
// display layer; thread-safe like every Window.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/display/x11_connection.h"

namespace platform::display {

class X11Window : public Window {
public:
    // Null when the X window or its image cannot be made.
    static std::shared_ptr<X11Window> Create(std::shared_ptr<X11Connection> connection,
                                             const Rect& bounds, WindowFrameStyle style);
    ~X11Window() override;

    ::Window id() const { return id_; }
    // Event-thread entry points.
    void HandleExpose(const Rect& area);
    void HandleConfigure();
    void HandleInput(const WindowEvent& event) { Deliver(event); }
    // The X window is gone without us: destroyed with the parent it was embedded in.
    void HandleDestroyed();

private:
    // Pixel storage of the frame and the X image describing it.
    struct Image {
        XImage* ximage = nullptr;
        XShmSegmentInfo shm{};
        std::vector<uint8_t> heap;  // when shared memory is not used
    };

    X11Window(std::shared_ptr<X11Connection> connection, const Rect& bounds,
              WindowFrameStyle style);
    bool MakeXWindow(const Rect& bounds, WindowFrameStyle style);
    // Under the connection lock.
    std::unique_ptr<Image> MakeImageLocked(Size size);
    void ReleaseImageLocked(std::unique_ptr<Image> image);
    void SetPositionHintsLocked(const Rect& bounds);
    void SetDecorationsLocked(WindowFrameStyle style);

    void ResizeFrame(Size size) override;
    void Flush(const Region& changed) override;
    void ApplyBounds(const Rect& bounds) override;
    void ApplyVisible(bool visible) override;
    void ApplyTitle(const std::string& title) override;
    void ApplyStyle(WindowFrameStyle style) override;
    void ApplyCursor(CursorShape shape, const std::shared_ptr<const CursorImage>& image) override;
    bool ApplyEmbed(ForeignWindow parent, const Rect& bounds) override;
    void ApplyShape(const Region* shape) override;
    // Under the connection lock: bounds (screen pixels) in the pixels of
    // the window's parent.
    Point PlaceInParentLocked(const Rect& bounds);

    std::shared_ptr<X11Connection> connection_;
    ::Window id_ = 0;
    GC gc_ = nullptr;
    std::unique_ptr<Image> image_;
    bool mapped_ = false;                      // guarded by the frame lock
    ForeignWindow parent_ = kNoForeignWindow;  // guarded by the frame lock; none: the root
};

}  // namespace platform::display
