// Puts pictures into a window's client area from any thread: the picture's
// source rectangle is stretched into a destination rectangle of the client
// area, clipped to the part of the client area that is visible, written into
// the top-level window's frame and shown.
//
// Thread-safe. The target's placement (which window, where its client area
// lies in that window's frame, what of it is visible) is set by the window's
// owner, typically the window layer on its UI thread, and may change between
// any two presents.
#pragma once

#include "platform/base/export.h"

#include <memory>
#include <mutex>

#include "platform/display/blit.h"
#include "platform/display/window.h"

namespace platform::display {

enum class PresentResult {
    kPresented,
    kNothingVisible,    // hidden, covered or clipped away: nothing written
    kNoTarget,          // no window, or the window is gone
    kInvalidArguments,  // null picture or empty rectangles
};

class PLATFORM_EXPORT Presenter {
public:
    // A presenter with no target yet.
    Presenter();
    // A presenter for the whole of a top-level window, following its size.
    explicit Presenter(std::shared_ptr<Window> window);
    virtual ~Presenter();
    Presenter(const Presenter&) = delete;
    Presenter& operator=(const Presenter&) = delete;

    // The client area lies at client (frame coordinates) of window; only
    // visible (frame coordinates) of it may be written.
    void SetPlacement(std::shared_ptr<Window> window, const Rect& client, const Region& visible);
    void ClearPlacement();

    // Size of the client area; empty without a target.
    Size ClientSize() const;

    // source in picture pixels, dest in client pixels.
    virtual PresentResult Present(const Surface& picture, const Rect& source, const Rect& dest,
                                  ScaleFilter filter);

private:
    struct Placement {
        std::weak_ptr<Window> window;
        Rect client;
        Region visible;
        bool whole_window = false;
    };

    std::shared_ptr<const Placement> CurrentPlacement() const;
    void Place(std::shared_ptr<const Placement> placement);

    // A plain lock: std::atomic<std::shared_ptr> releases its own lock after
    // a load without ordering it, which ThreadSanitizer reports as a race.
    mutable std::mutex placement_lock_;
    std::shared_ptr<const Placement> placement_;  // placement_lock_
};

}  // namespace platform::display
