// The skinned scroll state of a marked window, and the procedure that lays
// out, draws and works its bars.
#include <algorithm>
#include <cstdlib>
#include <utility>

#include "control/skin/skin_scroll_bar.h"
#include "control/skin/skin_scroll_geometry.h"
#include "platform/ui/constants.h"
#include "platform/ui/input.h"
#include "platform/ui/messaging.h"
#include "platform/ui/windows.h"

namespace ui = platform::ui;
using platform::Point;
using platform::Rect;

namespace {

// Nothing moves, resizes, activates or changes order; the call only makes the system work out the
// frame again.
constexpr uint32_t kFrameChangedFlags =
    ui::kSwpFrameChanged | ui::kSwpNoActivate | ui::kSwpNoZOrder | ui::kSwpNoMove | ui::kSwpNoSize;
// A window with this style bit takes no presses on its arrows and track.
constexpr uint32_t kNoArrowPressStyle = 0x200;
constexpr uint32_t kScrollStyles = ui::kWsHScroll | ui::kWsVScroll;

bool IsVertical(uint32_t part) {
    return part & kVerticalPart;
}

ui::ScrollInfo& InfoOf(SkinScrollBarState& s, bool vertical) {
    return vertical ? s.vertical : s.horizontal;
}

uint32_t ScrollMessage(bool vertical) {
    return vertical ? ui::kWmVScroll : ui::kWmHScroll;
}

bool HasThumb(const ui::ScrollInfo& info) {
    return info.page != 0 && info.min < info.max;
}

void RedrawFrame(ui::WindowHandle window) {
    // The frame change brings a kWmNcCalcSize message, and OnNcCalcSize then reserves or gives
    // back the room for the bars.
    ui::SetWindowPos(window, ui::kNoWindow, {}, kFrameChangedFlags);
}

// The bars of the window in screen pixels.
ScrollBarFrame ScreenFrame(const SkinScrollBarState& s) {
    Point origin = ui::ClientToScreen(s.window, {0, 0});
    Rect client = Rect::FromOriginSize(origin, ui::GetClientRect(s.window).GetSize());
    return FrameOfBars(client, ui::GetStyle(s.window), s.left_layout);
}

Rect BarRect(const SkinScrollBarState& s, bool vertical) {
    ScrollBarFrame f = ScreenFrame(s);
    return vertical ? f.vertical : f.horizontal;
}

BarLayout LayoutOf(SkinScrollBarState& s, bool vertical) {
    // Computed afresh on each call, so a resize or new scroll numbers set by a scroll handler
    // count at once.
    return LayOutBar(BarRect(s, vertical), vertical, InfoOf(s, vertical));
}

// The part under a screen point, with kVerticalPart for the vertical bar.
uint32_t PartAt(SkinScrollBarState& s, bool vertical, Point screen) {
    Rect bar = BarRect(s, vertical);
    bool disabled = skin_scroll::DisabledBits(s, vertical) != 0;
    uint32_t part =
        HitTestBar(bar, vertical, LayOutBar(bar, vertical, InfoOf(s, vertical)), disabled, screen);
    // kPartNone stays without the vertical bit, so callers can compare with it for either bar.
    return part == kPartNone ? kPartNone : part | (vertical ? kVerticalPart : 0);
}

int32_t Along(bool vertical, Point p) {
    return vertical ? p.y : p.x;
}

void DrawPartBar(SkinScrollBarState& s, uint32_t part) {
    if (part != kPartNone) {
        skin_scroll::DrawBars(s, IsVertical(part) ? ui::kSbVert : ui::kSbHorz);
    }
}

void SetHot(SkinScrollBarState& s, uint32_t part) {
    // The new part is stored before any drawing because DrawBars reads hot_part. The old part's
    // bar is redrawn to remove its highlight. Track parts have no hot look, so entering one needs
    // no drawing of its own.
    uint32_t old = std::exchange(s.hot_part, part);
    if (old != part) {
        DrawPartBar(s, old);
        if (part != kPartNone && (part & 0xF) != kPartTrackBefore &&
            (part & 0xF) != kPartTrackAfter) {
            DrawPartBar(s, part);
        }
    }
}

// Sends a scroll message to the window itself; answers the window's state
// afterwards, null when the handler detached or destroyed it.
SkinScrollBarState* SendScroll(ui::WindowHandle window, bool vertical, uintptr_t wparam) {
    ui::SendMessage(window, ScrollMessage(vertical), wparam, 0);
    return SkinScrollBarStateOf(window);
}

// The horizontal bar uses the same codes, since the system gives line left and line up, and page
// left and page up, equal values. The thumb does not come here; Press handles it separately.
uint32_t LineOrPageCode(uint32_t part) {
    switch (part & 0xF) {
        case kPartFirstArrow:
            return ui::kSbLineUp;
        case kPartSecondArrow:
            return ui::kSbLineDown;
        case kPartTrackBefore:
            return ui::kSbPageUp;
        default:
            return ui::kSbPageDown;
    }
}

// Starts a press. A thumb only records where it was gripped; an arrow or track part scrolls once
// immediately and arms the delay timer. Both then mark the part as pressed and take the capture.
void Press(SkinScrollBarState& s, uint32_t part, Point screen) {
    bool vertical = IsVertical(part);
    ui::WindowHandle window = s.window;
    if ((part & 0xF) == kPartThumb) {
        ui::ScrollInfo& info = InfoOf(s, vertical);
        info.track_pos = info.pos;
        // DragPosition subtracts this distance, so the thumb does not jump to the pointer. A press
        // at 112 on a thumb starting at 106 stores 6.
        s.drag_offset = Along(vertical, screen) - LayoutOf(s, vertical).thumb_start;
    } else {
        if (ui::GetStyle(window) & kNoArrowPressStyle) {
            return;
        }
        uint32_t code = LineOrPageCode(part);
        // The handler may detach or destroy the window's state, so s must not be used from here
        // on, only the pointer looked up afterwards.
        SkinScrollBarState* now = SendScroll(window, vertical, code);
        if (!now) {
            return;
        }
        // The scroll code goes in the upper half, from where RepeatGoesOn and OnTimer take it back
        // with a shift by 16.
        now->repeat = (code << 16) | ScrollMessage(vertical);
        ui::SetTimer(window, kScrollDelayTimer, kScrollDelayMs);
    }
    SkinScrollBarState* now = SkinScrollBarStateOf(window);
    // The state needs no null test: the thumb path has sent no scroll message, and the other path
    // has just tested it.
    now->pressed_part = part;
    now->tracking = true;
    DrawPartBar(*now, part);
    // With the capture, moves and the release arrive as client messages even outside the window,
    // and WindowProc routes them here while tracking is set.
    ui::SetCapture(window);
}

void Drag(SkinScrollBarState& s, Point screen) {
    bool vertical = IsVertical(s.pressed_part);
    ui::ScrollInfo& info = InfoOf(s, vertical);
    int32_t position =
        DragPosition(LayoutOf(s, vertical), info, Along(vertical, screen), s.drag_offset);
    // Pointer moves that stay within one scroll position send no message. OnNcLButtonDown presets
    // drag_position to the current position for the first comparison.
    if (position == s.drag_position) {
        return;
    }
    // The full position is stored before the message goes out, because the message carries only
    // its low 16 bits: 70000 arrives as 70000 - 65536 = 4464.
    info.track_pos = s.drag_position = position;
    uint32_t code = s.rich_edit ? ui::kSbThumbPosition : ui::kSbThumbTrack;
    SendScroll(s.window, vertical, (uintptr_t(uint16_t(position)) << 16) | code);
}

intptr_t OnMouseMove(SkinScrollBarState& s, intptr_t lparam) {
    // Client mouse messages carry client coordinates, while the bar rectangles are in screen
    // pixels. The non-client messages handled by NcPart carry screen coordinates already.
    Point screen = ui::ClientToScreen(s.window, ui::PointFromParam(lparam));
    if ((s.pressed_part & 0xF) == kPartThumb) {
        Drag(s, screen);
        return 0;
    }
    // During a held arrow or track press no other part can become hot. Leaving the pressed part
    // clears the highlight, which also pauses OnTimer; coming back restores both.
    bool over = PartAt(s, IsVertical(s.pressed_part), screen) == s.pressed_part;
    SetHot(s, over ? s.pressed_part : kPartNone);
    return 0;
}

// Ends a press. The thumb reports its final position followed by the end of scrolling; other parts
// stop their timers and report only the end. The press fields are cleared after these messages,
// then the bar is redrawn in its released look.
intptr_t OnButtonUp(SkinScrollBarState& s, intptr_t lparam) {
    ui::WindowHandle window = s.window;
    uint32_t part = s.pressed_part;
    bool vertical = IsVertical(part);
    Point screen = ui::ClientToScreen(window, ui::PointFromParam(lparam));
    ui::ReleaseCapture();
    // Releasing the capture sends the window a message synchronously, so the state is looked up
    // again. The part was copied beforehand for the same reason.
    SkinScrollBarState* now = SkinScrollBarStateOf(window);
    if (now && (part & 0xF) == kPartThumb) {
        uintptr_t at = (uintptr_t(uint16_t(now->drag_position)) << 16) | ui::kSbThumbPosition;
        now = SendScroll(window, vertical, at);
        now = now ? SendScroll(window, vertical, ui::kSbEndScroll) : nullptr;
        if (now) {
            // Dragging does not update the hot part, and the pointer may have ended up anywhere,
            // so it is determined again here.
            now->hot_part = PartAt(*now, vertical, screen);
        }
    } else if (now) {
        // A release before the first repetition must not leave the delay timer behind.
        ui::KillTimer(window, kScrollDelayTimer);
        ui::KillTimer(window, kScrollRepeatTimer);
        now = SendScroll(window, vertical, ui::kSbEndScroll);
    }
    if (now) {
        now->drag_offset = 0;
        now->repeat = 0;
        now->pressed_part = kPartNone;
        now->tracking = false;
        skin_scroll::DrawBars(*now, vertical ? ui::kSbVert : ui::kSbHorz);
    }
    return 0;
}

// A held page part goes on only while the thumb has not reached the pointer.
bool RepeatGoesOn(SkinScrollBarState& s) {
    bool vertical = IsVertical(s.pressed_part);
    uint32_t code = s.repeat >> 16;
    // Arrow repeats have no stopping point of their own and continue until the button is released.
    if (code != ui::kSbPageUp && code != ui::kSbPageDown) {
        return true;
    }
    BarLayout l = LayoutOf(s, vertical);
    int32_t at = Along(vertical, ui::GetCursorPos());
    // The layout is recomputed on each tick, so it includes the scrolling done by the previous
    // one. Paging down with the pointer at 150 goes on while the thumb ends at 126 and stops once
    // it ends at 150 or beyond.
    return code == ui::kSbPageUp ? at < l.thumb_start : at > l.thumb_end();
}

intptr_t OnTimer(SkinScrollBarState& s, uintptr_t id) {
    ui::WindowHandle window = s.window;
    if (id == kScrollDelayTimer) {
        // The delay timer serves once and is replaced by the repeat timer. This tick scrolls
        // nothing itself; the first repetition comes one repeat interval later.
        ui::KillTimer(window, kScrollDelayTimer);
        ui::SetTimer(window, kScrollRepeatTimer, kScrollRepeatMs);
        return 0;
    }
    // A tick that arrives without a press ends the timer.
    if (s.pressed_part == kPartNone) {
        ui::KillTimer(window, kScrollRepeatTimer);
        return 0;
    }
    if (s.pressed_part != s.hot_part) {
        return 0;  // the pointer left the part: paused
    }
    if (!RepeatGoesOn(s)) {
        // Killing the timer is final for this press: moving the pointer further along the track
        // does not start paging again.
        ui::KillTimer(window, kScrollRepeatTimer);
        return 0;
    }
    SendScroll(window, IsVertical(s.pressed_part), s.repeat >> 16);
    return 0;
}

// Calls the previous procedure with the scroll styles removed, so that it
// neither reserves nor paints bars of its own.
intptr_t CallWithoutStyles(SkinScrollBarState& s, uint32_t message, uintptr_t wparam,
                           intptr_t lparam) {
    // The window, procedure and style are copied because the call below may detach the state.
    ui::WindowHandle window = s.window;
    ui::WindowProc previous = s.previous_proc;
    uint32_t style = ui::GetStyle(window);
    if (!(style & kScrollStyles)) {
        return ui::CallWindowProc(previous, window, message, wparam, lparam);
    }
    // Changing the style sends style messages to this same window; OnStyleChanged drops them while
    // the guard is set. It stays set until the styles are back.
    s.style_guard = true;
    ui::SetStyle(window, style & ~kScrollStyles);
    intptr_t result = ui::CallWindowProc(previous, window, message, wparam, lparam);
    // Only the saved scroll bits are added to the style as it is now, so other style changes made
    // by the previous procedure survive.
    ui::SetStyle(window, ui::GetStyle(window) | (style & kScrollStyles));
    if (SkinScrollBarState* now = SkinScrollBarStateOf(window)) {
        now->style_guard = false;
    }
    return result;
}

intptr_t OnNcCalcSize(SkinScrollBarState& s, uintptr_t wparam, intptr_t lparam) {
    bool left_layout = s.left_layout;
    // The style must be read as it stands outside the call; the previous procedure sees it without
    // the scroll bits.
    uint32_t style = ui::GetStyle(s.window);
    intptr_t result = CallWithoutStyles(s, ui::kWmNcCalcSize, wparam, lparam);
    // Whether wparam is zero or not, lparam points at data that begins with the proposed
    // rectangle, so one cast serves both forms.
    auto* rect = reinterpret_cast<Rect*>(lparam);
    if (!rect) {
        return result;
    }
    // Room is taken only when something remains: a height of 17 shrinks to 1, while 16 is left
    // alone.
    if ((style & ui::kWsHScroll) && rect->Height() > kSkinBarWidth) {
        rect->bottom -= kSkinBarWidth;
    }
    if ((style & ui::kWsVScroll) && rect->Width() > kSkinBarWidth) {
        (left_layout ? rect->left : rect->right) += left_layout ? kSkinBarWidth : -kSkinBarWidth;
    }
    return result;
}

intptr_t OnNcPaint(SkinScrollBarState& s, uintptr_t wparam, intptr_t lparam) {
    ui::WindowHandle window = s.window;
    if (!ui::IsWindowVisible(window)) {
        return 0;
    }
    // The previous procedure paints its frame first and the bars go on top. Its handler may detach
    // the state, hence the new lookup.
    intptr_t result = CallWithoutStyles(s, ui::kWmNcPaint, wparam, lparam);
    if (SkinScrollBarState* now = SkinScrollBarStateOf(window)) {
        skin_scroll::DrawBars(*now, ui::kSbBoth);
    }
    return result;
}

intptr_t OnNcHitTest(SkinScrollBarState& s, uintptr_t wparam, intptr_t lparam) {
    Point p = ui::PointFromParam(lparam);
    // The bars lie outside the client rectangle, in the strips OnNcCalcSize reserved. The code
    // returned here comes back as the hit value of the non-client mouse messages.
    ScrollBarFrame f = ScreenFrame(s);
    if (f.vertical.Contains(p)) {
        return ui::kHtVScroll;
    }
    if (f.horizontal.Contains(p)) {
        return ui::kHtHScroll;
    }
    if (f.size_box.Contains(p)) {
        return ui::kHtGrowBox;
    }
    return ui::CallWindowProc(s.previous_proc, s.window, ui::kWmNcHitTest, wparam, lparam);
}

// The part of a non-client press or move on a bar; kPartNone when the bar has
// no thumb or the point is on no part.
uint32_t NcPart(SkinScrollBarState& s, uintptr_t hit, intptr_t lparam) {
    bool vertical = hit == uintptr_t(ui::kHtVScroll);
    // Without a thumb there is nothing to scroll, so the arrows neither light up nor take a press.
    if (!HasThumb(InfoOf(s, vertical))) {
        return kPartNone;
    }
    return PartAt(s, vertical, ui::PointFromParam(lparam));
}

bool IsBarHit(uintptr_t hit) {
    return hit == uintptr_t(ui::kHtHScroll) || hit == uintptr_t(ui::kHtVScroll);
}

intptr_t OnNcMouseMove(SkinScrollBarState& s, uintptr_t hit, intptr_t lparam) {
    ui::WindowHandle window = s.window;
    // A leave request works once. The flag avoids asking again on each move, and kWmNcMouseLeave
    // clears it so that the next entry asks anew.
    if (!s.leave_tracking && !s.tracking) {
        s.leave_tracking = ui::TrackMouseEvent({ui::kTmeLeave | ui::kTmeNonClient, window, 0});
    }
    if (hit == uintptr_t(ui::kHtGrowBox)) {
        SetHot(s, kPartNone);
    } else if (IsBarHit(hit)) {
        uint32_t part = NcPart(s, hit, lparam);
        if (part == kPartNone) {
            return 0;
        }
        SetHot(s, part);
    }
    return ui::CallWindowProc(s.previous_proc, window, ui::kWmNcMouseMove, hit, lparam);
}

intptr_t OnNcLButtonDown(SkinScrollBarState& s, uintptr_t hit, intptr_t lparam) {
    // Presses on the bars are not passed on, since the system's default handling would start a
    // scroll loop of its own.
    if (!IsBarHit(hit)) {
        return ui::CallWindowProc(s.previous_proc, s.window, ui::kWmNcLButtonDown, hit, lparam);
    }
    uint32_t part = NcPart(s, hit, lparam);
    if (part == kPartNone) {
        return 0;
    }
    // The part must be hot as well as pressed for the painter to show it as pressed.
    s.hot_part = part;
    // A thumb released without being moved then reports the position it already had.
    s.drag_position = InfoOf(s, IsVertical(part)).pos;
    Press(s, part, ui::PointFromParam(lparam));
    return 0;
}

intptr_t OnStyleChanged(SkinScrollBarState& s, uintptr_t wparam, intptr_t lparam) {
    if (s.style_guard) {
        return 0;
    }
    auto* change = reinterpret_cast<const ui::StyleStruct*>(lparam);
    if (int32_t(wparam) == ui::kGwlExStyle && change) {
        // Switching sides moves the vertical bar to the other edge, so the client area has to be
        // worked out again.
        bool left = change->new_style & ui::kWsExLeftScrollBar;
        if (left != s.left_layout) {
            s.left_layout = left;
            RedrawFrame(s.window);
        }
    }
    SkinScrollBarState* now = SkinScrollBarStateOf(s.window);
    return now ? ui::CallWindowProc(now->previous_proc, now->window, ui::kWmStyleChanged, wparam,
                                    lparam)
               : 0;
}

}  // namespace

