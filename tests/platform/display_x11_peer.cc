/*
 * Acts as the other parties on a test X server, each over a connection or socket of its own. XUser
 * finds windows, sends them input and reads their place and shape from the server, polling where
 * the code under test needs time. XSilentServer listens but never replies, and XLateWindowManager
 * holds requests back until Answer is called. Check ok() after constructing any of them, since the
 * X calls use the connection without testing it. Calls that change windows end in XSync, so the
 * server has handled them on return.
 */
#include "tests/platform/display_x11_peer.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/shape.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "platform/base/clock.h"

namespace platform::display {
namespace {

// Reads until the value is the wanted one or a while has passed; answers
// the last one read.
template <typename T>
T ReadUntil(const std::function<T()>& read, const T& wanted) {
    // Thirty seconds, in microseconds. The first read comes before the clock is checked, so there
    // is always a value to answer.
    const uint64_t deadline = MonotonicMicros() + 30'000'000;
    T seen = read();
    while (seen != wanted && MonotonicMicros() < deadline) {
        SleepMs(2);
        seen = read();
    }
    return seen;
}

void Send(::Display* display, ::Window w, long mask, XEvent& e) {
    // Xlib buffers requests, so without the flush the event could stay in this process while the
    // test waits for its effect.
    XSendEvent(display, w, False, mask, &e);
    XFlush(display);
}

}  // namespace

XUser::XUser(const std::string& display_name) : display_(XOpenDisplay(display_name.c_str())) {}

XUser::~XUser() {
    if (display_) {
        XCloseDisplay(display_);
    }
}

void XUser::WarpPointer(Point screen) {
    // No source window and an absolute position on the root window: the pointer moves wherever it
    // was before.
    XWarpPointer(display_, 0, DefaultRootWindow(display_), 0, 0, 0, 0, screen.x, screen.y);
    XFlush(display_);
}

bool XUser::ShownCursor(CursorImage* out) {
    XFixesCursorImage* shown = XFixesGetCursorImage(display_);
    if (!shown) {
        return false;
    }
    // Written only once the server has given a picture; on failure the caller's image stays
    // unchanged.
    out->size = {shown->width, shown->height};
    out->hotspot = {shown->xhot, shown->yhot};
    out->pixels.assign(size_t(shown->width) * shown->height, 0);
    for (size_t i = 0; i < out->pixels.size(); ++i) {
        out->pixels[i] = uint32_t(shown->pixels[i]);  // one 32-bit pixel in each long
    }
    XFree(shown);
    return true;
}

unsigned long XUser::FindByTitle(const std::string& title) {
    ::Window root_return, parent;
    ::Window* children = nullptr;
    // Starting from null and zero makes a failed query read as no match.
    unsigned int count = 0;
    // Only direct children of the root window are searched, so a window that a window manager has
    // put inside a frame is not found.
    XQueryTree(display_, DefaultRootWindow(display_), &root_return, &parent, &children, &count);
    ::Window found = 0;
    for (unsigned int i = 0; i < count && !found; ++i) {
        char* name = nullptr;
        if (XFetchName(display_, children[i], &name) && name) {
            found = title == name ? children[i] : 0;
            XFree(name);
        }
    }
    if (children) {
        XFree(children);
    }
    return found;
}

unsigned long XUser::WaitForTitle(const std::string& title) {
    // 200 attempts 25 ms apart make about five seconds.
    for (int attempt = 0; attempt < 200; ++attempt) {
        if (unsigned long w = FindByTitle(title)) {
            return w;
        }
        SleepMs(25);
    }
    return 0;
}

void XUser::SendButton(unsigned long window, bool press, unsigned int button, Point p,
                       unsigned int state) {
    XEvent e{};
    e.xbutton.type = press ? ButtonPress : ButtonRelease;
    e.xbutton.window = window;
    e.xbutton.button = button;
    e.xbutton.x = p.x;
    e.xbutton.y = p.y;
    // In X, the state holds the modifiers and buttons as they were just before this event, so a
    // press does not include its own button.
    e.xbutton.state = state;
    e.xbutton.same_screen = True;
    Send(display_, window, press ? ButtonPressMask : ButtonReleaseMask, e);
}

void XUser::SendKey(unsigned long window, unsigned long keysym) {
    XEvent e{};
    e.xkey.type = KeyPress;
    e.xkey.window = window;
    // The event carries a key, not a character, and no modifier is set: the keysym of a capital
    // letter arrives as the plain key. No release follows the press.
    e.xkey.keycode = XKeysymToKeycode(display_, keysym);
    e.xkey.same_screen = True;
    Send(display_, window, KeyPressMask, e);
}

void XUser::SendClose(unsigned long window) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    // Asks the window to close, as a window manager does, and leaves it to the program to comply;
    // nothing is destroyed here.
    e.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    // With an empty mask the server delivers the event to the client that created the window,
    // whatever events that client has selected.
    Send(display_, window, NoEventMask, e);
}

}  // namespace platform::display

