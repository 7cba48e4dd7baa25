// Default handling of messages (the system's DefWindowProc): frames with
// borders and scroll bars, hit-testing, cursors, closing, text, colours of
// controls and owner-drawn items.
#include <cstring>

#include "platform/gdi/objects.h"
#include "platform/ui/constants.h"
#include "platform/ui/input.h"
#include "platform/ui/messaging.h"
#include "platform/ui/painting.h"
#include "platform/ui/window.h"
#include "platform/ui/window_node.h"
#include "platform/ui/windows.h"

namespace platform::ui {
namespace {

const gdi::Color kFaceColor = gdi::Rgb(240, 240, 240);
const gdi::Color kFrameColor = gdi::Rgb(100, 100, 100);
const gdi::Color kTrackColor = gdi::Rgb(230, 230, 230);
const gdi::Color kThumbColor = gdi::Rgb(192, 192, 192);

// Parts of a window, relative to its own top left corner; a part that is absent stays empty.
struct Frame {
    Rect window;  // window pixels
    Rect client;
    Rect vbar;
    Rect hbar;
    Rect grow;
};

// Width of the border on each side: 1 for kWsBorder plus 2 for a client edge, so both together
// give 3.
int32_t BorderOf(uint32_t style, uint32_t ex_style, bool top_level) {
    // The window manager draws the frame of captioned top-level windows.
    if (top_level && (style & kWsCaption) == kWsCaption) {
        return 0;
    }
    return ((style & kWsBorder) ? 1 : 0) + ((ex_style & kWsExClientEdge) ? 2 : 0);
}

// Client area and bars of a window of the given size and styles.
Frame LayOut(Size size, uint32_t style, uint32_t ex_style, bool top_level) {
    Frame f;
    f.window = Rect::FromSize(size);
    int32_t border = BorderOf(style, ex_style, top_level);
    f.client = {border, border, size.width - border, size.height - border};
    // A bar is left out when the client area is not larger than the bar itself, so the client area
    // cannot turn negative here.
    if ((style & kWsVScroll) && f.client.Width() > kScrollBarWidth) {
        bool left = ex_style & kWsExLeftScrollBar;
        int32_t x = left ? f.client.left : f.client.right - kScrollBarWidth;
        f.vbar = {x, f.client.top, x + kScrollBarWidth, f.client.bottom};
        (left ? f.client.left : f.client.right) += left ? kScrollBarWidth : -kScrollBarWidth;
    }
    if ((style & kWsHScroll) && f.client.Height() > kScrollBarWidth) {
        // The vertical bar has already taken its strip, so this one spans just the remaining
        // width. The vertical bar is then shortened, and the corner where the two would meet
        // becomes the grow box.
        f.hbar = {f.client.left, f.client.bottom - kScrollBarWidth, f.client.right,
                  f.client.bottom};
        f.client.bottom -= kScrollBarWidth;
        f.vbar.bottom = f.client.bottom;
        if (!f.vbar.IsEmpty()) {
            f.grow = {f.vbar.left, f.hbar.top, f.vbar.right, f.hbar.bottom};
        }
    }
    return f;
}

// Copies what it needs while the tree lock is held, so callers can draw or send messages without
// it. An unknown window gives an empty frame and leaves the bars untouched.
Frame FrameOf(WindowHandle window, ScrollBarState* bars = nullptr) {
    TreeHold hold(TreeLock());
    WindowNode* node = FindNodeLocked(window);
    if (!node) {
        return {};
    }
    if (bars) {
        bars[0] = node->scroll[0];
        bars[1] = node->scroll[1];
    }
    return LayOut(node->rect.GetSize(), node->style, node->ex_style, node->parent == nullptr);
}

void CalcSize(WindowHandle window, Rect* rect) {
    Frame f = FrameOf(window);
    // The incoming rectangle supplies just the origin; the size and styles come from the window's
    // record. The client area is moved by that origin.
    Rect whole = *rect;
    *rect = f.client.Offset(whole.left, whole.top);
}

intptr_t HitTest(WindowHandle window, Point screen) {
    Frame f = FrameOf(window);
    Rect outer = GetWindowRect(window);
    // The frame is relative to the window while the point is in screen coordinates, so the
    // window's origin is subtracted first.
    Point p{screen.x - outer.left, screen.y - outer.top};
    if (f.client.Contains(p)) {
        return kHtClient;
    }
    if (f.vbar.Contains(p)) {
        return kHtVScroll;
    }
    if (f.hbar.Contains(p)) {
        return kHtHScroll;
    }
    if (f.grow.Contains(p)) {
        return kHtGrowBox;
    }
    return f.window.Contains(p) ? kHtBorder : kHtNowhere;
}

// Draws the track, a thumb where there is something to scroll, and a square button at each end.
// The buttons are drawn even when the bar is disabled or has no page size.
void PaintBar(gdi::DrawContext& dc, const Rect& bar, const ScrollBarState& state, bool vertical) {
    if (bar.IsEmpty()) {
        return;
    }
    dc.FillSolidRect(bar, kTrackColor);
    const ScrollInfo& s = state.info;
    int32_t length = vertical ? bar.Height() : bar.Width();
    int32_t track = length - 2 * kScrollBarWidth;
    // Both ends count: 0 to 99 is a range of 100. The 64-bit type keeps extreme limits from
    // overflowing.
    int64_t range = int64_t(s.max) - s.min + 1;
    if (track > 0 && s.page > 0 && range > 0 && !state.disabled) {
        // The thumb takes the page's share of the track, but at least 10 pixels. With a track of
        // 100, a range of 100 and a page of 25 it is 25 long; the position can then move over 75
        // values and the thumb over 75 pixels, so position 30 gives offset 30.
        int32_t thumb = std::max<int32_t>(int32_t(int64_t(s.page) * track / range), 10);
        int64_t span = std::max<int64_t>(range - s.page, 1);
        // The upper bound is held at 0 because a track shorter than the minimum thumb would
        // otherwise make it negative, below the lower bound.
        int32_t offset = int32_t(std::clamp<int64_t>(
            (int64_t(s.pos) - s.min) * (track - thumb) / span, 0, std::max(track - thumb, 0)));
        int32_t start = kScrollBarWidth + offset;
        Rect r = vertical ? Rect{bar.left, bar.top + start, bar.right, bar.top + start + thumb}
                          : Rect{bar.left + start, bar.top, bar.left + start + thumb, bar.bottom};
        dc.FillSolidRect(r, kThumbColor);
    }
    Rect first = vertical ? Rect{bar.left, bar.top, bar.right, bar.top + kScrollBarWidth}
                          : Rect{bar.left, bar.top, bar.left + kScrollBarWidth, bar.bottom};
    Rect second = vertical ? Rect{bar.left, bar.bottom - kScrollBarWidth, bar.right, bar.bottom}
                           : Rect{bar.right - kScrollBarWidth, bar.top, bar.right, bar.bottom};
    dc.FillSolidRect(first, kThumbColor);
    dc.FillSolidRect(second, kThumbColor);
}

void PaintFrame(WindowHandle window) {
    ScrollBarState bars[2];
    Frame f = FrameOf(window, bars);
    // Equal rectangles mean no border and no bars. An unknown window, whose frame is empty, also
    // leaves here.
    if (f.window == f.client) {
        return;
    }
    WindowContext context(window, DrawArea::kWholeWindow);
    gdi::DrawContext& dc = context.dc();
    if (f.client.left > 0 || f.client.top > 0) {
        dc.Draw3dRect(f.window, kFrameColor, kFrameColor);
    }
    PaintBar(dc, f.vbar, bars[kSbVert], true);
    PaintBar(dc, f.hbar, bars[kSbHorz], false);
    dc.FillSolidRect(f.grow, kFaceColor);
}

intptr_t SetCursorDefault(WindowHandle window, uintptr_t wparam, intptr_t lparam) {
    // The parent is asked first and a nonzero answer settles the cursor. As a parent with this
    // default asks its own parent in turn, the question climbs to the top. IsChild keeps it from
    // going to a window that merely owns this one.
    WindowHandle parent = GetParent(window);
    if (parent != kNoWindow && IsChild(parent, window) &&
        SendMessage(parent, kWmSetCursor, wparam, lparam)) {
        return 1;
    }
    // The hit code is in the low word and is read as signed because hit codes can be negative.
    if (int16_t(lparam & 0xFFFF) != kHtClient) {
        SetCursor(kIdcArrow);
        return 0;
    }
    std::shared_ptr<WindowNode> node = FindShared(window);
    // If the parent's default has just set its own cursor and answered 0, the class cursor
    // replaces it here; a class without one leaves the parent's in place.
    if (node && node->window_class->cursor) {
        SetCursor(node->window_class->cursor);
    }
    return 0;
}

intptr_t StoreText(WindowHandle window, const char* text) {
    std::shared_ptr<display::Window> display;
    std::string copy = text ? text : "";
    {
        // The lock covers the lookup and the store. The display window is kept by shared pointer
        // and given its title after the lock is released, so no display call is made while the
        // tree is locked.
        TreeHold hold(TreeLock());
        WindowNode* node = FindNodeLocked(window);
        if (!node) {
            return 0;
        }
        node->text = copy;
        display = node->display;
    }
    if (display) {
        display->SetTitle(copy);
    }
    return 1;
}

intptr_t CopyText(WindowHandle window, uintptr_t size, char* buffer) {
    if (!buffer || size == 0) {
        return 0;
    }
    std::string text = GetWindowText(window);
    // The size includes the terminating zero: with size 5, "Button" is cut to "Butt" and the
    // answer is 4.
    size_t n = std::min<size_t>(text.size(), size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return intptr_t(n);
}

// Controls ask their parent for colours and a background brush; without an
// answer they draw black on the system's face colour.
intptr_t DefaultColours(uintptr_t dc_param) {
    // Static because the caller receives a pointer to it; the brush must outlive the call and the
    // receiver must not free it.
    static const gdi::Brush face = gdi::Brush::Solid(kFaceColor);
    if (auto* dc = reinterpret_cast<gdi::DrawContext*>(dc_param)) {
        dc->SetTextColor(gdi::Rgb(0, 0, 0));
        dc->SetBkColor(kFaceColor);
    }
    return reinterpret_cast<intptr_t>(&face);
}

// The parent's kWmDrawItem comes back to the owner-drawn control itself.
intptr_t ReflectDrawItem(intptr_t lparam) {
    auto* item = reinterpret_cast<const DrawItemStruct*>(lparam);
    // A control that has no Window object cannot draw itself, so the message is answered with 0.
    Window* control = item ? Window::FromHandle(item->item) : nullptr;
    if (!control) {
        return 0;
    }
    control->DrawItem(*item);
    return 1;
}

}  // namespace

intptr_t DefWindowProc(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    switch (message) {
        case kWmNcCreate:
            return 1;
        case kWmNcCalcSize:
            CalcSize(window, reinterpret_cast<Rect*>(lparam));
            return 0;
        case kWmNcHitTest:
            return HitTest(window, PointFromParam(lparam));
        case kWmNcPaint:
            PaintFrame(window);
            return 0;
        case kWmPaint: {
            PaintContext paint(window);
            return 0;
        }
        case kWmSetCursor:
            return SetCursorDefault(window, wparam, lparam);
        case kWmMouseWheel: {
            WindowHandle parent = GetParent(window);
            // The wheel climbs through the parents until one handles it or a top-level window is
            // reached, where it ends with 0.
            return parent != kNoWindow && IsChild(parent, window)
                       ? SendMessage(parent, message, wparam, lparam)
                       : 0;
        }
        // Destroys the window at once; dialogs turn this message into a cancel command before it
        // gets here.
        case kWmClose:
            DestroyWindow(window);
            return 0;
        case kWmSetText:
            return StoreText(window, reinterpret_cast<const char*>(lparam));
        case kWmGetText:
            return CopyText(window, wparam, reinterpret_cast<char*>(lparam));
        case kWmCtlColorMsgBox:
        case kWmCtlColorEdit:
        case kWmCtlColorListBox:
        case kWmCtlColorBtn:
        case kWmCtlColorDlg:
        case kWmCtlColorScrollBar:
        case kWmCtlColorStatic:
            // Answers for a parent that did not choose colours itself; the result goes back to the
            // control that asked.
            return DefaultColours(wparam);
        case kWmDrawItem:
            return ReflectDrawItem(lparam);
    }
    return 0;
}

}  // namespace platform::ui
