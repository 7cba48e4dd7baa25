/*
 * Draws a label that can carry a clickable link and handles the mouse over it. The setters store
 * text, fonts and colours; Paint lays them out according to the link mode and records in
 * link_rect_ where the link lies. The cursor and click handlers test against that rectangle, so
 * they depend on an earlier paint. A click needs a press that set pressed_ and a release inside
 * the link; it then opens the target or posts a message to the parent, and the link takes the
 * visited colour.
 */
#include "control/skin/power_static.h"

#include "control/base/control_messages.h"
#include "platform/gdi/draw_context.h"
#include "platform/ui/constants.h"
#include "platform/ui/controls.h"
#include "platform/ui/input.h"
#include "platform/ui/messaging.h"
#include "platform/ui/painting.h"
#include "platform/ui/shell.h"
#include "platform/ui/windows.h"

namespace ui = platform::ui;
namespace gdi = platform::gdi;
using platform::Point;
using platform::Rect;

namespace {

constexpr gdi::Color kLinkColour = gdi::Rgb(0, 167, 255);
constexpr gdi::Color kVisitedColour = gdi::Rgb(128, 0, 128);
constexpr gdi::Color kTextColour = gdi::Rgb(153, 169, 188);
constexpr uint8_t kChineseCharset = 134;
constexpr intptr_t kDlgcStaticAnswer = 128;
constexpr uint32_t kMbOk = 0;
constexpr uint32_t kPlainFlags = gdi::kDtWordBreak | gdi::kDtEditControl | gdi::kDtPathEllipsis |
                                 gdi::kDtEndEllipsis | gdi::kDtWordEllipsis;

}  // namespace

CPowerStatic::CPowerStatic() = default;

CPowerStatic::~CPowerStatic() = default;

// The text given here becomes the window's own text, which OpenLink can fall back on. Paint draws
// text_ and link_text_ instead, so SetText or SetTextLink must supply what is shown.
bool CPowerStatic::Create(const std::string& text, uint32_t style, const Rect& rect,
                          ui::WindowHandle parent, uint32_t id) {
    ui::CreateParams params;
    params.class_name = ui::kStaticClass;
    params.text = text;
    params.style = style | ui::kWsChild;
    params.rect = rect;
    params.parent = parent;
    params.id = id;
    return Window::Create(params);
}

void CPowerStatic::SetTextFont() {
    face_name_ = "Arial";
    text_colour = kTextColour;
    text_font_ = {face_name_, -12, 0, gdi::kFontWeightNormal, false, false, kChineseCharset};
}

void CPowerStatic::SetLinkFont() {
    face_name_ = "Arial";
    link_colour_ = kLinkColour;
    // The underline setting is copied into the font at this moment, so link_underline has to be
    // set before this call to affect link_font_.
    link_font_ = {face_name_,     -12, 0, gdi::kFontWeightNormal, false, link_underline,
                  kChineseCharset};
}

void CPowerStatic::SetText(const std::string& text, bool redraw) {
    text_ = text;
    Redraw(redraw);
}

void CPowerStatic::SetTextLink(const std::string& text, const std::string& link_text, bool redraw) {
    text_ = text;
    link_text_ = link_text;
    link_colour_ = kLinkColour;
    // Only a non-empty link part makes the label react to presses. SetText leaves this flag and
    // the link text as they were.
    clickable_ = !link_text_.empty();
    Redraw(redraw);
}

void CPowerStatic::Redraw(bool redraw) {
    if (!redraw) {
        // Hiding and showing repaints the parent behind the label, then the label.
        ui::ShowWindow(handle(), ui::kSwHide);
        ui::ShowWindow(handle(), ui::kSwShow);
        return;
    }
    // The parent's area under the label is invalidated as well, because Paint draws with a
    // transparent background and old glyphs would otherwise remain behind new ones.
    ui::WindowHandle parent = ui::GetParent(handle());
    Rect screen = ui::GetWindowRect(handle());
    Point origin =
        parent != ui::kNoWindow ? ui::ScreenToClient(parent, screen.Origin()) : screen.Origin();
    window_rect_ = Rect::FromOriginSize(origin, screen.GetSize());
    if (parent != ui::kNoWindow) {
        ui::InvalidateRect(parent, &window_rect_, true);
    }
    ui::InvalidateRect(handle(), nullptr, true);
}

