/*
 * Turns raw display events into window messages and keeps the pointer and keyboard state they
 * depend on. Events enter through the sink set by ConnectDisplayEvents or through the Inject
 * calls, wait in the queue of the window's thread, and TranslateInput then makes a message of each
 * or deals with it on the spot. Position, held buttons, capture and cursor belong to the process
 * and sit behind one lock; focus, hover and leave tracking, click history and hooks belong to each
 * thread's InputState. The pointer lock is released before messages are sent or the window tree is
 * asked, because handlers may call back into these functions.
 */
#include "platform/ui/input.h"

#include <cairo.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#include "platform/base/clock.h"
#include "platform/base/thread.h"
#include "platform/gdi/image.h"
#include "platform/ui/constants.h"
#include "platform/ui/internal.h"
#include "platform/ui/messaging.h"
#include "platform/ui/painting.h"
#include "platform/ui/thread_queue.h"
#include "platform/ui/window_node.h"
#include "platform/ui/windows.h"

namespace platform::ui {
namespace {

using display::MouseButton;
using display::WindowEvent;
using display::WindowEventKind;

// Half the side of the square the pointer may move in and still count as
// resting (hover) or clicking twice on one spot.
constexpr int32_t kHoverSlop = 2;
constexpr int32_t kDoubleClickSlop = 2;

// The process's pointer: one for all threads, as there is one mouse.
struct Pointer {
    // Guards the fields below. It is not recursive, so holding it across SendMessage would
    // deadlock a handler that calls GetCursorPos or SetCapture.
    std::mutex lock;
    // Screen pixels. Injected input sets it at once, an event from the display only when its
    // thread translates it.
    Point position;
    uint32_t held = 0;  // display::kMod* bits of buttons and modifier keys
    WindowHandle capture = kNoWindow;
    uint32_t cursor = kIdcArrow;
    // The pictures are shared and constant, so one that is replaced lives on for whoever still
    // holds it.
    std::map<uint32_t, std::shared_ptr<const display::CursorImage>> images;  // callers' cursors
};

Pointer& ThePointer() {
    // Created on first use and not deleted, so threads still running at process exit can go on
    // using it.
    static auto* pointer = new Pointer();
    return *pointer;
}

uint64_t NowUs() {
    return MonotonicMicros();
}

uintptr_t KeyFlags(uint32_t modifiers) {
    uintptr_t flags = 0;
    flags |= (modifiers & display::kModLeftButton) ? kMkLButton : 0;
    flags |= (modifiers & display::kModRightButton) ? kMkRButton : 0;
    flags |= (modifiers & display::kModMiddleButton) ? kMkMButton : 0;
    flags |= (modifiers & display::kModShift) ? kMkShift : 0;
    flags |= (modifiers & display::kModControl) ? kMkControl : 0;
    return flags;
}

uint32_t ButtonBit(MouseButton button) {
    switch (button) {
        case MouseButton::kLeft:
            return display::kModLeftButton;
        case MouseButton::kRight:
            return display::kModRightButton;
        case MouseButton::kMiddle:
            return display::kModMiddleButton;
        case MouseButton::kNone:
            break;
    }
    return 0;
}

// Client message of a button event: down, up or double click.
uint32_t ButtonMessage(MouseButton button, bool down, bool double_click) {
    // Relies on the numbers of each button running down, up, double click: a left release is
    // kWmLButtonDown + 1, a left double click kWmLButtonDown + 2. Whatever is neither left nor
    // right counts as the middle button.
    uint32_t base = button == MouseButton::kLeft    ? kWmLButtonDown
                    : button == MouseButton::kRight ? kWmRButtonDown
                                                    : kWmMButtonDown;
    return down ? (double_click ? base + 2 : base) : base + 1;
}

// The non-client message matching a client mouse message.
uint32_t NonClientMessage(uint32_t client_message) {
    // Holds only while both ranges keep the same order and spacing: the message n above
    // kWmMouseMove becomes the one n above kWmNcMouseMove.
    return client_message - kWmMouseMove + kWmNcMouseMove;
}

display::CursorShape ShapeOf(uint32_t cursor) {
    switch (cursor) {
        case kIdcArrow:
            return display::CursorShape::kArrow;
        case kIdcHand:
            return display::CursorShape::kHand;
        case kIdcSizeAll:
            return display::CursorShape::kSizeAll;
        case kIdcWait:
            return display::CursorShape::kWait;
    }
    return display::CursorShape::kCross;
}

// The pixels of a PNG as a cursor picture; null when unreadable or the
// hotspot lies outside.
std::shared_ptr<const display::CursorImage> CursorImageFromPng(const uint8_t* png, size_t size,
                                                               Point hotspot) {
    std::unique_ptr<gdi::Image> image = gdi::Image::FromPng(png, size);
    if (!image || !Rect::FromSize(image->size()).Contains(hotspot)) {
        return nullptr;
    }
    auto cursor = std::make_shared<display::CursorImage>();
    cursor->size = image->size();
    cursor->hotspot = hotspot;
    cursor->pixels.resize(size_t(image->width()) * size_t(image->height()));
    cairo_surface_t* surface = image->native();
    // Cairo wants a flush before its pixels are read directly, or pending drawing could be missing
    // from them.
    cairo_surface_flush(surface);
    // Without alpha the top byte of a pixel is undefined: opaque.
    uint32_t opaque =
        cairo_image_surface_get_format(surface) == CAIRO_FORMAT_ARGB32 ? 0 : 0xFF000000;
    const uint8_t* data = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    for (int32_t y = 0; y < image->height(); ++y) {
        uint32_t* out = cursor->pixels.data() + size_t(y) * size_t(image->width());
        // Source rows lie stride bytes apart while the cursor's rows are packed, hence a copy per
        // row. For a picture 3 pixels wide each copy takes 12 bytes, and row 2 starts at pixel 6.
        std::memcpy(out, data + ptrdiff_t{y} * stride, size_t(image->width()) * 4);
        for (int32_t x = 0; x < image->width(); ++x) {
            // In a surface without alpha 0x00112233 becomes 0xFF112233; for ARGB32 the mask is 0
            // and the pixel stays as it is.
            out[x] |= opaque;
        }
    }
    return cursor;
}

bool ClassWantsDoubleClicks(WindowHandle window) {
    TreeHold hold(TreeLock());
    WindowNode* node = FindNodeLocked(window);
    return node && (node->window_class->style & kCsDblClks);
}

// The top-level window that input at a screen point goes to.
WindowHandle InputTargetTopLevel(Point screen) {
    WindowHandle capture;
    {
        std::lock_guard<std::mutex> hold(ThePointer().lock);
        capture = ThePointer().capture;
    }
    // A capture whose window has been destroyed is passed over, and the window under the point
    // decides instead.
    if (capture != kNoWindow && IsWindow(capture)) {
        return GetAncestorTopLevel(capture);
    }
    WindowHandle under = WindowFromPoint(screen);
    return under == kNoWindow ? kNoWindow : GetAncestorTopLevel(under);
}

bool Deliver(WindowHandle top, const WindowEvent& event) {
    // The item goes to the queue of the window's own thread, so injection works from another
    // thread. The shared pointer keeps the node alive during the call.
    std::shared_ptr<WindowNode> node = FindShared(top);
    return node && node->queue->AddInput({top, event});
}

bool InjectAt(Point screen, WindowEvent event) {
    WindowHandle top = InputTargetTopLevel(screen);
    if (top == kNoWindow) {
        return false;
    }
    Point origin = GetWindowRect(top).Origin();
    // Events carry points relative to the top-level window's corner, and TranslateMouse adds the
    // corner back. Screen point (150, 90) over a window at (100, 50) travels as (50, 40).
    event.point = {screen.x - origin.x, screen.y - origin.y};
    return Deliver(top, event);
}

void PostLeave(InputState& state) {
    // Read before the request is cleared below. A leave message ends the whole request, a pending
    // hover included.
    bool non_client = state.tracking.flags & kTmeNonClient;
    PostMessage(state.tracking.window, non_client ? kWmNcMouseLeave : kWmMouseLeave, 0, 0);
    state.tracking = {};
    state.hover_due_us = 0;
}

// The window under the pointer that takes the input, and its hit-test code.
// Windows that answer "transparent" pass the pointer on to their parent.
WindowHandle HitWindow(WindowHandle top, Point screen, intptr_t* hit) {
    for (WindowHandle w = WindowFromPoint(screen); w != kNoWindow; w = GetParent(w)) {
        // The window now at this point belongs to another top-level window than the one the event
        // was queued for, so the event has no taker.
        if (GetAncestorTopLevel(w) != top && w != top) {
            return kNoWindow;
        }
        *hit = SendMessage(w, kWmNcHitTest, 0, PointParam(screen));
        if (*hit != kHtTransparent) {
            return w;
        }
        if (w == top) {
            break;
        }
    }
    return kNoWindow;
}

bool IsDoubleClick(InputState& state, WindowHandle target, uint32_t down_message, Point screen) {
    uint32_t now = TickCount32();
    // Both limits are inclusive: a second press 500 ms later and 2 pixels away still counts, one 3
    // pixels away does not. The same button must hit the same window, and the class is asked last
    // since that takes the tree lock.
    bool twice = state.last_click_window == target && state.last_click_message == down_message &&
                 now - state.last_click_time <= kDoubleClickMs &&
                 std::abs(screen.x - state.last_click_point.x) <= kDoubleClickSlop &&
                 std::abs(screen.y - state.last_click_point.y) <= kDoubleClickSlop &&
                 ClassWantsDoubleClicks(target);
    // Forgetting the window after a double click makes a third quick press start a new pair: four
    // fast presses give single, double, single, double.
    state.last_click_window = twice ? kNoWindow : target;
    state.last_click_message = down_message;
    state.last_click_time = now;
    state.last_click_point = screen;
    return twice;
}

void UpdateTracking(InputState& state, WindowHandle target, bool client, Point screen) {
    TrackMouseRequest& t = state.tracking;
    if (t.flags == 0) {
        return;
    }
    bool non_client = t.flags & kTmeNonClient;
    // The two flags being equal means the wrong area: a client request (non_client false) with the
    // pointer on the frame (client false) has been left, even though the window is the same.
    if (t.window != target || non_client == client) {
        if (t.flags & kTmeLeave) {
            PostLeave(state);
        } else {
            // A request for hover alone ends without a message.
            state.tracking = {};
            state.hover_due_us = 0;
        }
        return;
    }
    // Only a move past the slop restarts the rest time, measured from the new spot. With the
    // origin at (10, 10), a move to (12, 10) keeps the deadline and one to (13, 10) sets a new
    // one.
    if ((t.flags & kTmeHover) && (std::abs(screen.x - state.hover_origin.x) > kHoverSlop ||
                                  std::abs(screen.y - state.hover_origin.y) > kHoverSlop)) {
        state.hover_origin = screen;
        state.hover_due_us = NowUs() + uint64_t(t.hover_ms) * 1000;
    }
}

bool TranslateMouse(ThreadQueue& queue, WindowHandle top, const WindowEvent& e, Message* out) {
    if (!IsWindow(top)) {
        return false;
    }
    Point origin = GetWindowRect(top).Origin();
    Point screen{origin.x + e.point.x, origin.y + e.point.y};
    WindowHandle capture;
    {
        std::lock_guard<std::mutex> hold(ThePointer().lock);
        // Stored before the target is known, so the position is right even when the event is
        // dropped further down.
        ThePointer().position = screen;
        capture = ThePointer().capture;
    }
    intptr_t hit = kHtClient;
    WindowHandle target = kNoWindow;
    // The capture counts here only when its window belongs to this queue's thread. It then takes
    // the event without a hit test, and hit stays kHtClient, so the message has client
    // coordinates.
    if (capture != kNoWindow && IsWindow(capture) &&
        GetWindowThreadId(capture) == queue.thread_id()) {
        target = capture;
    } else {
        capture = kNoWindow;
        target = HitWindow(top, screen, &hit);
    }
    InputState& state = queue.input();
    // Input for a disabled window is dropped here, not passed to its parent, and leaves tracking
    // and click history as they were.
    if (target == kNoWindow || !IsWindowEnabled(target)) {
        return false;
    }
    bool client = hit == kHtClient;
    UpdateTracking(state, target, client, screen);
    state.under_pointer = target;

    uint32_t message = kWmMouseMove;
    bool down = e.kind == WindowEventKind::kButtonDown;
    if (e.kind == WindowEventKind::kButtonDown || e.kind == WindowEventKind::kButtonUp) {
        uint32_t down_message = ButtonMessage(e.button, true, false);
        // Releases must not reach IsDoubleClick, which records each call as the latest press and
        // would lose the one before.
        bool twice = down && IsDoubleClick(state, target, down_message, screen);
        message = ButtonMessage(e.button, down, twice);
    }
    if (capture == kNoWindow && e.kind != WindowEventKind::kWheel) {
        uint32_t shown = client ? message : NonClientMessage(message);
        // Sent before the mouse message is handed out, so the window can choose its cursor first.
        // The low word holds the hit code, cut to 16 bits so that a negative code does not spill
        // into the message number in the high word.
        SendMessage(target, kWmSetCursor, ToParam(target),
                    intptr_t((uint32_t(shown) << 16) | uint16_t(hit)));
    }
    uintptr_t keys = KeyFlags(e.modifiers);
    // Tested before the client area, so a wheel turn over the frame gives the same message, in
    // screen coordinates. The delta fills bits 16 to 31 as a signed 16-bit value: -120 is stored
    // there as 0xFF88.
    if (e.kind == WindowEventKind::kWheel) {
        *out = Message{target,
                       kWmMouseWheel,
                       (uintptr_t(uint16_t(int16_t(e.wheel_delta))) << 16) | keys,
                       PointParam(screen),
                       TickCount32(),
                       screen};
    } else if (client) {
        *out = Message{target,        message, keys, PointParam(ScreenToClient(target, screen)),
                       TickCount32(), screen};
    } else {
        *out = Message{target,         NonClientMessage(message),
                       uintptr_t(hit), PointParam(screen),
                       TickCount32(),  screen};
    }
    return true;
}

bool TranslateKey(ThreadQueue& queue, WindowHandle top, const WindowEvent& e, Message* out) {
    bool up = e.kind == WindowEventKind::kKeyUp;
    // A press gives 1, the repeat count, and a release 0xC0000001, with bits 30 and 31 set.
    intptr_t flags = intptr_t(1 | (up ? 0xC0000000u : 0));
    InputState& state = queue.input();
    if (!state.hooks.empty()) {
        // Copied out of the list because a hook may remove itself while it runs, which would
        // destroy the function being called.
        KeyboardHook hook = state.hooks.front().proc;  // it calls the next one itself
        if (hook(kHcAction, e.key, flags) != 0) {
            return false;
        }
    }
    // Looked up after the hook has run, so a focus it changed or a window it destroyed is taken
    // into account. Without a live focus window the key goes to the top-level one.
    WindowHandle target = IsWindow(state.focus) ? state.focus : top;
    if (!IsWindow(target)) {
        return false;
    }
    *out = Message{target, up ? kWmKeyUp : kWmKeyDown, e.key, flags, TickCount32(), GetCursorPos()};
    return true;
}

// The window manager moved or resized a top-level window.
void ApplyScreenBounds(WindowHandle top, const Rect& bounds) {
    // Taken before the node is overwritten, as the comparisons below decide by it which messages
    // are sent.
    Rect old = GetWindowRect(top);
    {
        TreeHold hold(TreeLock());
        WindowNode* node = FindNodeLocked(top);
        if (!node || node->parent) {
            return;
        }
        node->rect = bounds;
    }
    bool sized = old.GetSize() != bounds.GetSize();
    if (sized) {
        // Must come before the client rectangle is read for the two messages below, and outside
        // the tree lock taken above.
        RecalcFrame(top);
    }
    if (old.Origin() != bounds.Origin()) {
        // The move message reports the corner of the client area on the screen, not that of the
        // whole window.
        Rect client = GetClientRect(top);
        Point at = ClientToScreen(top, client.Origin());
        SendMessage(top, kWmMove, 0, PointParam(at));
    }
    if (sized) {
        Rect client = GetClientRect(top);
        SendMessage(top, kWmSize, kSizeRestored, PointParam({client.Width(), client.Height()}));
        RedrawWindow(top, nullptr, kRdwInvalidate | kRdwErase | kRdwFrame | kRdwAllChildren);
    }
    RefreshPresenters(top);
}

}  // namespace

// True only when out holds a message to dispatch. False means that the event was dealt with here
// or dropped, and out is then not to be used.
bool TranslateInput(ThreadQueue& queue, const InputItem& item, Message* out) {
    const WindowEvent& e = item.event;
    switch (e.kind) {
        case WindowEventKind::kMouseMove:
        case WindowEventKind::kButtonDown:
        case WindowEventKind::kButtonUp:
        case WindowEventKind::kWheel:
            return TranslateMouse(queue, item.top_level, e, out);
        case WindowEventKind::kMouseLeave:
            // Only a request that asked for leave gets the message. A hover request stays in
            // place, but CheckHover posts nothing while under_pointer is kNoWindow.
            if (queue.input().tracking.flags & kTmeLeave) {
                PostLeave(queue.input());
            }
            queue.input().under_pointer = kNoWindow;
            return false;
        case WindowEventKind::kKeyDown:
        case WindowEventKind::kKeyUp:
            return TranslateKey(queue, item.top_level, e, out);
        case WindowEventKind::kMoved:
        case WindowEventKind::kResized:
            ApplyScreenBounds(item.top_level, e.bounds);
            return false;
        case WindowEventKind::kCloseRequest:
            *out = Message{item.top_level, kWmClose, 0, 0, TickCount32(), {}};
            return IsWindow(item.top_level);
        // No message comes of these, though the sink has already taken the held keys from them.
        case WindowEventKind::kFocusIn:
        case WindowEventKind::kFocusOut:
            break;
    }
    return false;
}

// Posts the hover message once its deadline has passed. now_us must come from the same monotonic
// clock as NowUs, which set the deadline.
void CheckHover(ThreadQueue& queue, uint64_t now_us) {
    InputState& state = queue.input();
    if (state.hover_due_us == 0 || now_us < state.hover_due_us) {
        return;
    }
    // Cleared before the checks, so a deadline is used up even when the pointer has gone elsewhere
    // and nothing is posted.
    state.hover_due_us = 0;
    TrackMouseRequest& t = state.tracking;
    if (!(t.flags & kTmeHover) || state.under_pointer != t.window) {
        return;
    }
    // Only the hover part is spent; a leave asked for in the same request still waits for the
    // pointer to go.
    t.flags &= ~kTmeHover;
    Point screen = GetCursorPos();
    uintptr_t keys;
    {
        std::lock_guard<std::mutex> hold(ThePointer().lock);
        keys = KeyFlags(ThePointer().held);
    }
    bool non_client = t.flags & kTmeNonClient;
    PostMessage(t.window, non_client ? kWmNcMouseHover : kWmMouseHover, keys,
                PointParam(non_client ? screen : ScreenToClient(t.window, screen)));
}

// With no hover pending the answer is the largest value, so taking the minimum with other
// deadlines needs no special case.
uint64_t HoverDeadline(ThreadQueue& queue) {
    uint64_t due = queue.input().hover_due_us;
    return due == 0 ? UINT64_MAX : due;
}

// Removes a window from the pointer and from the calling thread's input state, without sending
// capture or focus messages. Focus, tracking and clicks are reached only through the current
// thread's queue, so it has to run on the window's own thread.
void ForgetWindowInput(WindowHandle window) {
    {
        std::lock_guard<std::mutex> hold(ThePointer().lock);
        if (ThePointer().capture == window) {
            ThePointer().capture = kNoWindow;
        }
    }
    std::shared_ptr<ThreadQueue> queue = ThreadQueue::CurrentIfAny();
    if (!queue) {
        return;
    }
    InputState& state = queue->input();
    if (state.focus == window) {
        state.focus = kNoWindow;
    }
    if (state.tracking.window == window) {
        state.tracking = {};
        state.hover_due_us = 0;
    }
    if (state.under_pointer == window) {
        state.under_pointer = kNoWindow;
    }
    if (state.last_click_window == window) {
        state.last_click_window = kNoWindow;
    }
}

void ConnectDisplayEvents(WindowHandle window, display::Window& display,
                          const std::shared_ptr<ThreadQueue>& queue) {
    // A weak reference, so the sink does not keep the queue alive; events that come after the
    // queue has gone are dropped.
    std::weak_ptr<ThreadQueue> weak = queue;
    display.SetEventSink([window, weak](const WindowEvent& event) {
        if (auto q = weak.lock()) {
            // Moves, resizes and close requests leave the held bits alone. Other kinds replace
            // them all, so a key held by InjectKey lasts only until the next such event from the
            // display.
            if (event.kind != WindowEventKind::kMoved && event.kind != WindowEventKind::kResized &&
                event.kind != WindowEventKind::kCloseRequest) {
                std::lock_guard<std::mutex> hold(ThePointer().lock);
                ThePointer().held = event.modifiers;
            }
            q->AddInput({window, event});
        }
    });
}

WindowHandle SetCapture(WindowHandle window) {
    if (!IsWindow(window)) {
        return kNoWindow;
    }
    WindowHandle previous;
    {
        std::lock_guard<std::mutex> hold(ThePointer().lock);
        previous = std::exchange(ThePointer().capture, window);
    }
    // Taking the capture again for the same window sends nothing. A real change tells the old
    // holder who the new one is.
    if (previous != kNoWindow && previous != window) {
        SendMessage(previous, kWmCaptureChanged, 0, intptr_t(ToParam(window)));
    }
    return previous;
}

bool ReleaseCapture() {
    WindowHandle previous;
    {
        std::lock_guard<std::mutex> hold(ThePointer().lock);
        previous = std::exchange(ThePointer().capture, kNoWindow);
    }
    // The capture is already cleared when the old holder hears of it, so its handler may take a
    // new one. The holder may belong to another thread, and the result is true even when nothing
    // was held.
    if (previous != kNoWindow) {
        SendMessage(previous, kWmCaptureChanged, 0, 0);
    }
    return true;
}

WindowHandle GetCapture() {
    WindowHandle capture;
    {
        std::lock_guard<std::mutex> hold(ThePointer().lock);
        capture = ThePointer().capture;
    }
    // A capture held by another thread's window is reported as none.
    return IsWindow(capture) && GetWindowThreadId(capture) == CurrentThreadId() ? capture
                                                                                : kNoWindow;
}

WindowHandle SetFocus(WindowHandle window) {
    InputState& state = ThreadQueue::Current()->input();
    WindowHandle previous = state.focus;
    if (window != kNoWindow && !IsWindow(window)) {
        return kNoWindow;
    }
    if (previous == window) {
        return previous;
    }
    // Changed before either message is sent, so handlers that call GetFocus see the new window. An
    // invalid handle has returned above with the focus untouched, while kNoWindow clears it.
    state.focus = window;
    if (IsWindow(previous)) {
        SendMessage(previous, kWmKillFocus, ToParam(window), 0);
    }
    if (window != kNoWindow) {
        SendMessage(window, kWmSetFocus, ToParam(previous), 0);
    }
    return previous;
}

WindowHandle GetFocus() {
    std::shared_ptr<ThreadQueue> queue = ThreadQueue::CurrentIfAny();
    return queue && IsWindow(queue->input().focus) ? queue->input().focus : kNoWindow;
}

bool TrackMouseEvent(const TrackMouseRequest& request) {
    InputState& state = ThreadQueue::Current()->input();
    if (request.flags & kTmeCancel) {
        if (state.tracking.window == request.window) {
            // Drops only the parts named: cancelling hover on a request for hover and leave keeps
            // the leave. The old deadline may then remain, but CheckHover finds no hover flag and
            // posts nothing.
            state.tracking.flags &= ~request.flags;
            if (!(state.tracking.flags & (kTmeHover | kTmeLeave))) {
                state.tracking = {};
                state.hover_due_us = 0;
            }
        }
        return true;
    }
    if (!IsWindow(request.window)) {
        return false;
    }
    state.tracking = request;
    // Both values stand for the default time, 400 ms.
    if (state.tracking.hover_ms == 0 || state.tracking.hover_ms == 0xFFFFFFFFu) {
        state.tracking.hover_ms = kHoverDefaultMs;
    }
    Point screen = GetCursorPos();
    // The pointer is already outside, so no later move would end the request; the leave message is
    // posted at once and a hover asked for with it is dropped.
    if ((request.flags & kTmeLeave) && WindowFromPoint(screen) != request.window) {
        PostLeave(state);
        return true;
    }
    if (request.flags & kTmeHover) {
        state.hover_origin = screen;
        // Widened before multiplying, as a 32-bit product would overflow above 4294967 ms. The
        // default 400 ms adds 400000 microseconds.
        state.hover_due_us = NowUs() + uint64_t(state.tracking.hover_ms) * 1000;
    }
    return true;
}

bool RegisterCursorImage(uint32_t cursor, const uint8_t* png, size_t size, Point hotspot) {
    // Decoded before the lock is taken, so a large picture does not hold up other threads' use of
    // the pointer.
    std::shared_ptr<const display::CursorImage> image = CursorImageFromPng(png, size, hotspot);
    if (!image) {
        return false;
    }
    std::lock_guard<std::mutex> hold(ThePointer().lock);
    ThePointer().images[cursor] = std::move(image);
    return true;
}

std::shared_ptr<const display::CursorImage> FindCursorImage(uint32_t cursor) {
    std::lock_guard<std::mutex> hold(ThePointer().lock);
    auto found = ThePointer().images.find(cursor);
    return found == ThePointer().images.end() ? nullptr : found->second;
}

uint32_t SetCursor(uint32_t cursor) {
    uint32_t previous;
    Point position;
    WindowHandle capture;
    std::shared_ptr<const display::CursorImage> image;
    {
        std::lock_guard<std::mutex> hold(ThePointer().lock);
        previous = std::exchange(ThePointer().cursor, cursor);
        position = ThePointer().position;
        capture = ThePointer().capture;
        auto found = ThePointer().images.find(cursor);
        if (found != ThePointer().images.end()) {
            image = found->second;
        }
    }
    // The cursor is set on the top-level window that holds the capture or lies under the last
    // known position. If none is found, only the stored id changes.
    WindowHandle under = capture != kNoWindow ? capture : WindowFromPoint(position);
    if (std::shared_ptr<WindowNode> top = FindShared(GetAncestorTopLevel(under))) {
        std::shared_ptr<display::Window> display;
        {
            TreeHold hold(TreeLock());
            // Copied under the tree lock and used after it, so the display call runs without the
            // lock.
            display = top->display;
        }
        if (display) {
            display->SetCursor(ShapeOf(cursor), std::move(image));
        }
    }
    return previous;
}

uint32_t GetCursor() {
    std::lock_guard<std::mutex> hold(ThePointer().lock);
    return ThePointer().cursor;
}

Point GetCursorPos() {
    std::lock_guard<std::mutex> hold(ThePointer().lock);
    return ThePointer().position;
}

int SetKeyboardHook(KeyboardHook hook) {
    InputState& state = ThreadQueue::Current()->input();
    int id = state.next_hook_id++;
    // The newest hook goes to the front, where TranslateKey starts. Ids count up per thread and
    // say nothing about the place in the list.
    state.hooks.insert(state.hooks.begin(), {id, std::move(hook)});
    return id;
}

bool RemoveKeyboardHook(int id) {
    InputState& state = ThreadQueue::Current()->input();
    auto before = state.hooks.size();
    std::erase_if(state.hooks, [id](const InputState::Hook& h) { return h.id == id; });
    return state.hooks.size() != before;
}

intptr_t CallNextKeyboardHook(int id, int32_t code, uintptr_t key, intptr_t flags) {
    InputState& state = ThreadQueue::Current()->input();
    auto at = std::find_if(state.hooks.begin(), state.hooks.end(),
                           [id](const InputState::Hook& h) { return h.id == id; });
    // The order matters: the iterator may be advanced only once it is known not to be the end.
    // With hooks 3, 2, 1 in the list, id 3 calls 2, and id 1 gets 0, which lets the key through. A
    // hook that has removed itself also gets 0.
    if (at == state.hooks.end() || ++at == state.hooks.end()) {
        return 0;
    }
    // Copied for the same reason as in TranslateKey: the hook may change the list while it runs.
    KeyboardHook next = at->proc;
    return next(code, key, flags);
}

bool InjectMouseMove(Point screen) {
    WindowEvent event;
    event.kind = WindowEventKind::kMouseMove;
    {
        std::lock_guard<std::mutex> hold(ThePointer().lock);
        // Set by the caller's thread, so GetCursorPos shows the new place at once, even when no
        // window takes the event.
        ThePointer().position = screen;
        event.modifiers = ThePointer().held;
    }
    return InjectAt(screen, event);
}

bool InjectMouseButton(Point screen, MouseButton button, bool down) {
    WindowEvent event;
    event.kind = down ? WindowEventKind::kButtonDown : WindowEventKind::kButtonUp;
    event.button = button;
    {
        std::lock_guard<std::mutex> hold(ThePointer().lock);
        ThePointer().position = screen;
        uint32_t& held = ThePointer().held;
        // Updated before it is copied into the event: a press carries its own button's bit, a
        // release no longer does. For kNone the bit is 0 and nothing changes.
        held = down ? held | ButtonBit(button) : held & ~ButtonBit(button);
        event.modifiers = held;
    }
    return InjectAt(screen, event);
}

bool InjectMouseWheel(Point screen, int32_t delta) {
    WindowEvent event;
    event.kind = WindowEventKind::kWheel;
    event.wheel_delta = delta;
    {
        std::lock_guard<std::mutex> hold(ThePointer().lock);
        ThePointer().position = screen;
        event.modifiers = ThePointer().held;
    }
    return InjectAt(screen, event);
}

bool InjectKey(uint32_t key, bool down) {
    // Keys other than these two have no bit, so they leave the held state as it is.
    uint32_t bit = key == kVkShift     ? uint32_t(display::kModShift)
                   : key == kVkControl ? uint32_t(display::kModControl)
                                       : 0u;
    WindowEvent event;
    event.kind = down ? WindowEventKind::kKeyDown : WindowEventKind::kKeyUp;
    event.key = key;
    {
        std::lock_guard<std::mutex> hold(ThePointer().lock);
        uint32_t& held = ThePointer().held;
        held = down ? held | bit : held & ~bit;
        event.modifiers = held;
    }
    // Looked up after the held bits have changed, so a Shift press counts for later input even
    // when no foreground window takes it and the result is false.
    WindowHandle top = GetForegroundWindow();
    return top != kNoWindow && Deliver(top, event);
}

}  // namespace platform::ui
