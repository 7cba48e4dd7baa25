/*
 * Opens and owns the connection to an X server, along with what its windows share: atoms, cursors,
 * the screen size and the table of windows by id. Setup runs before anyone else can see the
 * connection; afterwards methods ending in Locked expect the caller to hold the connection's lock,
 * while the window table has a lock of its own. Requests are mostly sent without waiting, so code
 * that must know whether they worked compares the error count before and after a sync. An eventfd
 * wakes the event reader whenever a flush or sync is done.
 */
#include "platform/display/x11_connection.h"

#include <X11/cursorfont.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/Xrender.h>
#include <X11/extensions/shape.h>
#include <sys/eventfd.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <bit>
#include <cstdint>

#include "platform/base/debug_output.h"
#include "platform/display/x11_errors.h"

namespace platform::display {
namespace {

void InitXlibOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        // XInitThreads has to come before other Xlib calls in the process, hence the once flag
        // shared by all connections.
        XInitThreads();
        InstallX11ErrorHandler();
    });
}

unsigned int FontCursorFor(CursorShape shape) {
    switch (shape) {
        case CursorShape::kHand:
            return XC_hand2;
        case CursorShape::kSizeAll:
            return XC_fleur;
        case CursorShape::kCross:
            return XC_crosshair;
        case CursorShape::kWait:
            return XC_watch;
        case CursorShape::kArrow:
            break;
    }
    return XC_left_ptr;
}

}  // namespace

std::shared_ptr<X11Connection> X11Connection::Open(const std::string& display_name) {
    InitXlibOnce();
    std::shared_ptr<X11Connection> connection(new X11Connection());
    // A failed Setup may leave a display or descriptor open; the destructor checks each and closes
    // what exists.
    if (!connection->Setup(display_name)) {
        return nullptr;
    }
    return connection;
}

bool X11Connection::Setup(const std::string& display_name) {
    // A null name makes Xlib take the display from the DISPLAY environment variable.
    display_ = XOpenDisplay(display_name.empty() ? nullptr : display_name.c_str());
    if (!display_) {
        return false;
    }
    WatchX11Errors(display_);
    int screen = DefaultScreen(display_);
    visual_ = DefaultVisual(display_, screen);
    depth_ = DefaultDepth(display_, screen);
    root_ = RootWindow(display_, screen);
    screen_size_ = {DisplayWidth(display_, screen), DisplayHeight(display_, screen)};
    // Requires the masks and byte order of Surface pixels (B, G, R, unused), so frames need no
    // conversion for the screen.
    if (visual_->c_class != TrueColor || (depth_ != 24 && depth_ != 32) ||
        visual_->red_mask != 0xFF0000 || visual_->green_mask != 0xFF00 ||
        visual_->blue_mask != 0xFF || ImageByteOrder(display_) != LSBFirst) {
        DebugOutput("display: the X server's visual is not 24-bit true colour\n");
        return false;
    }
    // Non-blocking, so neither Wake nor DrainWake can stall its thread.
    wake_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake_fd_ < 0) {
        return false;
    }
    wm_protocols_ = XInternAtom(display_, "WM_PROTOCOLS", False);
    wm_delete_window_ = XInternAtom(display_, "WM_DELETE_WINDOW", False);
    motif_hints_ = XInternAtom(display_, "_MOTIF_WM_HINTS", False);
    net_wm_name_ = XInternAtom(display_, "_NET_WM_NAME", False);
    utf8_string_ = XInternAtom(display_, "UTF8_STRING", False);
    net_active_window_ = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
    // The probe reads the error count without the lock, which is fine only because the connection
    // is not shared yet.
    shm_ = ProbeShm();
    int shape_event_base = 0;
    int shape_error_base = 0;
    shapes_ = XShapeQueryExtension(display_, &shape_event_base, &shape_error_base);
    FollowScreenSize();
    return true;
}

// The root window's size is the screen's: RandR tells of every change, and
// without it the root's ConfigureNotify does.
void X11Connection::FollowScreenSize() {
    XSelectInput(display_, root_, StructureNotifyMask);
    int error_base = 0;
    if (XRRQueryExtension(display_, &randr_event_base_, &error_base)) {
        XRRSelectInput(display_, root_, RRScreenChangeNotifyMask);
    } else {
        // Marks RandR as absent; NoteScreenChange then recognises only the root window's
        // ConfigureNotify.
        randr_event_base_ = -1;
    }
    XFlush(display_);
}

Size X11Connection::ScreenSize() {
    std::lock_guard<std::mutex> hold(lock_);
    return screen_size_;
}

bool X11Connection::NoteScreenChange(XEvent& event) {
    // The server assigns extension event numbers at run time, so the type is compared relative to
    // the base found at setup.
    const bool randr =
        randr_event_base_ >= 0 && event.type == randr_event_base_ + RRScreenChangeNotify;
    const bool root = event.type == ConfigureNotify && event.xconfigure.window == root_;
    if (!randr && !root) {
        return false;
    }
    std::lock_guard<std::mutex> hold(lock_);
    // Updates the size Xlib keeps for the display. Without this, DisplayWidth and DisplayHeight
    // would go on giving the size from when the connection was opened.
    XRRUpdateConfiguration(&event);
    const int screen = DefaultScreen(display_);
    screen_size_ = {DisplayWidth(display_, screen), DisplayHeight(display_, screen)};
    return true;
}

