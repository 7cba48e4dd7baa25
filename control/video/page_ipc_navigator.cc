// The navigator: an overview of the whole picture with a frame around the
// zoomed part, which the user drags to move the main window's zoom.
#include <algorithm>

#include "control/video/page_ipc_wnd.h"
#include "platform/ui/constants.h"
#include "platform/ui/input.h"
#include "platform/ui/windows.h"

namespace ui = platform::ui;
using platform::Point;
using platform::Rect;

namespace {

// The right and bottom edges count as inside, so the frame's border lines, drawn on those
// coordinates, can be grabbed as well.
bool ContainsInclusive(const Rect& r, Point p) {
    return p.x >= r.left && p.x <= r.right && p.y >= r.top && p.y <= r.bottom;
}

}  // namespace

// Converts the zoomed part from picture pixels to navigator pixels: a left edge at 480 of 1920
// lands at a quarter of the navigator's width. When inactive or without a picture size, the old
// frame is kept.
void CPageIpcWnd::SetNavigatorRect(bool active, const Rect& zoom, int32_t width, int32_t height) {
    zoom_rect_ = zoom;
    picture_width_ = width;
    picture_height_ = height;
    std::lock_guard<std::mutex> hold(overlay_lock_);
    navigator_active_ = active;
    navigator_picture_w_ = width;
    navigator_picture_h_ = height;
    if (active && width > 0 && height > 0) {
        navigator_frame_ = {int32_t(int64_t(zoom.left) * kNavigatorWidth / width),
                            int32_t(int64_t(kNavigatorHeight) * zoom.top / height),
                            int32_t(int64_t(kNavigatorWidth) * zoom.right / width),
                            int32_t(int64_t(kNavigatorHeight) * zoom.bottom / height)};
    }
}

Rect CPageIpcWnd::navigator_frame() const {
    std::lock_guard<std::mutex> hold(overlay_lock_);
    return navigator_frame_;
}

bool CPageIpcWnd::navigator_active() const {
    std::lock_guard<std::mutex> hold(overlay_lock_);
    return navigator_active_;
}

intptr_t CPageIpcWnd::NavigatorSetCursor(intptr_t lparam) {
    if (int16_t(lparam & 0xFFFF) != ui::kHtClient) {
        ui::SetCursor(ui::kIdcArrow);
        return Dialog::WindowProc(ui::kWmSetCursor, ui::ToParam(handle()), lparam);
    }
    Point p = ui::ScreenToClient(handle(), ui::GetCursorPos());
    ui::SetCursor(ContainsInclusive(navigator_frame(), p) ? ui::kIdcHand : ui::kIdcArrow);
    return 0;
}

void CPageIpcWnd::NavigatorMouseMove(uintptr_t keys, Point p) {
    // The hand cursor set by NavigatorSetCursor serves as the grab test, so changing that cursor
    // would also stop dragging. Holding the right or middle button as well rules a drag out.
    bool dragging = (keys & (ui::kMkLButton | ui::kMkRButton | ui::kMkMButton)) == ui::kMkLButton &&
                    ui::GetCursor() == ui::kIdcHand;
    if (!dragging) {
        // Tracked while hovering, so that a drag starts from the last point before the press and
        // the frame does not jump.
        last_drag_point_ = p;
        return;
    }
    Rect frame;
    {
        std::lock_guard<std::mutex> hold(overlay_lock_);
        Rect& f = navigator_frame_;
        int32_t dx = p.x - last_drag_point_.x;
        int32_t dy = p.y - last_drag_point_.y;
        // The movement is shortened, not the frame, so the frame keeps its size at the border:
        // with left at 10, a move of -25 becomes -10.
        if (f.left + dx < 0) {
            dx = -f.left;
        }
        if (f.right + dx > kNavigatorWidth) {
            dx = kNavigatorWidth - f.right;
        }
        if (f.top + dy < 0) {
            dy = -f.top;
        }
        if (f.bottom + dy > kNavigatorHeight) {
            dy = kNavigatorHeight - f.bottom;
        }
        f = f.Offset(dx, dy);
        frame = f;
    }
    zoom_rect_ = {int32_t(int64_t(frame.left) * picture_width_ / kNavigatorWidth),
                  int32_t(int64_t(frame.top) * picture_height_ / kNavigatorHeight),
                  int32_t(int64_t(frame.right) * picture_width_ / kNavigatorWidth),
                  int32_t(int64_t(frame.bottom) * picture_height_ / kNavigatorHeight)};
    // WheelZoom reads its rectangle back from the player, so the next wheel step starts from the
    // place dragged to.
    if (main_window_) {
        if (PlayerPort* main_port = main_window_->port()) {
            OLV_Player_RefreshZoomRect(main_port, zoom_rect_.left, zoom_rect_.top, zoom_rect_.right,
                                       zoom_rect_.bottom);
        }
    }
    last_drag_point_ = p;
}
