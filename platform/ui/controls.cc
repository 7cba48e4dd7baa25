/*
 * Implements the window procedures for static text, buttons, sliders and dialogs, and registers
 * them as window classes. Each of the three control procedures first offers a message to a shared
 * handler, which creates the per-window state on kWmNcCreate and frees it on kWmNcDestroy; what is
 * left goes to the control's own switch and then to DefWindowProc. Input handlers change the state
 * and invalidate the window, and painting later reads that state back. Before drawing, a control
 * asks its parent for colours; clicks and slider moves go to the parent as kWmCommand and
 * kWmHScroll.
 */
#include "platform/ui/controls.h"

#include <algorithm>
#include <mutex>

#include "platform/gdi/draw_context.h"
#include "platform/ui/input.h"
#include "platform/ui/internal.h"
#include "platform/ui/messaging.h"
#include "platform/ui/painting.h"
#include "platform/ui/windows.h"

namespace platform::ui {
namespace {

// Key under which the state pointer hangs on the window; storing, looking up and removing must all
// use the same one.
constexpr const char* kStateProp = "platform.ui.control";
// Also the margin left at both ends of the slider, so that the thumb stays inside the window at
// the ends of the range.
constexpr int32_t kThumbHalfWidth = 5;

// What a control of the layer keeps besides the window's own record.
struct ControlState {
    // Borrowed from the sender of kWmSetFont, which must keep it alive while the control uses it;
    // null selects the default font.
    const gdi::Font* font = nullptr;
    bool pushed = false;
    // True from a press until release. It is separate from pushed: a button dragged off its area
    // is still tracking but no longer drawn as pushed.
    bool tracking = false;
    int32_t min = 0;
    int32_t max = 100;
    int32_t pos = 0;
};

// The static object keeps the returned reference valid after the call. The height of -11 equals
// what DialogFont computes for 8 points.
const gdi::Font& DefaultControlFont() {
    static const gdi::Font font{"MS Shell Dlg", -11, 0, gdi::kFontWeightNormal, false, false, 1};
    return font;
}

// Outside the span between kWmNcCreate and kWmNcDestroy there is no state, so callers test for
// null.
ControlState* StateOf(WindowHandle window) {
    return static_cast<ControlState*>(GetProp(window, kStateProp));
}

// Messages every control of the layer answers alike; true when handled.
bool CommonMessage(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam,
                   intptr_t* result) {
    switch (message) {
        case kWmNcCreate:
            SetProp(window, kStateProp, new ControlState());
            *result = 1;
            return true;
        case kWmNcDestroy:
            // The property is removed before the delete runs, so a later StateOf cannot reach
            // freed memory.
            delete static_cast<ControlState*>(RemoveProp(window, kStateProp));
            *result = 0;
            return true;
        case kWmSetFont:
            if (ControlState* state = StateOf(window)) {
                state->font = reinterpret_cast<const gdi::Font*>(wparam);
            }
            // lparam tells whether to redraw at once; Dialog::Build passes 0 because its window is
            // not shown yet.
            if (lparam) {
                InvalidateRect(window, nullptr, true);
            }
            *result = 0;
            return true;
        case kWmGetFont: {
            ControlState* state = StateOf(window);
            *result = reinterpret_cast<intptr_t>(state ? state->font : nullptr);
            return true;
        }
        // The default handler stores the text first, so the repaint requested afterwards picks up
        // the new one.
        case kWmSetText:
            *result = DefWindowProc(window, message, wparam, lparam);
            InvalidateRect(window, nullptr, true);
            return true;
        case kWmEnable:
            InvalidateRect(window, nullptr, true);
            *result = 0;
            return true;
        case kWmEraseBkgnd:
            *result = 1;  // painting fills the background
            return true;
    }
    return false;
}

const gdi::Font& FontOf(WindowHandle window) {
    ControlState* state = StateOf(window);
    return state && state->font ? *state->font : DefaultControlFont();
}

// The parent's answer to a colour request: a brush to fill with; the
// context's colours are set by the parent.
const gdi::Brush* AskColours(WindowHandle window, uint32_t message, gdi::DrawContext& dc) {
    WindowHandle parent = GetParent(window);
    // Without a parent the default procedure is called directly, giving the same brush and colours
    // as a parent that leaves the request to it. A null answer makes the callers skip the
    // background fill.
    intptr_t answer = parent != kNoWindow
                          ? SendMessage(parent, message, reinterpret_cast<uintptr_t>(&dc),
                                        intptr_t(ToParam(window)))
                          : DefWindowProc(window, message, reinterpret_cast<uintptr_t>(&dc), 0);
    return reinterpret_cast<const gdi::Brush*>(answer);
}

uint32_t StaticTextFlags(uint32_t style) {
    uint32_t flags = (style & kSsNoPrefix) ? uint32_t(gdi::kDtNoPrefix) : 0u;
    // Vertical centring works on a single line, so the two flags are set together and wrapping is
    // left out.
    if (style & kSsCenterImage) {
        flags |= gdi::kDtVCenter | gdi::kDtSingleLine;
    } else {
        flags |= gdi::kDtWordBreak;
    }
    // The low two bits hold the alignment. For example 0x0202 (kSsCenterImage with kSsRight) gives
    // vertically centred, single-line, right-aligned text, while 0 adds nothing and stays
    // left-aligned.
    switch (style & 0x3) {
        case kSsCenter:
            return flags | gdi::kDtCenter;
        case kSsRight:
            return flags | gdi::kDtRight;
    }
    return flags;
}

void PaintStatic(WindowHandle window) {
    PaintContext paint(window);
    gdi::DrawContext& dc = paint.dc();
    // The font is selected before the parent is asked, so whatever the parent sets on the context
    // still holds when the text is drawn.
    dc.SelectFont(FontOf(window));
    const gdi::Brush* brush = AskColours(window, kWmCtlColorStatic, dc);
    Rect client = GetClientRect(window);
    if (brush) {
        dc.FillRect(client, *brush);
    }
    std::string text = GetWindowText(window);
    dc.DrawText(text, client, StaticTextFlags(GetStyle(window)));
}

intptr_t StaticProc(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    intptr_t result = 0;
    if (CommonMessage(window, message, wparam, lparam, &result)) {
        return result;
    }
    switch (message) {
        // Without kSsNotify the text reports itself as transparent, so the mouse goes to the
        // window beneath it.
        case kWmNcHitTest:
            return (GetStyle(window) & kSsNotify) ? DefWindowProc(window, message, wparam, lparam)
                                                  : kHtTransparent;
        case kWmPaint:
            PaintStatic(window);
            return 0;
    }
    return DefWindowProc(window, message, wparam, lparam);
}

void PaintButton(WindowHandle window) {
    PaintContext paint(window);
    gdi::DrawContext& dc = paint.dc();
    ControlState* state = StateOf(window);
    uint32_t style = GetStyle(window);
    Rect client = GetClientRect(window);
    bool pushed = state && state->pushed;
    // The type is a number within the mask, not a flag: a plain test against 0x000B would also
    // match a type such as 0x0003.
    if ((style & kBsTypeMask) == kBsOwnerDraw) {
        uint32_t item_state = (pushed ? kOdsSelected : 0) |
                              (IsWindowEnabled(window) ? 0 : kOdsDisabled) |
                              (GetFocus() == window ? kOdsFocus : 0);
        // The item and the context it points to live on this stack frame. That is enough because
        // SendMessage returns after the parent has handled it; a receiver must not keep the
        // pointer. A parent using the default handling passes it back to the control's DrawItem.
        DrawItemStruct item{
            kOdtButton, GetDlgCtrlId(window), kOdaDrawEntire, item_state, window, &dc, client, 0};
        SendMessage(GetParent(window), kWmDrawItem, GetDlgCtrlId(window),
                    reinterpret_cast<intptr_t>(&item));
        return;
    }
    dc.SelectFont(FontOf(window));
    const gdi::Brush* brush = AskColours(window, kWmCtlColorBtn, dc);
    if (brush) {
        dc.FillRect(client, *brush);
    }
    gdi::Color light = gdi::Rgb(255, 255, 255);
    gdi::Color dark = gdi::Rgb(105, 105, 105);
    // Swapping the light and dark edges makes the button look sunken; the text moves by one pixel
    // to match.
    dc.Draw3dRect(client, pushed ? dark : light, pushed ? light : dark);
    dc.SetBkMode(gdi::BackgroundMode::kTransparent);
    // Comes after AskColours so that grey replaces the text colour the parent chose.
    if (!IsWindowEnabled(window)) {
        dc.SetTextColor(gdi::Rgb(128, 128, 128));
    }
    uint32_t flags = gdi::kDtCenter | gdi::kDtVCenter |
                     ((style & kBsMultiLine) ? gdi::kDtWordBreak : gdi::kDtSingleLine);
    Rect text_rect = pushed ? client.Offset(1, 1) : client;
    dc.DrawText(GetWindowText(window), text_rect, flags);
}

// Repaints on a real change only, so mouse moves that stay inside or outside the button cause no
// redraw.
void SetPushed(WindowHandle window, ControlState& state, bool pushed) {
    if (state.pushed != pushed) {
        state.pushed = pushed;
        InvalidateRect(window, nullptr, true);
    }
}

intptr_t ButtonProc(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    intptr_t result = 0;
    if (CommonMessage(window, message, wparam, lparam, &result)) {
        return result;
    }
    ControlState* state = StateOf(window);
    switch (message) {
        case kWmLButtonDown:
        case kWmLButtonDblClk:  // a second press is a press
            if (state) {
                // Capture keeps moves and the release coming here even when the pointer leaves the
                // button.
                SetCapture(window);
                state->tracking = true;
                SetPushed(window, *state, true);
            }
            return 0;
        case kWmMouseMove:
            if (state && state->tracking) {
                SetPushed(window, *state, GetClientRect(window).Contains(PointFromParam(lparam)));
            }
            return 0;
        case kWmLButtonUp:
            if (state && state->tracking) {
                // Cleared before ReleaseCapture, so a kWmCaptureChanged caused by the release
                // finds no press to cancel.
                state->tracking = false;
                bool clicked = GetClientRect(window).Contains(PointFromParam(lparam));
                SetPushed(window, *state, false);
                if (GetCapture() == window) {
                    ReleaseCapture();
                }
                // The command goes out last because its handler may destroy the button; the state
                // must not be touched after it.
                if (clicked) {
                    SendMessage(GetParent(window), kWmCommand,
                                CommandParam(GetDlgCtrlId(window), kBnClicked),
                                intptr_t(ToParam(window)));
                }
            }
            return 0;
        // Losing the capture in mid-press cancels it: the button pops up and no command is sent.
        case kWmCaptureChanged:
            if (state && state->tracking) {
                state->tracking = false;
                SetPushed(window, *state, false);
            }
            return 0;
        case kBmGetState:
            return state && state->pushed ? intptr_t(kBstPushed) : 0;
        case kBmSetState:
            if (state) {
                SetPushed(window, *state, wparam != 0);
            }
            return 0;
        case kWmPaint:
            PaintButton(window);
            return 0;
    }
    return DefWindowProc(window, message, wparam, lparam);
}

// Maps a client x to the nearest position; adding width / 2 does the rounding. With a usable width
// of 100 and a range of 0 to 10, x = 40 gives (35 * 10 + 50) / 100 = 4, and x = 39 gives 390 / 100
// = 3. The width is at least 1, which keeps the division valid in a tiny window.
int32_t SliderPosAt(WindowHandle window, const ControlState& s, int32_t x) {
    int32_t width = std::max(GetClientRect(window).Width() - 2 * kThumbHalfWidth, 1);
    int64_t span = int64_t(s.max) - s.min;
    int64_t pos =
        s.min + (int64_t(std::clamp(x - kThumbHalfWidth, 0, width)) * span + width / 2) / width;
    return int32_t(pos);
}

void PaintSlider(WindowHandle window) {
    PaintContext paint(window);
    gdi::DrawContext& dc = paint.dc();
    Rect client = GetClientRect(window);
    const gdi::Brush* brush = AskColours(window, kWmCtlColorStatic, dc);
    if (brush) {
        dc.FillRect(client, *brush);
    }
    ControlState* s = StateOf(window);
    if (!s) {
        return;
    }
    int32_t mid = client.Height() / 2;
    dc.Draw3dRect({kThumbHalfWidth, mid - 2, client.right - kThumbHalfWidth, mid + 2},
                  gdi::Rgb(160, 160, 160), gdi::Rgb(255, 255, 255));
    int32_t width = std::max(client.Width() - 2 * kThumbHalfWidth, 1);
    // At least 1, so that a range with equal ends does not divide by zero.
    int64_t span = std::max<int64_t>(int64_t(s->max) - s->min, 1);
    // The reverse of SliderPosAt: with width 100 and range 0 to 10, position 4 puts the centre at
    // 5 + 40 = 45 and the thumb from 40 to 50.
    int32_t x = kThumbHalfWidth + int32_t((int64_t(s->pos) - s->min) * width / span);
    dc.FillSolidRect({x - kThumbHalfWidth, 2, x + kThumbHalfWidth, client.bottom - 2},
                     gdi::Rgb(0, 120, 215));
}

// Packs the position into the high word and the code into the low one: position 40 with
// kTbThumbTrack becomes 0x00280005. A negative position arrives as its 16-bit pattern, so a
// receiver must read the word as signed.
void SliderNotify(WindowHandle window, uint32_t code, int32_t pos) {
    SendMessage(GetParent(window), kWmHScroll, (uintptr_t(uint16_t(pos)) << 16) | code,
                intptr_t(ToParam(window)));
}

intptr_t SliderProc(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    intptr_t result = 0;
    if (CommonMessage(window, message, wparam, lparam, &result)) {
        return result;
    }
    ControlState* s = StateOf(window);
    if (!s) {
        return DefWindowProc(window, message, wparam, lparam);
    }
    switch (message) {
        case kTbmGetPos:
            return s->pos;
        case kTbmGetRangeMin:
            return s->min;
        case kTbmGetRangeMax:
            return s->max;
        case kTbmSetPos:
            // std::clamp needs ordered bounds; if max lies below min, the upper bound becomes min
            // and so does the position. Setting a position this way does not notify the parent.
            s->pos = std::clamp(int32_t(lparam), s->min, std::max(s->min, s->max));
            InvalidateRect(window, nullptr, true);
            return 0;
        case kTbmSetRange:
            // The casts through int16_t keep the sign: 0x0064FFF6 means a range of -10 to 100.
            s->min = int16_t(uint16_t(lparam));
            s->max = int16_t(uint16_t(uintptr_t(lparam) >> 16));
            s->pos = std::clamp(s->pos, s->min, std::max(s->min, s->max));
            InvalidateRect(window, nullptr, true);
            return 0;
        case kWmLButtonDown:
            SetCapture(window);
            // Set before falling through, so the press itself already moves the thumb to the
            // pointer and notifies the parent.
            s->tracking = true;
            [[fallthrough]];
        case kWmMouseMove:
            if (s->tracking) {
                s->pos = SliderPosAt(window, *s, PointFromParam(lparam).x);
                InvalidateRect(window, nullptr, true);
                SliderNotify(window, kTbThumbTrack, s->pos);
            }
            return 0;
        case kWmLButtonUp:
            if (s->tracking) {
                s->tracking = false;
                ReleaseCapture();
                SliderNotify(window, kTbEndTrack, s->pos);
            }
            return 0;
        case kWmPaint:
            PaintSlider(window);
            return 0;
    }
    return DefWindowProc(window, message, wparam, lparam);
}

}  // namespace

intptr_t DefDialogProc(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    switch (message) {
        case kWmEraseBkgnd: {
            auto* dc = reinterpret_cast<gdi::DrawContext*>(wparam);
            // The dialog asks itself by message, so a subclass can supply another brush; otherwise
            // the default handling answers with the face colour.
            auto* brush = reinterpret_cast<const gdi::Brush*>(
                SendMessage(window, kWmCtlColorDlg, wparam, intptr_t(ToParam(window))));
            if (dc && brush) {
                dc->FillRect(GetClientRect(window), *brush);
            }
            return 1;
        }
        case kWmClose:
            // Posted rather than sent, so the cancel command runs after this message has returned.
            // The window is not destroyed here, unlike in DefWindowProc.
            PostMessage(window, kWmCommand, CommandParam(kIdCancel, kBnClicked), 0);
            return 0;
    }
    return DefWindowProc(window, message, wparam, lparam);
}

void RegisterBuiltInClasses() {
    static std::once_flag once;
    // Repeated or concurrent calls register the classes once. Dialog::Build names these classes,
    // so this has to run before a dialog is built.
    std::call_once(once, [] {
        AddWindowClass({kStaticClass, 0, StaticProc, kIdcArrow});
        AddWindowClass({kButtonClass, kCsDblClks, ButtonProc, kIdcArrow});
        AddWindowClass({kSliderClass, 0, SliderProc, kIdcArrow});
        AddWindowClass({kDialogClass, kCsDblClks, DefDialogProc, kIdcArrow});
    });
}

}  // namespace platform::ui
