/*
 * Shows one PNG image as a button face and reports left-button presses and releases to another
 * window. SetImage loads the picture and fits the window to it, WindowProc turns mouse messages
 * into posted notifications through OnButton, and DrawItem paints the current image. Loading,
 * querying and drawing reach the image under one lock.
 */
#include "control/skin/png_button.h"

#include "control/skin/png_resource.h"
#include "control/base/control_messages.h"
#include "platform/gdi/draw_context.h"
#include "platform/ui/constants.h"
#include "platform/ui/messaging.h"
#include "platform/ui/painting.h"
#include "platform/ui/windows.h"

namespace ui = platform::ui;
using platform::Point;
using platform::Rect;

CPngButton::CPngButton() = default;

CPngButton::~CPngButton() = default;

bool CPngButton::SetImage(uint32_t id) {
    platform::Size size;
    {
        std::lock_guard<std::mutex> hold(image_lock_);
        // A failed load has already dropped the earlier image, so HasImage then answers false and
        // DrawItem paints nothing.
        image_ = LoadPngResource(id);
        if (!image_) {
            return false;
        }
        frame_count_ = 1;
        image_width_ = image_->width();
        image_height_ = image_->height();
        frame_width_ = image_width_;
        size = {frame_width_, image_height_};
    }
    // The lock is released by here because resizing with a repaint can lead back into DrawItem on
    // this thread, and a std::mutex must not be locked twice by one thread.
    ui::WindowHandle parent = ui::GetParent(handle());
    Point at = ui::GetWindowRect(handle()).Origin();
    if (parent != ui::kNoWindow) {
        // GetWindowRect gives screen coordinates, while a child window is moved in its parent's
        // client coordinates.
        at = ui::ScreenToClient(parent, at);
    }
    ui::MoveWindow(handle(), Rect::FromOriginSize(at, size), true);
    return true;
}

bool CPngButton::HasImage() const {
    std::lock_guard<std::mutex> hold(image_lock_);
    return image_ != nullptr;
}

intptr_t CPngButton::WindowProc(uint32_t message, uintptr_t wparam, intptr_t lparam) {
    switch (message) {
        case ui::kWmLButtonDown:
            OnButton(WM_PTZ_BUTTON_DOWN);
            return Default();
        case ui::kWmLButtonUp:
            OnButton(WM_PTZ_BUTTON_UP);
            return Default();
        case ui::kWmEraseBkgnd:
            return 1;
    }
    return Window::WindowProc(message, wparam, lparam);
}

void CPngButton::OnButton(uint32_t notify_message) {
    ui::InvalidateRect(handle(), nullptr, true);
    if (notify_window != ui::kNoWindow) {
        ui::PostMessage(notify_window, notify_message, ui::GetDlgCtrlId(handle()), 0);
    }
}

void CPngButton::DrawItem(const ui::DrawItemStruct& item) {
    std::lock_guard<std::mutex> hold(image_lock_);
    if (!image_ || !item.dc) {
        return;
    }
    Rect whole{0, 0, frame_width_, image_height_};
    item.dc->DrawImage(*image_, whole, whole);
}
