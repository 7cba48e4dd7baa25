// The process's connection to an X server, shared by the X11 backend and its
// windows. Internal to the display layer.
//
// Thread-safe: every Xlib call is made under lock(). Lock order: a window's
// frame lock before the connection lock.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#undef CursorShape  // an Xlib constant that collides with the display layer's enum

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/display/geometry.h"
#include "platform/display/window.h"

namespace platform::display {

class X11Window;

class X11Connection {
public:
    // Null when the server cannot be reached or its visual is not 24-bit
    // true colour with the pixel layout of a Surface.
    static std::shared_ptr<X11Connection> Open(const std::string& display_name);
    ~X11Connection();
    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;

    std::mutex& lock() { return lock_; }
    ::Display* display() const { return display_; }
    ::Visual* visual() const { return visual_; }
    int depth() const { return depth_; }
    ::Window root() const { return root_; }
    bool shm() const { return shm_; }
    int fd() const { return ConnectionNumber(display_); }
    // Whether windows can be given shapes (the server's SHAPE extension).
    bool shapes() const { return shapes_; }
    // The screen's size now: it follows the server's screen as it changes
    // (a monitor docked or taken away). Takes lock().
    Size ScreenSize();
    // Event thread: notes a change of the screen's size; false for any
    // other event. Takes lock().
    bool NoteScreenChange(XEvent& event);
    // Event thread: the key's symbol, unshifted. Takes lock().
    KeySym KeysymOf(XKeyEvent& key);

    Atom wm_protocols() const { return wm_protocols_; }
    Atom wm_delete_window() const { return wm_delete_window_; }
    Atom motif_hints() const { return motif_hints_; }
    Atom net_wm_name() const { return net_wm_name_; }
    Atom utf8_string() const { return utf8_string_; }
    Atom net_active_window() const { return net_active_window_; }

    // How a window's rectangle on the screen was read.
    enum class RectRead {
        kGone,    // the window does not exist
        kMoving,  // another client changed it through every read: its place
                  // and its size are each one it had, perhaps not at once
        kHeld,    // as the window was at one moment
    };
    // Under lock(): the screen rectangle of any window on the server (also
    // another program's).
    RectRead ScreenRectLocked(::Window window, Rect* rect);

    // Under lock(): sends what is buffered, or also waits until the server has
    // handled it. Either may read events from the connection into Xlib's (or
    // xcb's) own queue, out of the event thread's sight, so both wake it.
    void FlushLocked();
    void SyncLocked();
    // Under lock(): the count of this connection's X errors so far, to tell
    // whether requests failed.
    unsigned long ErrorCountLocked() const;
    ::Cursor CursorLocked(CursorShape shape);
    // Under lock(): a cursor showing the picture (made once per image); 0 when
    // the server has no RENDER extension or refuses it.
    ::Cursor ImageCursorLocked(const std::shared_ptr<const CursorImage>& image);

    // Event thread wake-up: a readable descriptor, and the way to trigger it.
    int wake_fd() const { return wake_fd_; }
    void Wake();
    void DrainWake();

    // Windows by X id, for event dispatch.
    void Register(::Window id, const std::shared_ptr<X11Window>& window);
    void Unregister(::Window id);
    std::shared_ptr<X11Window> Find(::Window id);

private:
    X11Connection() = default;
    bool Setup(const std::string& display_name);
    bool ProbeShm();
    void FollowScreenSize();
    // Under lock(): the window's rectangle in its parent's pixels, and its
    // origin on the screen.
    bool GeometryLocked(::Window window, Rect* rect);
    bool OriginLocked(::Window window, Point* origin);
    ::Cursor MakeImageCursorLocked(const CursorImage& image);

    std::mutex lock_;
    ::Display* display_ = nullptr;
    ::Visual* visual_ = nullptr;
    int depth_ = 0;
    ::Window root_ = 0;
    bool shm_ = false;
    bool shapes_ = false;
    int randr_event_base_ = -1;  // -1: the server has no RandR
    Size screen_size_;           // lock_
    Atom wm_protocols_ = 0;
    Atom wm_delete_window_ = 0;
    Atom motif_hints_ = 0;
    Atom net_wm_name_ = 0;
    Atom utf8_string_ = 0;
    Atom net_active_window_ = 0;
    std::map<CursorShape, ::Cursor> cursors_;
    // Keyed by the image, which the entry keeps alive so that no other takes its address.
    std::map<const CursorImage*, std::pair<std::shared_ptr<const CursorImage>, ::Cursor>>
        image_cursors_;
    int wake_fd_ = -1;
    std::mutex windows_lock_;
    std::map<::Window, std::weak_ptr<X11Window>> windows_;
};

}  // namespace platform::display