KeySym X11Connection::KeysymOf(XKeyEvent& key) {
    std::lock_guard<std::mutex> hold(lock_);
    // Index 0 is the key's unshifted symbol: the A key gives a lower-case a with or without Shift.
    return XLookupKeysym(&key, 0);
}

// Shared memory works only when the server sees our segments (same host);
// attaching a small probe segment tells.
bool X11Connection::ProbeShm() {
    if (!XShmQueryExtension(display_)) {
        return false;
    }
    XShmSegmentInfo info{};
    info.shmid = shmget(IPC_PRIVATE, 4096, IPC_CREAT | 0600);
    if (info.shmid < 0) {
        return false;
    }
    info.shmaddr = static_cast<char*>(shmat(info.shmid, nullptr, 0));
    // Marked for removal at once, even if shmat failed, so the segment cannot outlive its users.
    // Linux still lets the server attach it by id until the last detach.
    shmctl(info.shmid, IPC_RMID, nullptr);
    if (info.shmaddr == reinterpret_cast<char*>(-1)) {
        return false;
    }
    info.readOnly = False;
    const unsigned long errors = ErrorCountLocked();
    // The result says only that the request was sent. A refusal by the server arrives as an error,
    // which the sync brings in before the counts are compared.
    bool attached = XShmAttach(display_, &info);
    XSync(display_, False);
    bool usable = attached && ErrorCountLocked() == errors;
    if (attached) {
        XShmDetach(display_, &info);
        // Makes sure the server has handled the detach before our own mapping goes.
        XSync(display_, False);
    }
    shmdt(info.shmaddr);
    return usable;
}

X11Connection::~X11Connection() {
    if (display_) {
        // Cursors are freed while the display is still open, since freeing them is itself a
        // request.
        for (auto& [shape, cursor] : cursors_) {
            XFreeCursor(display_, cursor);
        }
        for (auto& [key, entry] : image_cursors_) {
            XFreeCursor(display_, entry.second);
        }
        ForgetX11Errors(display_);
        XCloseDisplay(display_);
    }
    if (wake_fd_ >= 0) {
        close(wake_fd_);
    }
}

void X11Connection::FlushLocked() {
    XFlush(display_);
    Wake();
}

void X11Connection::SyncLocked() {
    XSync(display_, False);
    // While waiting for the reply, Xlib may move events from the socket into its own queue, where
    // polling the socket no longer reveals them. The wake makes the reader look.
    Wake();
}

// The window's size and its place on the screen are two requests; another
// client (a window manager) may move the window between them. A read holds
// when the window's geometry is the same after the place as before it; one
// that keeps moving (a drag) is read again, a bounded number of times. The
// server is never grabbed for it: while grabbed it answers no other client,
// not even a thread of this process opening a connection, which meanwhile
// holds a lock Xlib shares between all the connections of the process.
X11Connection::RectRead X11Connection::ScreenRectLocked(::Window window, Rect* rect) {
    // Bounds the work to 17 round trips: one geometry read up front, then two requests in each of
    // 8 passes.
    constexpr int kReads = 8;
    Rect before;
    if (!window || !GeometryLocked(window, &before)) {
        return RectRead::kGone;
    }
    for (int read = 0; read < kReads; ++read) {
        Point origin;
        Rect after;
        if (!OriginLocked(window, &origin) || !GeometryLocked(window, &after)) {
            // An earlier pass may already have written *rect, so callers must discard it on this
            // result.
            return RectRead::kGone;
        }
        *rect = Rect::FromOriginSize(origin, after.GetSize());
        if (after == before) {
            return RectRead::kHeld;
        }
        before = after;
    }
    // *rect holds the last reading here, whose place and size may belong to different moments.
    return RectRead::kMoving;
}

bool X11Connection::GeometryLocked(::Window window, Rect* rect) {
    ::Window root;
    int x = 0;
    int y = 0;
    unsigned int width = 0;
    unsigned int height = 0;
    unsigned int border = 0;
    unsigned int depth = 0;
    // x and y are relative to the parent window, so they serve for spotting movement, not as a
    // place on the screen.
    if (!XGetGeometry(display_, window, &root, &x, &y, &width, &height, &border, &depth)) {
        return false;
    }
    *rect = {x, y, x + int32_t(width), y + int32_t(height)};
    return true;
}

bool X11Connection::OriginLocked(::Window window, Point* origin) {
    ::Window child;
    // Maps the window's own corner (0, 0) to root coordinates, whatever parents lie between. Xlib
    // insists on the child argument, which is not used.
    return XTranslateCoordinates(display_, window, root_, 0, 0, &origin->x, &origin->y, &child);
}

