// Other clients of a test X server: one standing in for the user, which
// finds windows by title and sends them input through the server, and a
// window manager that answers late.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/display/geometry.h"
#include "platform/display/window.h"

typedef struct _XDisplay Display;

namespace platform::display {

class XUser {
public:
    explicit XUser(const std::string& display_name);
    ~XUser();
    XUser(const XUser&) = delete;
    XUser& operator=(const XUser&) = delete;

    bool ok() const { return display_ != nullptr; }
    // The top-level window with this title, waiting for it a while; 0 when none.
    unsigned long WaitForTitle(const std::string& title);
    // button: 1 left, 2 middle, 3 right, 4/5 wheel; state: X modifier and button masks.
    void SendButton(unsigned long window, bool press, unsigned int button, Point p,
                    unsigned int state);
    void SendKey(unsigned long window, unsigned long keysym);
    void SendClose(unsigned long window);
    // Moves the pointer as the user's mouse does, in screen pixels.
    void WarpPointer(Point screen);
    // The picture the server shows as the pointer now (premultiplied ARGB).
    bool ShownCursor(CursorImage* out);

    // A plain window of this client (another program's window), shown.
    unsigned long OpenWindow(const Rect& rect, unsigned long rgb);
    void CloseWindow(unsigned long window);
    // Moves and resizes a window, as a window manager does (rect in the
    // pixels of its parent).
    void PlaceWindow(unsigned long window, const Rect& rect);
    // The window's rectangle in its parent's pixels, once it is the wanted
    // one, waiting for it a while; else the last one seen.
    Rect WaitForPlace(unsigned long window, const Rect& wanted);
    // Holds the server for this client alone, as a window manager does
    // while it moves windows: the server answers no other client meanwhile.
    void GrabServer();
    void UngrabServer();
    // Names the window as the active one, as a window manager does.
    void SetActiveWindow(unsigned long window);
    // The window's children with their rectangles in its pixels.
    std::vector<std::pair<unsigned long, Rect>> Children(unsigned long window);
    // The rectangles of the window's bounding shape as the server holds it,
    // in the window's pixels (its whole area when it has no shape).
    std::vector<Rect> BoundingShape(unsigned long window);
    // The bounding shape once it is the wanted one, waiting for it a while;
    // else the last one seen.
    std::vector<Rect> WaitForShape(unsigned long window, const std::vector<Rect>& wanted);

private:
    unsigned long FindByTitle(const std::string& title);

    ::Display* display_;
};

// A server that takes connections on a TCP display of its own and never
// answers them, as one on a host gone quiet: a client opening a connection
// to it waits until it closes, which refuses every client waiting.
class XSilentServer {
public:
    XSilentServer();
    ~XSilentServer() { Close(); }
    XSilentServer(const XSilentServer&) = delete;
    XSilentServer& operator=(const XSilentServer&) = delete;

    bool ok() const { return fd_ >= 0; }
    // "127.0.0.1:N"
    const std::string& display_name() const { return display_name_; }
    // Whether a client has connected and waits for the answer, waiting for
    // one a while.
    bool WaitForClient();
    void Close();

private:
    int fd_ = -1;
    std::string display_name_;
};

// A window manager of the test's own that answers late: it takes the map and
// configure requests of the screen's top-level windows and carries them out
// only when told, granting no larger a size than its limit.
class XLateWindowManager {
public:
    XLateWindowManager(const std::string& display_name, Size largest);
    ~XLateWindowManager();
    XLateWindowManager(const XLateWindowManager&) = delete;
    XLateWindowManager& operator=(const XLateWindowManager&) = delete;

    bool ok() const { return display_ != nullptr; }
    Size largest() const { return largest_; }
    // Carries out the requests that have reached it so far: windows are
    // shown, and placed where asked with their size cut to the limit.
    void Answer();

private:
    ::Display* display_;
    Size largest_;
};

}  // namespace platform::display
