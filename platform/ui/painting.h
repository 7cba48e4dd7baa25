// Painting: invalid areas gather per window and are painted in one kWmPaint
// when the window's thread has nothing else to do; drawing contexts on a
// window's pixels (inside its top-level window's frame), and writing a
// window's pixels as PNG.
//
// Invalidation may come from any thread. The contexts below are used on the
// window's thread and hold the top-level window's frame lock while they live:
// keep them short and do not wait for other threads meanwhile.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/base/export.h"
#include "platform/display/region.h"
#include "platform/display/window.h"
#include "platform/gdi/draw_context.h"
#include "platform/ui/types.h"

namespace platform::ui {

// rect null: the whole client area. erase asks for kWmEraseBkgnd before painting.
PLATFORM_EXPORT bool InvalidateRect(WindowHandle window, const Rect* rect, bool erase);
PLATFORM_EXPORT bool InvalidateRegion(WindowHandle window, const Region& region, bool erase);
PLATFORM_EXPORT bool ValidateRect(WindowHandle window, const Rect* rect);
// Bounds of the area still to be painted (client pixels); empty when none.
PLATFORM_EXPORT Rect GetUpdateRect(WindowHandle window);
// Paints the window now (a kWmPaint sent) when it has something to paint.
PLATFORM_EXPORT bool UpdateWindow(WindowHandle window);
// kRdw* flags: invalidate or validate, erase, the frame, all children, now.
PLATFORM_EXPORT bool RedrawWindow(WindowHandle window, const Rect* rect, uint32_t flags);

// The drawing context of a kWmPaint: clipped to what is to be painted and
// visible; the window is valid again afterwards.
class PLATFORM_EXPORT PaintContext {
public:
    explicit PaintContext(WindowHandle window);
    ~PaintContext();
    PaintContext(const PaintContext&) = delete;
    PaintContext& operator=(const PaintContext&) = delete;

    gdi::DrawContext& dc() { return *dc_; }
    // The area to paint, client pixels.
    const Rect& paint_rect() const { return paint_rect_; }
    // The background still needs erasing (kWmEraseBkgnd answered 0).
    bool erase() const { return erase_; }

private:
    std::shared_ptr<display::Window> display_;
    std::optional<display::Window::Frame> frame_;
    std::unique_ptr<gdi::DrawContext> dc_;
    Rect paint_rect_;
    bool erase_ = false;
};

enum class DrawArea { kClient, kWholeWindow };

// A context on a window's visible pixels outside any paint cycle (the
// system's GetDC and GetWindowDC): client or window coordinates.
class PLATFORM_EXPORT WindowContext {
public:
    WindowContext(WindowHandle window, DrawArea area);
    ~WindowContext();
    WindowContext(const WindowContext&) = delete;
    WindowContext& operator=(const WindowContext&) = delete;

    gdi::DrawContext& dc() { return *dc_; }

private:
    std::shared_ptr<display::Window> display_;
    std::optional<display::Window::Frame> frame_;
    std::unique_ptr<gdi::DrawContext> dc_;
};

// Writes the window's pixels, as they are in its top-level window's frame, as PNG.
PLATFORM_EXPORT bool WriteWindowPng(WindowHandle window, const std::string& path);

}  // namespace platform::ui