unsigned long X11Connection::ErrorCountLocked() const {
    return X11ErrorCount(display_);
}

::Cursor X11Connection::CursorLocked(CursorShape shape) {
    auto found = cursors_.find(shape);
    if (found != cursors_.end()) {
        return found->second;
    }
    ::Cursor cursor = XCreateFontCursor(display_, FontCursorFor(shape));
    cursors_[shape] = cursor;
    return cursor;
}

::Cursor X11Connection::ImageCursorLocked(const std::shared_ptr<const CursorImage>& image) {
    // Looked up by address, not by content, so an image changed after its first use would keep its
    // old cursor.
    auto found = image_cursors_.find(image.get());
    if (found != image_cursors_.end()) {
        return found->second.second;
    }
    ::Cursor cursor = MakeImageCursorLocked(*image);
    if (cursor) {
        // The stored shared pointer keeps the image alive, so its address cannot be reused by
        // another image while the entry exists. Failures are not stored and are tried again next
        // time.
        image_cursors_[image.get()] = {image, cursor};
    }
    return cursor;
}

::Cursor X11Connection::MakeImageCursorLocked(const CursorImage& image) {
    const Size size = image.size;
    int event_base = 0;
    int error_base = 0;
    // The pixel count must match exactly, because XPutImage reads height rows of width pixels. The
    // side limit is tested first and keeps the row length in range: 16384 × 4 is 65536 bytes.
    if (size.width <= 0 || size.height <= 0 || size.width > kMaxSurfaceSide ||
        size.height > kMaxSurfaceSide ||
        image.pixels.size() != size_t(size.width) * size_t(size.height) ||
        !Rect::FromSize(size).Contains(image.hotspot) ||
        !XRenderQueryExtension(display_, &event_base, &error_base)) {
        return 0;
    }
    XRenderPictFormat* format = XRenderFindStandardFormat(display_, PictStandardARGB32);
    if (!format) {
        return 0;
    }
    const unsigned long errors = ErrorCountLocked();
    Pixmap pixmap = XCreatePixmap(display_, root_, unsigned(size.width), unsigned(size.height), 32);
    GC gc = XCreateGC(display_, pixmap, 0, nullptr);
    // Xlib only reads the pixels; the image never owns them.
    char* data = reinterpret_cast<char*>(const_cast<uint32_t*>(image.pixels.data()));
    XImage* ximage = XCreateImage(display_, nullptr, 32, ZPixmap, 0, data, unsigned(size.width),
                                  unsigned(size.height), 32, size.width * 4);
    ::Cursor cursor = 0;
    if (ximage) {
        // The pixels are words in this machine's byte order; declaring that lets Xlib swap them
        // for a server that differs.
        ximage->byte_order = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
        XPutImage(display_, pixmap, gc, ximage, 0, 0, 0, 0, unsigned(size.width),
                  unsigned(size.height));
        // XDestroyImage frees the data pointer too, and that memory belongs to the image's vector.
        ximage->data = nullptr;
        XDestroyImage(ximage);
        Picture picture = XRenderCreatePicture(display_, pixmap, format, 0, nullptr);
        cursor = XRenderCreateCursor(display_, picture, unsigned(image.hotspot.x),
                                     unsigned(image.hotspot.y));
        // The picture, like the pixmap below, can go once the cursor is requested; the cursor does
        // not depend on their ids.
        XRenderFreePicture(display_, picture);
    }
    XFreeGC(display_, gc);
    XFreePixmap(display_, pixmap);
    SyncLocked();
    // XRenderCreateCursor returns an id without waiting, so a nonzero cursor proves nothing until
    // the sync has brought in errors.
    if (cursor && ErrorCountLocked() != errors) {
        XFreeCursor(display_, cursor);
        return 0;
    }
    return cursor;
}

void X11Connection::Wake() {
    uint64_t one = 1;
    // A full counter already wakes the reader; nothing is lost when this fails.
    [[maybe_unused]] ssize_t written = write(wake_fd_, &one, sizeof one);
}

void X11Connection::DrainWake() {
    uint64_t count;
    // One read resets the counter, so three wakes since the last drain are cleared together. With
    // none pending it returns at once.
    [[maybe_unused]] ssize_t got = read(wake_fd_, &count, sizeof count);
}

void X11Connection::Register(::Window id, const std::shared_ptr<X11Window>& window) {
    std::lock_guard<std::mutex> hold(windows_lock_);
    // The table does not keep windows alive; a window lives as long as its owners hold it.
    windows_[id] = window;
}

void X11Connection::Unregister(::Window id) {
    std::lock_guard<std::mutex> hold(windows_lock_);
    windows_.erase(id);
}

std::shared_ptr<X11Window> X11Connection::Find(::Window id) {
    std::lock_guard<std::mutex> hold(windows_lock_);
    auto found = windows_.find(id);
    // Null for an unknown id and also for a window already being destroyed. Otherwise the result
    // keeps the window alive while the caller uses it.
    return found == windows_.end() ? nullptr : found->second.lock();
}

}  // namespace platform::display
