// The overlay surfaces of a renderer: pictures of their own, each shown in a
// rectangle of another window's client area (not the picture's), which the
// caller fills with packed pixels and has put on the screen when it likes.
// Entries are found by their window; the first entry of a window counts.
//
// Threading: every operation may come from any thread; the list, and the
// surfaces while they are written or shown, are under the list's lock, which
// is held while a window's presenter takes that window's frame.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/display/presenter.h"
#include "platform/display/surface.h"
#include "player/decode/video_output.h"

struct OverlaySurfaceItem {
    VideoWindow* window = nullptr;
    // Inside the window's client area; shown stretched from the whole surface.
    PictureRect rect;
    // Shared with lists taken out by getOverlaySurfaces, so that a saved
    // entry stays valid after the renderer has let it go; the renderer
    // writes it only under its list's lock.
    std::shared_ptr<platform::display::Surface> surface;
    // The layout copyTo expects: the surface's own, 32-bit BGRX rows.
    int imageFormat = image_format::kBgra;
    int bytesPerPixel = 4;
    int width = 0;
    int height = 0;
};

// What restore gives the saved entries.
enum class OverlayRenewal {
    kNewSurfaces,   // a fresh surface each (the old one kept when none can be had)
    kKeepSurfaces,  // the saved surfaces (no surfaces can be made now)
};

class OverlaySurfaces {
public:
    // 0, or 1 without a window or when no surface of that size can be made.
    int add(VideoWindow* window, int width, int height, const PictureRect& rect);
    void remove(VideoWindow* window);
    // Rows of width × 4 bytes into the window's entry; 1 without an entry or pixels.
    int copyTo(VideoWindow* window, const uint8_t* packed);
    // The window's entry stretched into rect of its client area (clipped to
    // what is visible of it); 0 without an entry, 1 when it cannot be shown.
    int bltWindow(VideoWindow* window, const PictureRect& rect);
    // Every entry into its own rectangle; 1 when a window has no presenter.
    int bltAll();
    std::vector<OverlaySurfaceItem> get();
    // The saved entries become the list (those without a window or any
    // surface left out).
    void restore(std::vector<OverlaySurfaceItem> saved, OverlayRenewal renewal);
    void clear();

private:
    // The first entry of the window; null when none. Under the lock.
    OverlaySurfaceItem* find(VideoWindow* window);
    // The whole surface stretched into rect of the window's client area.
    static int show(platform::display::Presenter& presenter, const OverlaySurfaceItem& item,
                    const PictureRect& rect);

    std::mutex lock_;
    std::vector<OverlaySurfaceItem> items_;  // lock
};
