/*
 * Keeps a window's picture in client memory and carries it, with the window's place, shape, title
 * and cursor, to the X server. The frame is a Surface wrapped around the pixels of an XImage, in
 * shared memory where the connection has it and on the heap otherwise; Flush puts the changed
 * parts on the screen. HandleExpose, HandleConfigure and HandleDestroyed bring the server's news
 * the other way. Methods ending in Locked expect the connection lock to be held; that mutex is not
 * recursive, so they must not take it again. The frame lock, where needed, is taken before it.
 */
#include "platform/display/x11_window.h"

#include <X11/extensions/shape.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdint>
#include <limits>
#include <mutex>
#include <optional>
#include <utility>

namespace platform::display {
namespace {

// Must cover what the event reader handles, because the server sends only what was selected:
// StructureNotifyMask, for example, brings the configure and destroy notices. Client messages such
// as the close request come without a mask bit.
constexpr long kEventMask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                            KeyPressMask | KeyReleaseMask | StructureNotifyMask | LeaveWindowMask |
                            FocusChangeMask;

// Above this many rectangles one put of their bounds is cheaper than many.
constexpr size_t kMaxPutsPerFlush = 8;

// The shape's rectangles within what an X rectangle can express.
std::vector<XRectangle> ShapeRectangles(const Region& shape) {
    // Clipping to -32768..32767 lets the corners fit int16_t, and even the widest result, 65535,
    // fits uint16_t. Unclipped, a left edge of 40000 would wrap to -25536.
    constexpr int32_t kLow = std::numeric_limits<int16_t>::min();
    constexpr int32_t kHigh = std::numeric_limits<int16_t>::max();
    Region expressible = shape;
    expressible.Intersect(Rect{kLow, kLow, kHigh, kHigh});
    std::vector<XRectangle> rects;
    rects.reserve(expressible.RectCount());
    for (size_t i = 0; i < expressible.RectCount(); ++i) {
        const Rect r = expressible.RectAt(i);
        rects.push_back(
            {int16_t(r.left), int16_t(r.top), uint16_t(r.Width()), uint16_t(r.Height())});
    }
    return rects;
}

}  // namespace

// Null when the X window or its image could not be made; the destructor then releases whatever
// already exists. Registration comes last, so the event thread can only find a finished window. No
// exposure is missed by that, as the window is not mapped yet.
std::shared_ptr<X11Window> X11Window::Create(std::shared_ptr<X11Connection> connection,
                                             const Rect& bounds, WindowFrameStyle style) {
    std::shared_ptr<X11Window> window(new X11Window(connection, bounds, style));
    if (!window->MakeXWindow(bounds, style)) {
        return nullptr;
    }
    connection->Register(window->id_, window);
    return window;
}

X11Window::X11Window(std::shared_ptr<X11Connection> connection, const Rect& bounds,
                     WindowFrameStyle style)
    : Window(bounds, style), connection_(std::move(connection)) {}

// Leaves the window unmapped, so that the hints and decorations are in place before a window
// manager first sees it; ApplyVisible maps it later. On failure it returns at once and leaves the
// cleaning up to the destructor.
bool X11Window::MakeXWindow(const Rect& bounds, WindowFrameStyle style) {
    std::lock_guard<std::recursive_mutex> frame_hold(frame_lock_);
    std::lock_guard<std::mutex> hold(connection_->lock());
    ::Display* display = connection_->display();
    // X refuses windows of zero width or height, so the size comes from FrameSizeFor and not
    // straight from the bounds.
    Size size = FrameSizeFor(bounds);
    XSetWindowAttributes attributes{};
    attributes.background_pixmap = None;  // the frame paints every pixel
    attributes.event_mask = kEventMask;
    id_ = XCreateWindow(display, connection_->root(), bounds.left, bounds.top, size.width,
                        size.height, 0, connection_->depth(), InputOutput, connection_->visual(),
                        CWBackPixmap | CWEventMask, &attributes);
    if (!id_) {
        return false;
    }
    // Having announced this protocol, the window gets a client message when the user closes it,
    // instead of having its connection cut by the window manager.
    Atom protocols[] = {connection_->wm_delete_window()};
    XSetWMProtocols(display, id_, protocols, 1);
    SetPositionHintsLocked(bounds);
    SetDecorationsLocked(style);
    gc_ = XCreateGC(display, id_, 0, nullptr);
    image_ = MakeImageLocked(size);
    if (!image_) {
        return false;
    }
    // The surface only wraps the image's pixels, so image_ must outlive frame_ or be replaced
    // together with it.
    frame_ = Surface::Wrap(reinterpret_cast<uint8_t*>(image_->ximage->data), size,
                           image_->ximage->bytes_per_line);
    connection_->FlushLocked();
    return !frame_.IsNull();
}

X11Window::~X11Window() {
    connection_->Unregister(id_);
    std::lock_guard<std::recursive_mutex> frame_hold(frame_lock_);
    std::lock_guard<std::mutex> hold(connection_->lock());
    // The surface goes before the image whose memory it points into. The later steps check for
    // null or zero, since a failed MakeXWindow may have stopped at any of them.
    frame_ = Surface();
    ReleaseImageLocked(std::move(image_));
    if (gc_) {
        XFreeGC(connection_->display(), gc_);
    }
    if (id_) {
        XDestroyWindow(connection_->display(), id_);
    }
    connection_->FlushLocked();
}

// Returns null on failure with nothing left allocated. The caller passes a size of at least one
// pixel each way and owns the result, which has to go back through ReleaseImageLocked.
std::unique_ptr<X11Window::Image> X11Window::MakeImageLocked(Size size) {
    ::Display* display = connection_->display();
    auto image = std::make_unique<Image>();
    if (connection_->shm()) {
        image->ximage = XShmCreateImage(display, connection_->visual(), connection_->depth(),
                                        ZPixmap, nullptr, &image->shm, size.width, size.height);
        if (!image->ximage) {
            return nullptr;
        }
        // The segment is sized by the line length Xlib chose: 100 by 50 pixels at 400 bytes a line
        // need 20000 bytes.
        size_t bytes = size_t(image->ximage->bytes_per_line) * size.height;
        image->shm.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        // A failed shmget is given the same -1 address that a failed shmat returns, so the one
        // test below catches both.
        image->shm.shmaddr = image->shm.shmid < 0
                                 ? reinterpret_cast<char*>(-1)
                                 : static_cast<char*>(shmat(image->shm.shmid, nullptr, 0));
        // The server attaches only after this mark, which Linux allows as long as the segment is
        // still attached here. Marking it early means no segment is left behind if the process
        // dies.
        if (image->shm.shmid >= 0) {
            // Removed now, freed by the system when both sides have detached.
            shmctl(image->shm.shmid, IPC_RMID, nullptr);
        }
        if (image->shm.shmaddr == reinterpret_cast<char*>(-1)) {
            XDestroyImage(image->ximage);
            return nullptr;
        }
        image->ximage->data = image->shm.shmaddr;
        image->shm.readOnly = False;
        XShmAttach(display, &image->shm);
    } else {
        // Four bytes a pixel, so a width of 100 gives a stride of 400, matching the 32-bit line
        // padding passed to XCreateImage.
        int32_t stride = size.width * 4;
        image->heap.assign(size_t(stride) * size.height, 0);
        image->ximage = XCreateImage(display, connection_->visual(), connection_->depth(), ZPixmap,
                                     0, reinterpret_cast<char*>(image->heap.data()), size.width,
                                     size.height, 32, stride);
        if (!image->ximage) {
            return nullptr;
        }
    }
    // A server may store 24-bit depth in fewer than 32 bits a pixel, whereas the frame's pixels
    // take four bytes each.
    if (image->ximage->bits_per_pixel != 32) {
        ReleaseImageLocked(std::move(image));
        return nullptr;
    }
    return image;
}

// Accepts null, so callers can hand over an image that was never made.
void X11Window::ReleaseImageLocked(std::unique_ptr<Image> image) {
    if (!image || !image->ximage) {
        return;
    }
    if (connection_->shm()) {
        XShmDetach(connection_->display(), &image->shm);
        // Waits until the server has handled the attach, the puts and the detach. The segment is
        // already marked for removal, so letting go of it here before the server had attached
        // would destroy it under requests still on their way.
        connection_->SyncLocked();
        shmdt(image->shm.shmaddr);
    }
    image->ximage->data = nullptr;  // not Xlib's memory
    XDestroyImage(image->ximage);
}

void X11Window::ResizeFrame(Size size) {
    std::lock_guard<std::mutex> hold(connection_->lock());
    // The new image is made in full before the old one is touched, so a failure changes nothing.
    std::unique_ptr<Image> image = MakeImageLocked(size);
    if (!image) {
        return;  // the old frame stays; the window shows what fits of it
    }
    Surface resized = Surface::Wrap(reinterpret_cast<uint8_t*>(image->ximage->data), size,
                                    image->ximage->bytes_per_line);
    // Zeroed first, as the old frame may not cover it: growing from 100 to 120 pixels wide leaves
    // 20 columns with no old content.
    resized.Fill(resized.bounds(), 0);
    resized.CopyFrom(frame_);
    // The old surface is replaced before its image is released. After the swap, image holds the
    // old pixels.
    frame_ = std::move(resized);
    std::swap(image_, image);
    ReleaseImageLocked(std::move(image));
}

void X11Window::Flush(const Region& changed) {
    if (!mapped_ || !image_) {
        return;  // the first exposure shows the frame
    }
    frame_.MarkDirty();
    std::lock_guard<std::mutex> hold(connection_->lock());
    ::Display* display = connection_->display();
    // Source and destination use the same coordinates, as the image mirrors the window pixel for
    // pixel. The final False asks for no completion event; the sync at the end tells that the
    // server is done.
    auto put = [&](const Rect& r) {
        if (connection_->shm()) {
            XShmPutImage(display, id_, gc_, image_->ximage, r.left, r.top, r.left, r.top, r.Width(),
                         r.Height(), False);
        } else {
            XPutImage(display, id_, gc_, image_->ximage, r.left, r.top, r.left, r.top, r.Width(),
                      r.Height());
        }
    };
    // Nine scattered rectangles go out as one put of their bounds, which is correct because the
    // frame also holds the unchanged pixels between them.
    if (changed.RectCount() > kMaxPutsPerFlush) {
        put(changed.Bounds());
    } else {
        for (size_t i = 0; i < changed.RectCount(); ++i) {
            put(changed.RectAt(i));
        }
    }
    // The server must have read the shared pixels before they change again.
    connection_->SyncLocked();
}

// Nothing is drawn anew: the frame still holds the pixels, and marking the area as changed is
// enough to have them shown again.
void X11Window::HandleExpose(const Rect& area) {
    Frame frame(*this);
    frame.Changed(area);
}

// The window manager may move or resize the window; the frame follows. The
// server tells of the program's own moves too, and may tell of one after the
// program has asked for the next: the place is read under the frame lock, so
// that every move asked before is answered by the read and none meanwhile
// can be taken back by an older place. A window another client keeps moving
// is told of by a later notice: the server tells of its last move too.
void X11Window::HandleConfigure() {
    std::optional<WindowEvent> notice;
    {
        std::lock_guard<std::recursive_mutex> frame_hold(frame_lock_);
        Rect bounds;
        {
            std::lock_guard<std::mutex> hold(connection_->lock());
            if (connection_->ScreenRectLocked(id_, &bounds) != X11Connection::RectRead::kHeld) {
                return;
            }
        }
        // If 0 by 20 was asked for, the server reports 1 by 20. FrameSizeFor turns the known size
        // into the same 1 by 20, so the known size is kept and only the origin is taken over.
        const Rect known = Bounds();
        // A window of zero width or height is shown as one pixel; that is no change.
        if (FrameSizeFor(known) == bounds.GetSize()) {
            bounds = Rect::FromOriginSize(bounds.Origin(), known.GetSize());
        }
        notice = NoteBoundsFromScreenLocked(bounds);
    }
    // Delivered after both locks are released, so that the receiver does not run under them.
    if (notice) {
        Deliver(*notice);
    }
}

void X11Window::SetPositionHintsLocked(const Rect& bounds) {
    XSizeHints hints{};
    // Marks place and size as the user's choice, which window managers are expected to honour
    // rather than place the window themselves.
    hints.flags = USPosition | USSize;
    hints.x = bounds.left;
    hints.y = bounds.top;
    hints.width = FrameSizeFor(bounds).width;
    hints.height = FrameSizeFor(bounds).height;
    XSetWMNormalHints(connection_->display(), id_, &hints);
}

// X places a window relative to its parent, while bounds are in screen pixels: a left of 300 in a
// parent at 250 gives 50. Without a foreign parent, or when it is gone, the screen origin is
// returned. A parent still moving is accepted with the place that was read.
Point X11Window::PlaceInParentLocked(const Rect& bounds) {
    Rect parent;
    if (parent_ == kNoForeignWindow ||
        connection_->ScreenRectLocked(parent_, &parent) == X11Connection::RectRead::kGone) {
        return bounds.Origin();
    }
    return {bounds.left - parent.left, bounds.top - parent.top};
}

void X11Window::ApplyBounds(const Rect& bounds) {
    std::lock_guard<std::mutex> hold(connection_->lock());
    Size size = FrameSizeFor(bounds);
    SetPositionHintsLocked(bounds);
    Point at = PlaceInParentLocked(bounds);
    XMoveResizeWindow(connection_->display(), id_, at.x, at.y, size.width, size.height);
    connection_->FlushLocked();
}

// A window manager may have taken a mapped top-level window into a frame of
// its own: it is withdrawn first and mapped again inside the new parent.
bool X11Window::ApplyEmbed(ForeignWindow parent, const Rect& bounds) {
    std::lock_guard<std::mutex> hold(connection_->lock());
    ::Display* display = connection_->display();
    Rect parent_rect;
    if (connection_->ScreenRectLocked(::Window(parent), &parent_rect) ==
        X11Connection::RectRead::kGone) {
        return false;
    }
    if (mapped_) {
        XUnmapWindow(display, id_);
    }
    // Counted after the parent's rectangle was read, so errors from that read are not blamed on
    // the move. Errors arrive later than the requests that cause them, so the comparison means
    // something only after the sync.
    const unsigned long errors = connection_->ErrorCountLocked();
    XReparentWindow(display, id_, ::Window(parent), bounds.left - parent_rect.left,
                    bounds.top - parent_rect.top);
    if (mapped_) {
        XMapRaised(display, id_);
    }
    connection_->SyncLocked();
    if (connection_->ErrorCountLocked() != errors) {
        return false;
    }
    // Set only on success; until then PlaceInParentLocked goes on reckoning from the previous
    // parent.
    parent_ = parent;
    return true;
}

// The server keeps the bounding shape through moves, resizes and
// reparenting; an empty one shows nothing of the window.
void X11Window::ApplyShape(const Region* shape) {
    std::lock_guard<std::mutex> hold(connection_->lock());
    if (!connection_->shapes()) {
        return;
    }
    ::Display* display = connection_->display();
    // A null shape and an empty one differ: null removes the shape and restores the full
    // rectangle, while an empty region sends no rectangles and hides the whole window.
    if (shape) {
        std::vector<XRectangle> rects = ShapeRectangles(*shape);
        XShapeCombineRectangles(display, id_, ShapeBounding, 0, 0, rects.data(), int(rects.size()),
                                ShapeSet, Unsorted);
    } else {
        XShapeCombineMask(display, id_, ShapeBounding, 0, 0, None, ShapeSet);
    }
    connection_->FlushLocked();
}

// A window destroyed on the server is reported like a click on its close button, so the program
// has one path for both.
void X11Window::HandleDestroyed() {
    WindowEvent event;
    event.kind = WindowEventKind::kCloseRequest;
    Deliver(event);
}

void X11Window::ApplyVisible(bool visible) {
    std::lock_guard<std::mutex> hold(connection_->lock());
    // Records what was asked for, not what the server has done. Puts that arrive before the window
    // is viewable have no effect; the exposure that follows shows the frame.
    mapped_ = visible;
    if (visible) {
        XMapRaised(connection_->display(), id_);
    } else {
        XUnmapWindow(connection_->display(), id_);
    }
    connection_->FlushLocked();
}

void X11Window::ApplyTitle(const std::string& title) {
    std::lock_guard<std::mutex> hold(connection_->lock());
    ::Display* display = connection_->display();
    // Set twice: the old property for window managers that know no other, and the newer one, which
    // is declared to be UTF-8 and whose length counts bytes.
    XStoreName(display, id_, title.c_str());
    XChangeProperty(display, id_, connection_->net_wm_name(), connection_->utf8_string(), 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(title.data()),
                    int(title.size()));
    connection_->FlushLocked();
}

void X11Window::SetDecorationsLocked(WindowFrameStyle style) {
    // Motif hints: flags (decorations given), functions, decorations, input mode, status.
    long hints[5] = {2, 0, style == WindowFrameStyle::kFramed ? 1 : 0, 0, 0};
    // Format 32 makes Xlib read an array of long even where long has 64 bits, so hints must not
    // become an array of int32_t.
    XChangeProperty(connection_->display(), id_, connection_->motif_hints(),
                    connection_->motif_hints(), 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(hints), 5);
}

void X11Window::ApplyStyle(WindowFrameStyle style) {
    std::lock_guard<std::mutex> hold(connection_->lock());
    SetDecorationsLocked(style);
    connection_->FlushLocked();
}

void X11Window::ApplyCursor(CursorShape shape, const std::shared_ptr<const CursorImage>& image) {
    std::lock_guard<std::mutex> hold(connection_->lock());
    ::Cursor cursor = image ? connection_->ImageCursorLocked(image) : 0;
    XDefineCursor(connection_->display(), id_, cursor ? cursor : connection_->CursorLocked(shape));
    connection_->FlushLocked();
}

}  // namespace platform::display
