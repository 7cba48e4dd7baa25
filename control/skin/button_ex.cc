/*
 * Draws a button from a strip of equally wide faces and follows the mouse to choose among them.
 * SetImage loads the strip and sizes the window to one face; it needs an existing window. Mouse
 * messages set the hover state and invalidate the button, and DrawItem then picks the face through
 * FrameFor. The alpha of the strip's first face decides both where hovering counts and, for a
 * shaped button, the window's outline. Presses and releases are posted to the notify window.
 */
#include "control/skin/button_ex.h"

#include "control/skin/png_resource.h"
#include "control/base/control_messages.h"
#include "platform/gdi/draw_context.h"
#include "platform/ui/constants.h"
#include "platform/ui/input.h"
#include "platform/ui/messaging.h"
#include "platform/ui/painting.h"
#include "platform/ui/windows.h"

namespace ui = platform::ui;
namespace gdi = platform::gdi;
using platform::Point;
using platform::Rect;

namespace {

// Positions in the strip, counted from the left. Their meaning depends on the style: frame 1 is
// hover for a push button but checked for the other style, and frame 2 is pressed or hover.
constexpr int32_t kFrameNormal = 0;
constexpr int32_t kFrameHover = 1;
constexpr int32_t kFramePressed = 2;
constexpr int32_t kFrameDisabled = 3;
constexpr int32_t kFrameChecked = 1;
constexpr int32_t kFrameTwoStateHover = 2;
constexpr uint32_t kHoverTimeMs = 1;
constexpr int32_t kMaxTipWidth = 400;
constexpr uint32_t kToolId = 1;

}  // namespace

CButtonEx::CButtonEx() = default;

CButtonEx::~CButtonEx() = default;

bool CButtonEx::SetImage(uint32_t id) {
    image_ = LoadPngResource(id);
    if (!image_) {
        return false;
    }
    // Every load sets the count back to 4, and the face width follows from it: a strip 96 pixels
    // wide gives faces of 24. A remainder of the division is dropped.
    frame_count = 4;
    image_width_ = image_->width();
    image_height_ = image_->height();
    frame_width_ = image_width_ / frame_count;
    ui::WindowHandle parent = ui::GetParent(handle());
    Rect window = ui::GetWindowRect(handle());
    // The window rectangle is in screen coordinates, but a child is moved in its parent's, so the
    // corner is converted to keep the button in place.
    Point at =
        parent != ui::kNoWindow ? ui::ScreenToClient(parent, window.Origin()) : window.Origin();
    ui::MoveWindow(handle(), Rect::FromOriginSize(at, {frame_width_, image_height_}), true);
    return true;
}

// An empty text changes nothing, so an earlier tip remains. The tooltip window is created on the
// first real text and stays inactive until its tool is set up.
void CButtonEx::SetTooltip(const std::string& text) {
    if (text.empty()) {
        return;
    }
    tooltip_text_ = text;
    if (!tooltip_.IsCreated()) {
        tooltip_.Create(handle(), ui::kTtsAlwaysTip | ui::kTtsNoPrefix);
        tooltip_.Activate(false);
        tooltip_.SetMaxTipWidth(kMaxTipWidth);
    }
    if (!tooltip_.HasTool(handle(), kToolId)) {
        tooltip_.AddTool(handle(), tooltip_text_, ui::GetClientRect(handle()), kToolId);
    }
    tooltip_.UpdateTipText(tooltip_text_, handle(), kToolId);
    tooltip_.Activate(true);
}

// The order of the tests is the priority. A push button shows pressed even when disabled; the
// other style puts disabled before checked and checked before hover, and has no pressed face.
int32_t CButtonEx::FrameFor(uint32_t item_state) const {
    if (style == kPushButton) {
        if (item_state & ui::kOdsSelected) {
            return kFramePressed;
        }
        if (item_state & ui::kOdsDisabled) {
            return kFrameDisabled;
        }
        return hover_ ? kFrameHover : kFrameNormal;
    }
    if (item_state & ui::kOdsDisabled) {
        return kFrameDisabled;
    }
    if (checked) {
        return kFrameChecked;
    }
    // A two-frame strip has no hover face.
    return hover_ && frame_count > 2 ? kFrameTwoStateHover : kFrameNormal;
}

// The point is in client coordinates and is used unshifted in the strip, so in a window one face
// wide it falls in the first face, whatever face is drawn. Without an image the whole button
// counts as opaque.
bool CButtonEx::IsTransparent(Point p) const {
    // Outside the image, as a failed pixel read, counts as opaque.
    return image_ && image_->AlphaAt(p) == 0;
}

