// The X11 backend: windows on an X server, and one thread that reads the
// server's events and hands them to the windows.
#include <X11/Xatom.h>
#include <X11/keysym.h>
#include <poll.h>

#include <atomic>
#include <memory>
#include <utility>
#include <vector>

#include "platform/base/debug_output.h"
#include "platform/base/thread.h"
#include "platform/display/backend.h"
#include "platform/display/x11_connection.h"
#include "platform/display/x11_keymap.h"
#include "platform/display/x11_window.h"

namespace platform::display {
namespace {

constexpr uint32_t kStopWaitMs = 3000;
constexpr int kPollSafetyMs = 250;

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
    event.modifiers = press ? event.modifiers | ButtonBit(event.button)
                            : event.modifiers & ~ButtonBit(event.button);
    return true;
}

bool TranslateKey(XKeyEvent& x, WindowEvent& event) {
    event.kind = x.type == KeyPress ? WindowEventKind::kKeyDown : WindowEventKind::kKeyUp;
    event.key = VirtualKeyFromKeysym(uint32_t(XLookupKeysym(&x, 0)));
    event.modifiers = Modifiers(x.state);
    return event.key != 0;
}

// Input events become WindowEvents; false for events that carry nothing.
bool Translate(XEvent& x, WindowEvent& event) {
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
            return x.xcrossing.mode == NotifyNormal;
        case KeyPress:
        case KeyRelease:
            return TranslateKey(x.xkey, event);
        case FocusIn:
        case FocusOut:
            event.kind = x.type == FocusIn ? WindowEventKind::kFocusIn : WindowEventKind::kFocusOut;
            return x.xfocus.mode == NotifyNormal;
    }
    return false;
}

class X11Backend : public Backend {
public:
    explicit X11Backend(std::shared_ptr<X11Connection> connection)
        : connection_(std::move(connection)) {}
    ~X11Backend() override { Stop(); }

    bool Start() {
        return reader_.Start([this] { return ReadEvents(); }, "X11 events", StartMode::kRunning);
    }

    std::string_view Name() const override { return "x11"; }
    std::shared_ptr<Window> CreateTopLevel(const Rect& bounds, WindowFrameStyle style) override {
        return X11Window::Create(connection_, bounds, style);
    }
    Size ScreenSize() const override { return connection_->ScreenSize(); }

    std::optional<ForeignWindow> ActiveForeignWindow() const override {
        std::lock_guard<std::mutex> hold(connection_->lock());
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long left = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(connection_->display(), connection_->root(),
                               connection_->net_active_window(), 0, 1, False, XA_WINDOW, &type,
                               &format, &count, &left, &data) != Success) {
            return std::nullopt;
        }
        std::optional<ForeignWindow> active;
        // One window, as a window manager writes it; any other value is none written.
        if (type == XA_WINDOW && format == 32 && count == 1 && left == 0) {
            active = ForeignWindow(*reinterpret_cast<unsigned long*>(data));
        }
        if (data) {
            XFree(data);
        }
        return active;
    }
    bool ForeignWindowExists(ForeignWindow window) const override {
        std::lock_guard<std::mutex> hold(connection_->lock());
        XWindowAttributes attributes;
        return window &&
               XGetWindowAttributes(connection_->display(), ::Window(window), &attributes);
    }
    Rect ForeignWindowRect(ForeignWindow window) const override {
        std::lock_guard<std::mutex> hold(connection_->lock());
        Rect rect;
        const auto read = connection_->ScreenRectLocked(::Window(window), &rect);
        return read != X11Connection::RectRead::kGone ? rect : Rect{};
    }
    void FocusForeignWindow(ForeignWindow window) override {
        std::lock_guard<std::mutex> hold(connection_->lock());
        XSetInputFocus(connection_->display(), ::Window(window), RevertToParent, CurrentTime);
        connection_->FlushLocked();
    }

private:
    void Stop() {
        stopping_ = true;
        connection_->Wake();
        if (reader_.HasThread() && !reader_.Join(kStopWaitMs)) {
            DebugOutput("display: the X11 event thread did not stop; abandoned\n");
            reader_.Abandon();
        }
    }

    uint32_t ReadEvents() {
        std::vector<XEvent> events;
        while (!stopping_) {
            events.clear();
            {
                std::lock_guard<std::mutex> hold(connection_->lock());
                while (XPending(connection_->display()) > 0) {
                    events.emplace_back();
                    XNextEvent(connection_->display(), &events.back());
                }
            }
            if (events.empty()) {
                WaitForInput();
                continue;
            }
            for (XEvent& event : events) {
                Dispatch(event);
            }
        }
        return 0;
    }

    // Other threads wake this one after their X calls; the time-out is a
    // safety net for events read into a queue by a call that did not.
    void WaitForInput() {
        pollfd fds[2] = {{connection_->fd(), POLLIN, 0}, {connection_->wake_fd(), POLLIN, 0}};
        if (poll(fds, 2, kPollSafetyMs) > 0 && (fds[1].revents & POLLIN)) {
            connection_->DrainWake();
        }
    }

    void Dispatch(XEvent& x) {
        if (connection_->NoteScreenChange(x)) {
            return;
        }
        std::shared_ptr<X11Window> window = connection_->Find(x.xany.window);
        if (!window) {
            return;
        }
        WindowEvent event;
        switch (x.type) {
            case Expose:
                window->HandleExpose({x.xexpose.x, x.xexpose.y, x.xexpose.x + x.xexpose.width,
                                      x.xexpose.y + x.xexpose.height});
                return;
            case ConfigureNotify:
                window->HandleConfigure();
                return;
            case DestroyNotify:
                if (x.xdestroywindow.window == x.xdestroywindow.event) {
                    window->HandleDestroyed();
                }
                return;
            case ClientMessage:
                if (Atom(x.xclient.data.l[0]) == connection_->wm_delete_window()) {
                    event.kind = WindowEventKind::kCloseRequest;
                    window->HandleInput(event);
                }
                return;
        }
        if (Translate(x, event)) {
            window->HandleInput(event);
        }
    }

    std::shared_ptr<X11Connection> connection_;
    std::atomic<bool> stopping_{false};
    Thread reader_;
};

}  // namespace

std::shared_ptr<Backend> MakeX11Backend(const std::string& display_name) {
    auto connection = X11Connection::Open(display_name);
    if (!connection) {
        return nullptr;
    }
    auto backend = std::make_shared<X11Backend>(std::move(connection));
    return backend->Start() ? backend : nullptr;
}

}  // namespace platform::display