namespace platform::display {

// The rectangle must have an area, since X refuses windows of zero width or height. The same holds
// for PlaceWindow.
unsigned long XUser::OpenWindow(const Rect& rect, unsigned long rgb) {
    ::Window w = XCreateSimpleWindow(display_, DefaultRootWindow(display_), rect.left, rect.top,
                                     rect.Width(), rect.Height(), 0, 0, rgb);
    XMapWindow(display_, w);
    XSync(display_, False);
    return w;
}

void XUser::CloseWindow(unsigned long window) {
    XDestroyWindow(display_, window);
    XSync(display_, False);
}

void XUser::PlaceWindow(unsigned long window, const Rect& rect) {
    XMoveResizeWindow(display_, window, rect.left, rect.top, rect.Width(), rect.Height());
    XSync(display_, False);
}

Rect XUser::WaitForPlace(unsigned long window, const Rect& wanted) {
    // The type is named because it cannot be deduced from a lambda. A failed query counts as an
    // empty rectangle and polling goes on.
    return ReadUntil<Rect>(
        [&] {
            XWindowAttributes a;
            return XGetWindowAttributes(display_, window, &a)
                       ? Rect{a.x, a.y, a.x + a.width, a.y + a.height}
                       : Rect{};
        },
        wanted);
}

void XUser::GrabServer() {
    XGrabServer(display_);
    // Once this returns the grab is in force, and other clients stay blocked until UngrabServer or
    // the end of this connection.
    XSync(display_, False);
}

void XUser::UngrabServer() {
    XUngrabServer(display_);
    XSync(display_, False);
}

void XUser::SetActiveWindow(unsigned long window) {
    const Atom active = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
    ::Window value = window;
    // Properties of format 32 are passed as an array of longs, which is what ::Window is. Only the
    // property changes; the input focus stays where it is.
    XChangeProperty(display_, DefaultRootWindow(display_), active, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&value), 1);
    XSync(display_, False);
}

std::vector<std::pair<unsigned long, Rect>> XUser::Children(unsigned long window) {
    ::Window root_return = 0;
    ::Window parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    std::vector<std::pair<unsigned long, Rect>> found;
    // The server lists children from the bottom of the stack to the top, and the result keeps that
    // order.
    if (XQueryTree(display_, window, &root_return, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count; ++i) {
            XWindowAttributes a;
            if (XGetWindowAttributes(display_, children[i], &a)) {
                found.push_back({children[i], {a.x, a.y, a.x + a.width, a.y + a.height}});
            }
        }
        XFree(children);
    }
    return found;
}

std::vector<Rect> XUser::BoundingShape(unsigned long window) {
    int count = 0;
    int ordering = 0;
    XRectangle* rects = XShapeGetRectangles(display_, window, ShapeBounding, &count, &ordering);
    std::vector<Rect> shape;
    for (int i = 0; i < count; ++i) {
        shape.push_back(
            Rect::FromOriginSize({rects[i].x, rects[i].y}, {rects[i].width, rects[i].height}));
    }
    if (rects) {
        XFree(rects);
    }
    return shape;
}