intptr_t CButtonEx::WindowProc(uint32_t message, uintptr_t wparam, intptr_t lparam) {
    switch (message) {
        case ui::kWmMouseMove:
            OnMouseMove(ui::PointFromParam(lparam));
            return Default();
        case ui::kWmMouseHover:
            OnMouseHover(ui::PointFromParam(lparam));
            return 0;
        case ui::kWmMouseLeave:
            OnMouseLeave();
            return 0;
        case ui::kWmLButtonDown:
        case ui::kWmLButtonDblClk:  // a second press is a press
            OnButton(WM_PTZ_BUTTON_DOWN);
            return Default();
        case ui::kWmLButtonUp:
            OnButton(WM_PTZ_BUTTON_UP);
            return Default();
        case ui::kWmEraseBkgnd:
            if (shaped) {
                CutWindowRegion();
            }
            // A nonzero answer says the background is dealt with, so the system does not fill it
            // before the face is drawn.
            return 1;
        case ui::kWmDestroy:
            image_.reset();
            return Default();
    }
    return Window::WindowProc(message, wparam, lparam);
}

// Tracking is requested once per visit, and only from an opaque pixel. The flag takes the call's
// result, so a failed request is tried again on the next move.
void CButtonEx::OnMouseMove(Point p) {
    tooltip_.RelayEvent(CurrentMessage());
    if (tracking_ || IsTransparent(p)) {
        return;
    }
    tracking_ = ui::TrackMouseEvent({ui::kTmeLeave | ui::kTmeHover, handle(), kHoverTimeMs});
}

void CButtonEx::OnMouseHover(Point p) {
    if (IsTransparent(p)) {
        return;
    }
    hover_ = true;
    ui::InvalidateRect(handle(), nullptr, true);
}

void CButtonEx::OnMouseLeave() {
    // The tracking request ends when the mouse leaves; clearing the flag lets the next move ask
    // again.
    tracking_ = false;
    hover_ = false;
    ui::InvalidateRect(handle(), nullptr, true);
}

void CButtonEx::OnButton(uint32_t notify_message) {
    ui::InvalidateRect(handle(), nullptr, true);
    tooltip_.RelayEvent(CurrentMessage());
    if (notify_window != ui::kNoWindow) {
        // Posting returns at once, so the receiver's work does not hold up the button's own
        // handling. The control's id tells the receiver which button it was.
        ui::PostMessage(notify_window, notify_message, ui::GetDlgCtrlId(handle()), 0);
    }
}

bool CButtonEx::PreTranslateMessage(const ui::Message& message) {
    if (tooltip_.IsCreated()) {
        tooltip_.RelayEvent(message);
    }
    return Window::PreTranslateMessage(message);
}

void CButtonEx::CutWindowRegion() {
    Rect client = ui::GetClientRect(handle());
    platform::Region region(client);
    for (int32_t i = 0; i < client.Width(); ++i) {
        for (int32_t j = 0; j < client.Height(); ++j) {
            if (IsTransparent({i, j})) {
                // Right and bottom edges are exclusive: pixel (3, 5) is removed as the rectangle
                // 3, 5, 4, 6.
                region.Subtract(Rect{i, j, i + 1, j + 1});
            }
        }
    }
    // Setting a shape repaints the button, which erases again: only a changed
    // shape is set, or the two would follow each other for ever.
    platform::Region current;
    if (!ui::GetWindowRegion(handle(), &current) || !(current == region)) {
        ui::SetWindowRegion(handle(), &region, true);
    }
}

void CButtonEx::DrawItem(const ui::DrawItemStruct& item) {
    if (!image_ || !item.dc) {
        return;
    }
    gdi::DrawContext& dc = *item.dc;
    Rect dest{0, 0, frame_width_, image_height_};
    auto frame = [&](int32_t k) {
        // With faces 24 pixels wide, frame 2 covers x from 48 up to 72.
        return Rect{k * frame_width_, 0, (k + 1) * frame_width_, image_height_};
    };
    dc.DrawImage(*image_, dest, frame(FrameFor(item.state)));
    // The pressed face is drawn over the state's own face, so a selected push button keeps this
    // look while the mouse comes and goes.
    if (style == kPushButton && selected_overlay) {
        dc.DrawImage(*image_, dest, frame(kFramePressed));
    }
    if (draw_caption) {
        DrawCaption(dc);
    }
}

void CButtonEx::DrawCaption(gdi::DrawContext& dc) {
    // The face name is set on a copy, which leaves caption_font as its owner set it.
    gdi::Font font = caption_font;
    font.face = face_name;
    dc.SelectFont(font);
    Rect rect{left_inset, 0, frame_width_ - right_inset, image_height_};
    if (text_format & gdi::kDtBottom) {
        // Lifts bottom-aligned text 4 pixels off the lower edge.
        rect.bottom -= 4;
    }
    // Without this the text would be drawn on filled boxes that hide the image behind it.
    dc.SetBkMode(gdi::BackgroundMode::kTransparent);
    dc.SetTextColor(text_colour);
    dc.DrawText(caption, rect, text_format);
}