intptr_t CPowerStatic::WindowProc(uint32_t message, uintptr_t wparam, intptr_t lparam) {
    switch (message) {
        case ui::kWmPaint:
            Paint();
            return 0;
        case ui::kWmLButtonDown:
            Default();
            pressed_ = clickable_;
            return 0;
        case ui::kWmLButtonUp:
            OnButtonUp(wparam, ui::PointFromParam(lparam));
            return 0;
        case ui::kWmSetCursor:
            return OnSetCursor();
        case ui::kWmGetDlgCode:
            return kDlgcStaticAnswer;
        // A system static control without the notify style reports itself as transparent to hit
        // testing, which passes the mouse to the window beneath. Answering client area brings the
        // mouse messages here.
        case ui::kWmNcHitTest:
            return ui::kHtClient;
    }
    return Window::WindowProc(message, wparam, lparam);
}

void CPowerStatic::Paint() {
    ui::PaintContext paint(handle());
    gdi::DrawContext& dc = paint.dc();
    // Save and Restore bracket the font, colour and background changes of all the branches below.
    int saved = dc.Save();
    Rect client = ui::GetClientRect(handle());
    dc.SetBkMode(gdi::BackgroundMode::kTransparent);
    if (link_mode == kPlainText) {
        dc.SelectFont(text_font_);
        dc.SetTextColor(text_colour);
        Rect rect = client;
        rect.left += 2;
        dc.DrawText(text_, rect, text_format | kPlainFlags);
    } else if (text_.empty()) {
        if (!link_text_.empty()) {
            dc.SelectFont(link_font_);
            dc.SetTextColor(link_colour_);
            link_rect_ = client;
            link_rect_.left += 2;
            Rect rect = link_rect_;
            dc.DrawText(link_text_, rect, text_format);
        }
    } else if (!link_text_.empty() && (text_format & gdi::kDtRight)) {
        // The link font must be selected before measuring, since the extent depends on the current
        // font. In a client area 100 wide, a link 30 wide gets the rectangle from 68 to 98.
        dc.SelectFont(link_font_);
        int32_t lw = dc.TextExtent(link_text_).width;
        link_rect_ = {client.right - lw - 2, client.top, client.right - 2, client.bottom};
        dc.SelectFont(text_font_);
        dc.SetTextColor(text_colour);
        Rect text_rect{client.left, client.top, client.right - lw, client.bottom};
        dc.DrawText(text_, text_rect, text_format);
        dc.SelectFont(link_font_);
        dc.SetTextColor(link_colour_);
        Rect rect = link_rect_;
        dc.DrawText(link_text_, rect, text_format);
    } else {
        // The whole label is the link; the underline setting stays in the text font.
        text_font_.underline = link_underline;
        dc.SelectFont(text_font_);
        dc.SetTextColor(link_colour_);
        // The hit area is the full client rectangle here, including the space beside the glyphs.
        link_rect_ = client;
        Rect rect = client;
        dc.DrawText(text_ + link_text_, rect, text_format);
    }
    dc.Restore(saved);
}

// Works in client coordinates and counts all four edges as inside.
bool CPowerStatic::InLinkRect(Point p) const {
    return p.x >= link_rect_.left && p.x <= link_rect_.right && p.y >= link_rect_.top &&
           p.y <= link_rect_.bottom;
}

void CPowerStatic::OnButtonUp(uintptr_t flags, Point p) {
    if (!pressed_) {
        return;
    }
    // Cleared before the position is checked, so a release outside the link cancels the click.
    pressed_ = false;
    if (link_mode == kPlainText || !InLinkRect(p)) {
        return;
    }
    if (link_mode == kOpenLink) {
        OpenLink();
    } else if (link_mode == kNotifyParent) {
        ui::PostMessage(ui::GetParent(handle()), WM_LINK_CLICKED, flags, ui::PointParam(p));
    }
    // The colour changes whether or not the target could be opened, and stays until SetTextLink or
    // SetLinkFont resets it.
    link_colour_ = kVisitedColour;
    ui::InvalidateRect(handle(), nullptr, true);
    Default();
}

intptr_t CPowerStatic::OnSetCursor() {
    if (link_mode == kPlainText) {
        return 0;
    }
    if (!InLinkRect(ui::ScreenToClient(handle(), ui::GetCursorPos()))) {
        return 0;
    }
    ui::SetCursor(ui::kIdcHand);
    return 1;
}

void CPowerStatic::OpenLink() {
    // The control file carries no string table, so the candidates are the
    // link target and the label's own text.
    for (const std::string& candidate : {link_target, ui::GetWindowText(handle())}) {
        if (candidate.empty()) {
            continue;
        }
        // The loop runs over copies of both strings, so overwriting link_target here does not
        // disturb it. The last candidate tried is kept and comes first at the next click.
        link_target = candidate;
        if (ui::ShellOpen(candidate)) {
            return;
        }
    }
    ui::MessageBeep(kMbOk);
}
