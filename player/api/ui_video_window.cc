/*
 * Answers the video player's questions about a host window by asking the window system anew on
 * each call, so a moved, reparented or destroyed window is noticed without any notification.
 */
#include "player/api/ui_video_window.h"

#include "platform/ui/painting.h"
#include "platform/ui/presentation.h"
#include "platform/ui/windows.h"

namespace ui = platform::ui;

bool UiVideoWindow::clientRect(PictureRect* rect) {
    if (!ui::IsWindow(handle_)) {
        return false;
    }
    const platform::Rect client = ui::GetClientRect(handle_);
    *rect = {client.left, client.top, client.right, client.bottom};
    return true;
}

void UiVideoWindow::repaint() {
    if (!ui::IsWindow(handle_)) {
        return;
    }
    const ui::WindowHandle parent = ui::GetParent(handle_);
    // Without a parent the window invalidates its whole client area itself; otherwise the request
    // goes to the parent, limited to the area this window covers.
    if (parent == ui::kNoWindow) {
        ui::InvalidateRect(handle_, nullptr, true);
        return;
    }
    // The window's own area, in the parent's client coordinates.
    const platform::Rect screen = ui::GetWindowRect(handle_);
    const platform::Point topLeft = ui::ScreenToClient(parent, {screen.left, screen.top});
    const platform::Point bottomRight = ui::ScreenToClient(parent, {screen.right, screen.bottom});
    const platform::Rect inParent{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
    ui::InvalidateRect(parent, &inParent, true);
}

std::shared_ptr<platform::display::Presenter> UiVideoWindow::presenter() {
    return ui::GetPresenter(handle_);
}
