/*
 * Keeps a list of surfaces, each tied to a window, and shows them through that window's presenter.
 * add makes an entry, copyTo fills its surface, and bltWindow or bltAll puts it on the screen. get
 * and restore let a caller save the list and put it back, with new surfaces if wanted. No entry
 * has a null window, as add and restore both refuse one, so the window is used unchecked once an
 * entry is found.
 */
#include "player/decode/overlay_surfaces.h"

#include <utility>

#include "player/decode/render_present.h"

namespace {

using platform::display::Surface;

constexpr int kBytesPerPixel = 4;

// Null when no surface of that size can be had.
std::shared_ptr<Surface> newSurface(int width, int height) {
    auto surface = std::make_shared<Surface>(platform::Size{width, height});
    return surface->IsNull() ? nullptr : surface;
}

}  // namespace

int OverlaySurfaces::add(VideoWindow* window, int width, int height, const PictureRect& rect) {
    // Made before the lock is taken, so that other threads do not wait for it.
    std::shared_ptr<Surface> surface = window ? newSurface(width, height) : nullptr;
    if (!surface) {
        return render_result::kFailed;
    }
    OverlaySurfaceItem item;
    item.window = window;
    item.rect = rect;
    item.surface = std::move(surface);
    item.width = width;
    item.height = height;
    std::lock_guard<std::mutex> hold(lock_);
    items_.push_back(std::move(item));
    return render_result::kOk;
}

void OverlaySurfaces::remove(VideoWindow* window) {
    std::lock_guard<std::mutex> hold(lock_);
    if (OverlaySurfaceItem* item = find(window)) {
        // find returns a pointer into the vector, so its distance from data() is the index. Only
        // the first entry goes; a second one for the same window is then the one found.
        items_.erase(items_.begin() + (item - items_.data()));
    }
}

int OverlaySurfaces::copyTo(VideoWindow* window, const uint8_t* packed) {
    std::lock_guard<std::mutex> hold(lock_);
    OverlaySurfaceItem* item = find(window);
    if (!item || !packed) {
        return render_result::kFailed;
    }
    // The rows must be packed without padding: 640 pixels make a stride of 2560 bytes.
    item->surface->CopyFromPixels(packed, item->surface->width() * kBytesPerPixel);
    return render_result::kOk;
}

int OverlaySurfaces::bltWindow(VideoWindow* window, const PictureRect& rect) {
    std::lock_guard<std::mutex> hold(lock_);
    const OverlaySurfaceItem* item = find(window);
    if (!item) {
        return render_result::kOk;
    }
    // The shared pointer keeps the presenter alive until show returns.
    std::shared_ptr<platform::display::Presenter> presenter = window->presenter();
    return presenter ? show(*presenter, *item, rect) : render_result::kFailed;
}

int OverlaySurfaces::bltAll() {
    std::lock_guard<std::mutex> hold(lock_);
    for (const OverlaySurfaceItem& item : items_) {
        std::shared_ptr<platform::display::Presenter> presenter = item.window->presenter();
        if (!presenter) {
            return render_result::kFailed;
        }
        // An entry that cannot be shown is no reason to leave out the others.
        show(*presenter, item, item.rect);
    }
    return render_result::kOk;
}

std::vector<OverlaySurfaceItem> OverlaySurfaces::get() {
    std::lock_guard<std::mutex> hold(lock_);
    // The copy shares its surfaces with the list, so a later copyTo shows in the saved entries
    // too.
    return items_;
}

// The new list is built without the lock and then replaces the current one whole, including
// entries added in the meantime. Fresh surfaces do not get the old pixels; they need a new copyTo.
void OverlaySurfaces::restore(std::vector<OverlaySurfaceItem> saved, OverlayRenewal renewal) {
    std::vector<OverlaySurfaceItem> restored;
    for (OverlaySurfaceItem& item : saved) {
        std::shared_ptr<Surface> fresh;
        if (renewal == OverlayRenewal::kNewSurfaces) {
            fresh = newSurface(item.width, item.height);
        }
        if (fresh) {
            item.surface = std::move(fresh);
        }
        // An entry that has no surface even now cannot be kept.
        if (item.window && item.surface) {
            // The size is read back from the surface, so that it describes the one really kept.
            item.width = item.surface->width();
            item.height = item.surface->height();
            restored.push_back(std::move(item));
        }
    }
    std::lock_guard<std::mutex> hold(lock_);
    items_ = std::move(restored);
}

void OverlaySurfaces::clear() {
    std::lock_guard<std::mutex> hold(lock_);
    items_.clear();
}

// The pointer holds only while the lock is held and the list is unchanged.
OverlaySurfaceItem* OverlaySurfaces::find(VideoWindow* window) {
    for (OverlaySurfaceItem& item : items_) {
        if (item.window == window) {
            return &item;
        }
    }
    return nullptr;
}

int OverlaySurfaces::show(platform::display::Presenter& presenter, const OverlaySurfaceItem& item,
                          const PictureRect& rect) {
    const Surface& surface = *item.surface;
    // The source is the whole surface, so a rect of another size stretches it.
    return presentPicture(presenter, surface, {0, 0, surface.width(), surface.height()}, rect);
}
