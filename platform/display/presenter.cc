/*
 * Shows pictures in a window that another thread may move or drop meanwhile. The target is an
 * immutable Placement that is replaced as a whole under a lock; Present and ClientSize take a
 * snapshot and work from it without holding that lock. The window is held weakly, so a presenter
 * does not keep it alive between calls.
 */
#include "platform/display/presenter.h"

#include <utility>

namespace platform::display {

Presenter::Presenter() = default;

Presenter::Presenter(std::shared_ptr<Window> window) {
    auto placement = std::make_shared<Placement>();
    placement->window = window;
    // Client and visible stay empty here; readers must test this flag before using them.
    placement->whole_window = true;
    Place(std::move(placement));
}

Presenter::~Presenter() = default;

void Presenter::SetPlacement(std::shared_ptr<Window> window, const Rect& client,
                             const Region& visible) {
    auto placement = std::make_shared<Placement>();
    placement->window = window;
    placement->client = client;
    placement->visible = visible;
    placement->visible.Intersect(client);
    Place(std::move(placement));
}

std::shared_ptr<const Presenter::Placement> Presenter::CurrentPlacement() const {
    std::lock_guard<std::mutex> hold(placement_lock_);
    return placement_;
}

void Presenter::Place(std::shared_ptr<const Placement> placement) {
    std::lock_guard<std::mutex> hold(placement_lock_);
    placement_.swap(placement);  // the old one is released after the lock
}

void Presenter::ClearPlacement() {
    Place(nullptr);
}

Size Presenter::ClientSize() const {
    std::shared_ptr<const Placement> placement = CurrentPlacement();
    if (!placement) {
        return {};
    }
    // A placed client area reports its stored size even after its window is gone; only the
    // whole-window case asks the window.
    if (!placement->whole_window) {
        return placement->client.GetSize();
    }
    std::shared_ptr<Window> window = placement->window.lock();
    return window ? window->Bounds().GetSize() : Size{};
}

PresentResult Presenter::Present(const Surface& picture, const Rect& source, const Rect& dest,
                                 ScaleFilter filter) {
    if (picture.IsNull() || source.IsEmpty() || dest.IsEmpty()) {
        return PresentResult::kInvalidArguments;
    }
    std::shared_ptr<const Placement> placement = CurrentPlacement();
    // The strong reference keeps the window alive until the present is done; frame is declared
    // later and so is destroyed before it.
    std::shared_ptr<Window> window = placement ? placement->window.lock() : nullptr;
    if (!window) {
        return PresentResult::kNoTarget;
    }
    Window::Frame frame(*window);
    Surface& target = frame.surface();
    Rect client = placement->whole_window ? target.bounds() : placement->client;
    // A client area at (10, 30) turns a destination of 0, 0, 100, 50 into 10, 30, 110, 80 in the
    // frame.
    Rect dest_in_frame = dest.Offset(client.left, client.top);
    Rect painted = dest_in_frame.Intersect(client).Intersect(target.bounds());
    // A whole window is all visible: clipping to the destination suffices.
    const Region* clip = placement->whole_window ? nullptr : &placement->visible;
    if (clip) {
        // Uses the region's bounding box, so painted may also cover gaps in the region that are
        // not written.
        painted = painted.Intersect(clip->Bounds());
    }
    if (painted.IsEmpty()) {
        return PresentResult::kNothingVisible;
    }
    // Gets the uncut destination, since passing painted would squeeze the whole source into the
    // visible part. It fails when the source lies wholly outside the picture.
    if (!StretchCopy(picture, source, target, dest_in_frame, clip, filter)) {
        return PresentResult::kInvalidArguments;
    }
    frame.Changed(painted);
    return PresentResult::kPresented;
}

}  // namespace platform::display