std::vector<Rect> XUser::WaitForShape(unsigned long window, const std::vector<Rect>& wanted) {
    // Compares whole lists, so the same area split or ordered in another way does not count as the
    // wanted shape.
    return ReadUntil<std::vector<Rect>>([&] { return BoundingShape(window); }, wanted);
}

// X servers take TCP connections on port 6000 plus their display number;
// the first of these numbers whose port is free is taken.
XSilentServer::XSilentServer() {
    constexpr int kFirstDisplay = 100;
    constexpr int kLastDisplay = 999;
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    for (int number = kFirstDisplay; fd_ >= 0 && number <= kLastDisplay; ++number) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(uint16_t(6000 + number));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Binding fails when the port is taken, and the next number is tried: display 100 means
        // port 6100. The system completes connections to a listening socket without accept, so
        // clients get through and then wait for a reply.
        if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            listen(fd_, 8) == 0) {
            display_name_ = "127.0.0.1:" + std::to_string(number);
            return;
        }
    }
    // Reached without a socket or with no port left; ok() answers false from then on.
    Close();
}

bool XSilentServer::WaitForClient() {
    pollfd waiting{fd_, POLLIN, 0};
    // The socket turns readable when a connection is queued. It is not accepted, so the client
    // goes on waiting. Checking ok() first avoids waiting 30 seconds on no socket.
    return ok() && poll(&waiting, 1, 30'000) > 0;
}

void XSilentServer::Close() {
    if (fd_ >= 0) {
        close(fd_);
        // Makes a second call, such as the destructor's after an explicit Close, do nothing.
        fd_ = -1;
    }
}

XLateWindowManager::XLateWindowManager(const std::string& display_name, Size largest)
    : display_(XOpenDisplay(display_name.c_str())), largest_(largest) {
    if (display_) {
        // From here on the server turns other clients' map and configure requests for top-level
        // windows into events for this connection. Only one client at a time may select this, so
        // no other window manager can be running.
        XSelectInput(display_, DefaultRootWindow(display_), SubstructureRedirectMask);
        XSync(display_, False);
    }
}

XLateWindowManager::~XLateWindowManager() {
    if (display_) {
        // Ending the connection ends the redirection too: later requests take effect at once, and
        // those still unanswered are never carried out.
        XCloseDisplay(display_);
    }
}

void XLateWindowManager::Answer() {
    // Brings in the events the server has already sent, keeping them queued, so that requests made
    // before this call are answered by it.
    XSync(display_, False);
    while (XPending(display_) > 0) {
        XEvent e;
        XNextEvent(display_, &e);
        if (e.type == MapRequest) {
            // The server does not redirect the window manager's own requests, so this shows the
            // window instead of raising another MapRequest.
            XMapWindow(display_, e.xmaprequest.window);
        } else if (e.type == ConfigureRequest) {
            // Only what the request names is changed: its other values are
            // the window's as the request was made, perhaps before an earlier
            // request was answered.
            const XConfigureRequestEvent& asked = e.xconfigurerequest;
            XWindowChanges granted{};
            granted.x = asked.x;
            granted.y = asked.y;
            // Each side is cut by itself: with a limit of 300 × 200, a request for 500 × 100 is
            // granted 300 × 100.
            granted.width = std::min(asked.width, largest_.width);
            granted.height = std::min(asked.height, largest_.height);
            granted.border_width = asked.border_width;
            granted.sibling = asked.above;
            granted.stack_mode = asked.detail;
            XConfigureWindow(display_, asked.window, unsigned(asked.value_mask), &granted);
        }
    }
    // Waits until the server has carried out the grants, so that a test can look at the result
    // right away.
    XSync(display_, False);
}

}  // namespace platform::display
