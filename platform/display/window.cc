/*
 * Holds the state common to the window backends and turns changes to it into calls of their hooks.
 * Setters take the frame lock, record the new value and then call the matching Apply hook, several
 * of them only when the value differs. Drawing goes through Frame objects, which gather changed
 * areas in pending_ until the outermost one ends and Flush shows them. Events take a separate path
 * under sink_lock_, so replacing or running the sink does not itself need the frame lock.
 */
#include "platform/display/window.h"

#include <algorithm>
#include <utility>

namespace platform::display {

Window::Window(const Rect& bounds, WindowFrameStyle style) : bounds_(bounds), style_(style) {}

Window::~Window() = default;

Window::Frame::Frame(Window& window) : window_(window), hold_(window.frame_lock_) {
    // The depth is touched only after hold_ has taken the lock. The lock is recursive, so one
    // thread may nest frames.
    ++window_.frame_depth_;
}

Window::Frame::~Frame() {
    // Runs before the member hold_ is destroyed, so the flush still happens under the lock.
    window_.EndFrame();
}

void Window::Frame::Changed(const Rect& rect) {
    window_.pending_.Union(rect);
}

void Window::Frame::Changed(const Region& region) {
    window_.pending_.Union(region);
}

void Window::EndFrame() {
    // With two nested frames the inner end goes from 2 to 1 and returns; the outer one reaches 0
    // and flushes the changes of both.
    if (--frame_depth_ > 0) {
        return;
    }
    // Noted areas may reach outside the frame, for instance after it shrank, so they are cut
    // before the backend sees them.
    pending_.Intersect(frame_.bounds());
    if (!pending_.IsEmpty()) {
        Flush(pending_);
        pending_.Clear();
    }
}

Size Window::FrameSizeFor(const Rect& bounds) {
    // A width of 0 becomes 1 and 20000 becomes 16384, so the frame can be smaller than the bounds
    // on the screen.
    return {std::clamp(bounds.Width(), 1, kMaxSurfaceSide),
            std::clamp(bounds.Height(), 1, kMaxSurfaceSide)};
}

Rect Window::Bounds() const {
    std::lock_guard<std::recursive_mutex> hold(frame_lock_);
    return bounds_;
}

void Window::SetBounds(const Rect& bounds) {
    std::lock_guard<std::recursive_mutex> hold(frame_lock_);
    if (bounds == bounds_) {
        return;
    }
    bounds_ = bounds;
    if (FrameSizeFor(bounds) != frame_.size()) {
        // The frame gets its new size before ApplyBounds runs.
        ResizeFrame(FrameSizeFor(bounds));
    }
    ApplyBounds(bounds);
}

std::optional<WindowEvent> Window::NoteBoundsFromScreenLocked(const Rect& bounds) {
    // Bounds already recorded, such as those just set through SetBounds, produce no event.
    if (bounds == bounds_) {
        return std::nullopt;
    }
    WindowEvent event;
    // A change of both place and size counts as a resize. ApplyBounds is not called, since the
    // screen already shows these bounds.
    event.kind =
        bounds.GetSize() == bounds_.GetSize() ? WindowEventKind::kMoved : WindowEventKind::kResized;
    event.bounds = bounds;
    bounds_ = bounds;
    if (FrameSizeFor(bounds) != frame_.size()) {
        ResizeFrame(FrameSizeFor(bounds));
    }
    return event;
}

bool Window::IsVisible() const {
    std::lock_guard<std::recursive_mutex> hold(frame_lock_);
    return visible_;
}

void Window::SetVisible(bool visible) {
    std::lock_guard<std::recursive_mutex> hold(frame_lock_);
    if (visible != visible_) {
        visible_ = visible;
        ApplyVisible(visible);
    }
}

void Window::SetTitle(const std::string& title) {
    std::lock_guard<std::recursive_mutex> hold(frame_lock_);
    ApplyTitle(title);
}

void Window::SetStyle(WindowFrameStyle style) {
    std::lock_guard<std::recursive_mutex> hold(frame_lock_);
    if (style != style_) {
        style_ = style;
        ApplyStyle(style);
    }
}

void Window::SetCursor(CursorShape shape, std::shared_ptr<const CursorImage> image) {
    std::lock_guard<std::recursive_mutex> hold(frame_lock_);
    cursor_shape_ = shape;
    cursor_image_ = std::move(image);
    ApplyCursor(cursor_shape_, cursor_image_);
}

CursorShape Window::cursor_shape() const {
    std::lock_guard<std::recursive_mutex> hold(frame_lock_);
    return cursor_shape_;
}

std::shared_ptr<const CursorImage> Window::cursor_image() const {
    std::lock_guard<std::recursive_mutex> hold(frame_lock_);
    return cursor_image_;
}

void Window::SetEventSink(EventSink sink) {
    std::lock_guard<std::mutex> hold(sink_lock_);
    sink_ = std::move(sink);
}

bool Window::EmbedIn(ForeignWindow parent) {
    std::lock_guard<std::recursive_mutex> hold(frame_lock_);
    return parent != kNoForeignWindow && ApplyEmbed(parent, bounds_);
}

void Window::SetShape(const Region* shape) {
    std::lock_guard<std::recursive_mutex> hold(frame_lock_);
    has_shape_ = shape != nullptr;
    // Keeps its own copy, so the caller's region need not outlive the call.
    shape_ = shape ? *shape : Region();
    ApplyShape(shape);
}

bool Window::GetShape(Region* shape) const {
    std::lock_guard<std::recursive_mutex> hold(frame_lock_);
    if (has_shape_) {
        *shape = shape_;
    }
    return has_shape_;
}

// The sink runs under its lock, so once SetEventSink has replaced it the old
// one is not running and never runs again.
void Window::Deliver(const WindowEvent& event) {
    std::lock_guard<std::mutex> hold(sink_lock_);
    if (sink_) {
        sink_(event);
    }
}

bool Window::WritePng(const std::string& path, const Rect& rect) const {
    std::lock_guard<std::recursive_mutex> hold(frame_lock_);
    return frame_.WritePng(path, rect.IsEmpty() ? frame_.bounds() : rect);
}

}  // namespace platform::display