namespace skin_scroll {

uint32_t DisabledBits(const SkinScrollBarState& s, bool vertical) {
    // Bits 0 and 1 belong to the horizontal bar, bits 2 and 3 to the vertical one: 12 gives 3 for
    // vertical and 0 for horizontal. Drawing and hit testing treat any set bit as disabling the
    // whole bar.
    return vertical ? (s.disabled_arrows >> 2) & 3 : s.disabled_arrows & 3;
}

bool EnableScrollBar(ui::WindowHandle window, int32_t bar, uint32_t arrows) {
    SkinScrollBarState* s = SkinScrollBarStateOf(window);
    if (!s || bar == ui::kSbCtl) {
        return false;
    }
    bool changed = false;
    uint32_t style = ui::GetStyle(window);
    for (bool vertical : {false, true}) {
        int32_t which = vertical ? ui::kSbVert : ui::kSbHorz;
        if (bar != which && bar != ui::kSbBoth) {
            continue;
        }
        uint32_t shift = vertical ? 2 : 0;
        uint32_t old = s->disabled_arrows;
        // Non-zero arrows add to those already disabled: 1 followed by 2 leaves 3. Zero enables
        // both arrows of the bar and leaves the other bar's bits alone.
        s->disabled_arrows = arrows ? old | ((arrows & 3) << shift) : old & ~(3u << shift);
        if (s->disabled_arrows != old) {
            changed = true;
            if (style & (vertical ? ui::kWsVScroll : ui::kWsHScroll)) {
                DrawBars(*s, which);
            }
        }
    }
    return changed;
}

// Stores the given fields, then shows, hides, disables or redraws the bar as they require. Range,
// page and position are handled in that order because each is limited by the ones before it.
int32_t SetScrollInfo(ui::WindowHandle window, int32_t bar, const ui::ScrollInfo* in, bool redraw) {
    SkinScrollBarState* s = SkinScrollBarStateOf(window);
    if (!s || !in || bar == ui::kSbCtl) {
        return 0;
    }
    bool vertical = bar == ui::kSbVert;
    uint32_t bit = vertical ? ui::kWsVScroll : ui::kWsHScroll;
    ui::ScrollInfo& info = InfoOf(*s, vertical);
    redraw = redraw && ui::IsWindowVisible(window);
    bool shown = ui::GetStyle(window) & bit;
    uint32_t mask = in->mask;
    // A hidden bar can only be brought back by a call that carries a range; other calls store
    // nothing.
    if (!shown && !(mask & ui::kSifRange)) {
        return 0;
    }
    int32_t before = info.pos;
    bool changed = false;
    auto store = [&changed](auto& field, auto value) {
        if (field != value) {
            field = value;
            changed = true;
        }
    };
    if (mask & ui::kSifRange) {
        store(info.min, in->min);
        store(info.max, std::max(in->max, in->min));
    }
    if (mask & (ui::kSifRange | ui::kSifPage)) {
        uint32_t page = (mask & ui::kSifPage) ? in->page : info.page;
        // A new range limits the old page too. The range 0 to 99 allows a page of at most 100; the
        // sum is 64-bit because the full 32-bit range has 2^32 steps.
        uint64_t limit = uint64_t(std::llabs(int64_t(info.max) - info.min)) + 1;
        store(info.page, uint32_t(std::min<uint64_t>(page, limit)));
    }
    if (mask & (ui::kSifRange | ui::kSifPage | ui::kSifPos)) {
        int32_t pos = (mask & ui::kSifPos) ? in->pos : info.pos;
        // The last position still shows a full page: max 99 with page 10 gives 90. Without a page
        // it is max itself.
        int64_t top = info.page == 0 ? info.max : int64_t(info.max) - (int64_t(info.page) - 1);
        pos = pos < info.min ? info.min : int32_t(std::min<int64_t>(pos, top));
        store(info.pos, pos);
    }
    if ((mask & ui::kSifTrackPos) && info.track_pos != in->track_pos) {
        store(info.track_pos, in->track_pos);
    }
    // The exits that return this value give the position before the call if the call set one,
    // otherwise the current one.
    int32_t result = (mask & ui::kSifPos) ? before : info.pos;
    bool needed = shown;
    if (mask & ui::kSifRange && info.min == info.max) {
        needed = false;
    } else if (mask & (ui::kSifRange | ui::kSifPage)) {
        // The range 0 to 99 needs a bar for page 99 but not for page 100, which shows everything
        // at once.
        needed = int64_t(info.max) - info.min >= int64_t(info.page);
    }
    if (changed || (mask & ui::kSifDisableNoScroll)) {
        uint32_t style = ui::GetStyle(window);
        // With this flag a visible bar that is not needed stays in place with its arrows disabled
        // instead of vanishing.
        bool disable_no_scroll = (mask & ui::kSifDisableNoScroll) && shown;
        bool keep = disable_no_scroll || needed;
        if (bool(style & bit) != keep) {
            ui::SetStyle(window, keep ? style | bit : style & ~bit);
        }
        if (disable_no_scroll) {
            needed = int64_t(info.max) - info.min >= int64_t(info.page);
            EnableScrollBar(window, bar, needed ? ui::kEsbEnableBoth : ui::kEsbDisableBoth);
        } else if (shown != needed) {
            // Showing or hiding the bar changes the client area, so the frame is recalculated
            // instead of only drawing the bar.
            RedrawFrame(window);
            return result;
        }
        // The style and frame calls above send messages whose handlers may detach the state.
        s = SkinScrollBarStateOf(window);
        if (!s) {
            return result;
        }
        if (!needed || !redraw) {
            return InfoOf(*s, vertical).pos;
        }
    } else if (!shown || !redraw) {
        return result;
    }
    if (ui::GetStyle(window) & bit) {
        DrawBars(*s, bar);
    } else if ((in->mask & ui::kSifPage) && info.min < info.max) {
        RedrawFrame(window);
    }
    return InfoOf(*s, vertical).pos;
}

intptr_t WindowProc(ui::WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    SkinScrollBarState* s = SkinScrollBarStateOf(window);
    // After detaching, messages that still arrive here go to the default procedure, as the
    // previous one is no longer known.
    if (!s) {
        return ui::DefWindowProc(window, message, wparam, lparam);
    }
    switch (message) {
        case ui::kWmNcCalcSize:
            return OnNcCalcSize(*s, wparam, lparam);
        case ui::kWmNcPaint:
            return OnNcPaint(*s, wparam, lparam);
        case ui::kWmNcHitTest:
            return OnNcHitTest(*s, wparam, lparam);
        case ui::kWmNcMouseMove:
            return OnNcMouseMove(*s, wparam, lparam);
        case ui::kWmNcMouseLeave:
            s->leave_tracking = false;
            // During a press the hot part is left to OnMouseMove and OnButtonUp.
            if (!s->tracking) {
                SetHot(*s, kPartNone);
            }
            return 0;
        case ui::kWmNcLButtonDown:
            return OnNcLButtonDown(*s, wparam, lparam);
        case ui::kWmNcLButtonDblClk:
        case ui::kWmNcRButtonDblClk:
            return 0;
        case ui::kWmMouseMove:
            if (s->tracking && (wparam & ui::kMkLButton)) {
                return OnMouseMove(*s, lparam);
            }
            break;
        case ui::kWmLButtonUp:
            if (s->tracking) {
                return OnButtonUp(*s, lparam);
            }
            break;
        case ui::kWmTimer:
            // Timers with other ids belong to the window itself and go on to the previous
            // procedure.
            if (wparam == kScrollDelayTimer || wparam == kScrollRepeatTimer) {
                return OnTimer(*s, wparam);
            }
            break;
        case ui::kWmStyleChanged:
            return OnStyleChanged(*s, wparam, lparam);
        case ui::kWmNcDestroy: {
            // The previous procedure handles the destruction while the state still exists. After
            // the detach s must not be used, so the result is kept aside.
            intptr_t result = ui::CallWindowProc(s->previous_proc, window, message, wparam, lparam);
            SkinScrollBar_Detach(window);
            return result;
        }
    }
    return ui::CallWindowProc(s->previous_proc, window, message, wparam, lparam);
}

}  // namespace skin_scroll
