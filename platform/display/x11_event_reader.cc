/*
 * Turns what the X server sends into calls on the windows. Run loops on one thread: it reports
 * recorded X errors, takes a batch of events off the connection, hands them on one by one, and
 * sleeps in poll only when the batch was empty. The connection lock is held while a batch is read
 * but not while it is dispatched, because window handlers take a frame lock first and the
 * connection lock second. Exposure, configure, destroy and close messages go to their own
 * handlers; the rest pass through Translate. Stop may come from another thread.
 */
#include "platform/display/x11_event_reader.h"

#include <poll.h>

#include <utility>
#include <vector>

#include "platform/display/x11_errors.h"
#include "platform/display/x11_keymap.h"
#include "platform/display/x11_window.h"

namespace platform::display {
namespace {

// The longest single wait, in milliseconds. It also bounds how late an idle thread tells recorded
// X errors, since Run reports them once per round.
constexpr int kPollSafetyMs = 250;

// State bits without an entry in the table, such as caps lock, are dropped. Shift held with the
// left button gives kModShift | kModLeftButton.
uint32_t Modifiers(unsigned int state) {
    constexpr std::pair<unsigned int, uint32_t> kMap[] = {
        {ShiftMask, kModShift},         {ControlMask, kModControl},
        {Button1Mask, kModLeftButton},  {Button2Mask, kModMiddleButton},
        {Button3Mask, kModRightButton},
    };
    uint32_t bits = 0;
    for (const auto& [mask, bit] : kMap) {
        if (state & mask) {
            bits |= bit;
        }
    }
    return bits;
}

// Buttons beyond the first three give kNone, which TranslateButton takes as nothing to deliver; it
// has dealt with 4 and 5 before it asks.
MouseButton ButtonOf(unsigned int button) {
    switch (button) {
        case Button1:
            return MouseButton::kLeft;
        case Button2:
            return MouseButton::kMiddle;
        case Button3:
            return MouseButton::kRight;
    }
    return MouseButton::kNone;
}

uint32_t ButtonBit(MouseButton button) {
    switch (button) {
        case MouseButton::kLeft:
            return kModLeftButton;
        case MouseButton::kMiddle:
            return kModMiddleButton;
        case MouseButton::kRight:
            return kModRightButton;
        case MouseButton::kNone:
            break;
    }
    return 0;
}

// X reports the state before a press or release; the system's code expects
// the state after it.
bool TranslateButton(const XButtonEvent& x, WindowEvent& event) {
    event.point = {x.x, x.y};
    event.modifiers = Modifiers(x.state);
    bool press = x.type == ButtonPress;
    // X reports the wheel as buttons 4 and 5. One notch becomes a single event of 120 or -120, and
    // the modifiers stay as the server reported them.
    if (x.button == Button4 || x.button == Button5) {
        event.kind = WindowEventKind::kWheel;
        event.wheel_delta = x.button == Button4 ? 120 : -120;
        return press;  // a wheel notch is a press and a release
    }
    event.button = ButtonOf(x.button);
    if (event.button == MouseButton::kNone) {
        return false;
    }
    event.kind = press ? WindowEventKind::kButtonDown : WindowEventKind::kButtonUp;
    // A left press with nothing else held arrives with state 0 and leaves with kModLeftButton set;
    // its release arrives with Button1Mask set and leaves with that bit cleared.
    event.modifiers = press ? event.modifiers | ButtonBit(event.button)
                            : event.modifiers & ~ButtonBit(event.button);
    return true;
}

// KeysymOf takes the connection lock, so the caller must not hold it. The modifiers are those from
// before the key, so pressing Shift alone does not yet show kModShift. A key without a virtual-key
// code is dropped.
bool TranslateKey(XKeyEvent& x, X11Connection& connection, WindowEvent& event) {
    event.kind = x.type == KeyPress ? WindowEventKind::kKeyDown : WindowEventKind::kKeyUp;
    event.key = VirtualKeyFromKeysym(uint32_t(connection.KeysymOf(x)));
    event.modifiers = Modifiers(x.state);
    return event.key != 0;
}

// Input events become WindowEvents; false for events that carry nothing.
bool Translate(XEvent& x, X11Connection& connection, WindowEvent& event) {
    switch (x.type) {
        case ButtonPress:
        case ButtonRelease:
            return TranslateButton(x.xbutton, event);
        case MotionNotify:
            event.kind = WindowEventKind::kMouseMove;
            event.point = {x.xmotion.x, x.xmotion.y};
            event.modifiers = Modifiers(x.xmotion.state);
            return true;
        case LeaveNotify:
            event.kind = WindowEventKind::kMouseLeave;
            event.point = {x.xcrossing.x, x.xcrossing.y};
            // A grab starting or ending also produces leave events though the pointer has not
            // moved; only NotifyNormal means that it really left.
            return x.xcrossing.mode == NotifyNormal;
        case KeyPress:
        case KeyRelease:
            return TranslateKey(x.xkey, connection, event);
        case FocusIn:
        case FocusOut:
            event.kind = x.type == FocusIn ? WindowEventKind::kFocusIn : WindowEventKind::kFocusOut;
            // As with leaving, focus changes caused by a keyboard grab are not passed on.
            return x.xfocus.mode == NotifyNormal;
    }
    return false;
}

}  // namespace

X11EventReader::X11EventReader(std::shared_ptr<X11Connection> connection)
    : connection_(std::move(connection)) {}

// The flag is set before the wake-up: in the other order the thread could wake, still read false
// and go back to sleep until the time-out.
void X11EventReader::Stop() {
    stopping_ = true;
    connection_->Wake();
}

uint32_t X11EventReader::Run() {
    std::vector<XEvent> events;
    while (!stopping_) {
        ReportX11Errors();
        ReadQueued(events);
        if (events.empty()) {
            WaitForInput();
        }
        // A stop is noticed between two events, and the rest of the batch is then discarded.
        for (size_t i = 0; i < events.size() && !stopping_; ++i) {
            Dispatch(events[i]);
        }
    }
    return 0;
}

// Nothing is written here: a flush could wait for a server that reads no
// more from this client (another client holds it grabbed).
void X11EventReader::ReadQueued(std::vector<XEvent>& events) {
    events.clear();
    std::lock_guard<std::mutex> hold(connection_->lock());
    ::Display* display = connection_->display();
    // QueuedAfterReading reads the socket but does not flush the output buffer, as XPending would.
    // With a count above zero XNextEvent returns at once, so the lock is never held across a wait
    // for events.
    while (XEventsQueued(display, QueuedAfterReading) > 0) {
        events.emplace_back();
        XNextEvent(display, &events.back());
    }
}

// Other threads wake this one after their X calls; the time-out is a
// safety net for events read into a queue by a call that did not.
void X11EventReader::WaitForInput() {
    pollfd fds[2] = {{connection_->fd(), POLLIN, 0}, {connection_->wake_fd(), POLLIN, 0}};
    // Only the wake descriptor is emptied here; the server's data is left for ReadQueued. Draining
    // comes before that next read, so a wake-up arriving in between leaves the descriptor readable
    // and ends the following poll at once.
    if (poll(fds, 2, kPollSafetyMs) > 0 && (fds[1].revents & POLLIN)) {
        connection_->DrainWake();
    }
}

void X11EventReader::Dispatch(XEvent& x) {
    if (connection_->NoteScreenChange(x)) {
        return;
    }
    // The shared pointer keeps the window alive while its handler runs, as the connection's map
    // holds only weak ones. Events for windows no longer registered are dropped.
    std::shared_ptr<X11Window> window = connection_->Find(x.xany.window);
    if (!window) {
        return;
    }
    WindowEvent event;
    switch (x.type) {
        case Expose:
            // X gives an origin and a size, Rect takes edges: 30 by 40 at (10, 20) becomes {10,
            // 20, 40, 60}.
            window->HandleExpose({x.xexpose.x, x.xexpose.y, x.xexpose.x + x.xexpose.width,
                                  x.xexpose.y + x.xexpose.height});
            return;
        case ConfigureNotify:
            // The event's own coordinates are not used; the handler asks the server for the
            // current place.
            window->HandleConfigure();
            return;
        case DestroyNotify:
            if (x.xdestroywindow.window == x.xdestroywindow.event) {
                window->HandleDestroyed();
            }
            return;
        case ClientMessage:
            // The window is only told of the wish to close; nothing is destroyed here.
            if (Atom(x.xclient.data.l[0]) == connection_->wm_delete_window()) {
                event.kind = WindowEventKind::kCloseRequest;
                window->HandleInput(event);
            }
            return;
    }
    if (Translate(x, *connection_, event)) {
        window->HandleInput(event);
    }
}

}  // namespace platform::display
