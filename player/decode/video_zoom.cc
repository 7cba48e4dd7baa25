/*
 * Keeps the part of the picture that is to be shown, as a rectangle in picture pixels, and works
 * out how zooming, moving and a new picture size change it. sourceFor() takes in the picture size
 * and destination and answers the source rectangle, and the zoom and move methods alter zoom_
 * between such calls. anchor_ holds the last selection or the whole picture and is where stepwise
 * zooming pauses, while published_ is what callers read back. The entry points take lock_, and
 * show(), showFitted() and zoomInSelection() expect it to be held already.
 */
#include "player/decode/video_zoom.h"

#include <algorithm>

#include "player/decode/fit_rect.h"
#include "player/engine/player_result.h"

namespace {

// Zoom rectangles this small or smaller are refused.
constexpr int kMinimumSide = 20;

struct Steps {
    double x;
    double y;
};

// A step is a tenth of the current side and applies to both edges, so zooming in and out are not
// exact opposites: 1000 wide shrinks by 100 on each side to 800, and 800 grows by 80 on each side
// to 960.
Steps stepsOf(const PictureRect& r) {
    return {r.width() / 10.0, r.height() / 10.0};
}

bool tooSmall(const PictureRect& r) {
    return r.width() <= kMinimumSide || r.height() <= kMinimumSide;
}

bool reachesOutside(const PictureRect& r, const PictureRect& bound) {
    return r.left < bound.left || r.top < bound.top || r.right > bound.right ||
           r.bottom > bound.bottom;
}

// An edge beyond its bound by more than a step moves in by the step; an
// edge closer than that takes the bound.
int towards(int edge, int bound, double step) {
    // With a step of 10 and a bound of 100, an edge at 50 moves to 60, while an edge at 95 lands
    // on 100 instead of passing it.
    const double beyond = edge < bound ? bound - edge : edge - bound;
    if (beyond <= step) {
        return bound;
    }
    return static_cast<int>(edge < bound ? edge + step : edge - step);
}

}  // namespace

// Height divided by width. Until sourceFor() has supplied a size, the 4:3 value avoids a division
// by zero.
double VideoZoom::ratio() const {
    return pictureWidth_ == 0 ? 0.75 : static_cast<double>(pictureHeight_) / pictureWidth_;
}

// Setting active_ is what makes sourceFor() use zoom_ instead of the whole picture.
void VideoZoom::show(const PictureRect& r) {
    zoom_ = r;
    published_ = r;
    active_ = true;
}

// The anchor is shown exactly as stored. Fitting it again could shift an edge by rounding, and the
// equality tests against anchor_ would then miss it.
void VideoZoom::showFitted(PictureRect r) {
    if (!(r == anchor_)) {
        r = fitRectInside(r, ratio());
    }
    show(r);
}

int VideoZoom::zoomInVideo() {
    Lock hold(lock_);
    const PictureRect r = zoom_;
    const Steps s = stepsOf(r);
    PictureRect next;
    // When the view is wider than the selection, the edges move towards the selection; otherwise
    // they close in on the centre.
    if (reachesOutside(r, anchor_)) {
        next = {towards(r.left, anchor_.left, s.x), towards(r.top, anchor_.top, s.y),
                towards(r.right, anchor_.right, s.x), towards(r.bottom, anchor_.bottom, s.y)};
    } else {
        next = {static_cast<int>(r.left + s.x), static_cast<int>(r.top + s.y),
                static_cast<int>(r.right - s.x), static_cast<int>(r.bottom - s.y)};
    }
    // A step that would get too small changes nothing, yet the call still answers OK.
    if (!tooSmall(next)) {
        showFitted(next);
    }
    return OLV_PLAYER_OK;
}

// Answers 1 when an accepted step leaves the whole picture in view and 0 otherwise, unlike
// zoomInVideo(), which answers a player result code.
int VideoZoom::zoomOutVideo() {
    Lock hold(lock_);
    const PictureRect r = zoom_;
    const Steps s = stepsOf(r);
    // Inside a selection, zooming out stops at the selection first.
    const PictureRect bound = !reachesOutside(r, anchor_) && !(r == anchor_) ? anchor_ : picture();
    // Each edge stops at the bound on its own: a left edge at 30 with a step of 80 gives -50 and
    // is held at 0.
    const PictureRect next{static_cast<int>(std::max<double>(r.left - s.x, bound.left)),
                           static_cast<int>(std::max<double>(r.top - s.y, bound.top)),
                           static_cast<int>(std::min<double>(r.right + s.x, bound.right)),
                           static_cast<int>(std::min<double>(r.bottom + s.y, bound.bottom))};
    if (tooSmall(next)) {
        return 0;
    }
    showFitted(next);
    return zoom_ == picture() ? 1 : 0;
}

// anchor_ is kept, so a following zoomInVideo() heads for the last selection again rather than for
// the centre.
void VideoZoom::restoreVideo() {
    Lock hold(lock_);
    zoom_ = picture();
    published_ = zoom_;
    active_ = false;
}

int VideoZoom::zoomInVideoEx(int x, int y, int width, int height) {
    Lock hold(lock_);
    return zoomInSelection(x, y, width, height, destination_);
}

// Maps a rectangle chosen on the display to picture pixels and makes it the new view. The members
// are assigned only at the end, so a refused selection leaves the current zoom as it was.
int VideoZoom::zoomInSelection(int x, int y, int width, int height,
                               const PictureRect& destination) {
    if (width == 0 || height == 0) {
        return OLV_PLAYER_OUT_OF_RANGE;
    }
    if (pictureWidth_ == 0 || pictureHeight_ == 0) {
        return OLV_PLAYER_WRONG_STATE;
    }
    if (destination.width() <= 0 || destination.height() <= 0) {
        return OLV_PLAYER_OUT_OF_RANGE;
    }
    PictureRect selection;
    selection.left = std::max(x, destination.left) - destination.left;
    selection.top = std::max(y, destination.top) - destination.top;
    // The part past the right edge is cut off: with a destination from 0 to 640, x 600 and width
    // 100 leave 40.
    selection.right =
        selection.left + (x + width > destination.right ? destination.right - x : width);
    selection.bottom =
        selection.top + (y + height > destination.bottom ? destination.bottom - y : height);
    // Picture pixels per display pixel at the current zoom. A view 320 wide shown 640 wide gives
    // 0.5, so a fitted selection starting at 200 begins 100 pixels right of zoom_.left.
    const double sx = static_cast<double>(zoom_.width()) / destination.width();
    const double sy = static_cast<double>(zoom_.height()) / destination.height();
    selection = fitRectAround(selection, ratio());
    const double shownWidth = selection.width() * sx;
    const double shownHeight = selection.height() * sy;
    if (shownWidth <= kMinimumSide || shownHeight <= kMinimumSide) {
        return OLV_PLAYER_OUT_OF_RANGE;
    }
    PictureRect next;
    next.left = static_cast<int>(selection.left * sx + zoom_.left);
    next.right = static_cast<int>(std::min<double>(pictureWidth_, next.left + shownWidth));
    next.top = static_cast<int>(selection.top * sy + zoom_.top);
    next.bottom = static_cast<int>(std::min<double>(pictureHeight_, next.top + shownHeight));
    next = fitRectInside(next, ratio());
    // From now on zoomOutVideo() stops at this selection before it goes on to the whole picture.
    anchor_ = next;
    show(next);
    return OLV_PLAYER_OK;
}

int VideoZoom::moveZoomRect(const int* direction, int step) {
    // Tested before the cast, so the switch sees only the values 0 to 3.
    if (!direction || *direction < 0 || *direction > 3) {
        return OLV_PLAYER_OUT_OF_RANGE;
    }
    Lock hold(lock_);
    PictureRect r = zoom_;
    switch (static_cast<ZoomDirection>(*direction)) {
        case ZoomDirection::kUp:
            // The bottom is moved first because it needs the old top. The view keeps its height at
            // the border: top 30 and bottom 130 with a step of 50 become 0 and 100.
            r.bottom -= r.top - step > 0 ? step : r.top;
            r.top = std::max(0, r.top - step);
            break;
        case ZoomDirection::kRight: {
            // The left edge follows by the distance the right edge could really travel, so the
            // width stays the same: in a picture 640 wide, a right edge at 620 with a step of 50
            // moves both by 20.
            const int right = std::min(pictureWidth_, r.right + step);
            r.left += right - r.right;
            r.right = right;
            break;
        }
        case ZoomDirection::kDown: {
            const int bottom = std::min(pictureHeight_, r.bottom + step);
            r.top += bottom - r.bottom;
            r.bottom = bottom;
            break;
        }
        case ZoomDirection::kLeft:
            r.right -= r.left - step > 0 ? step : r.left;
            r.left = std::max(0, r.left - step);
            break;
    }
    show(r);
    return OLV_PLAYER_OK;
}

// Leaves active_ alone, so while no zoom is active sourceFor() goes on answering the whole
// picture. The result is 1 even when a null pointer made the call do nothing.
int VideoZoom::setZoomPicRect(const int* left, const int* top, const int* right,
                              const int* bottom) {
    if (left && top && right && bottom) {
        Lock hold(lock_);
        zoom_ = {*left, *top, *right, *bottom};
        published_ = zoom_;
    }
    return 1;
}

// Writes all four values or, if any pointer is null, none.
void VideoZoom::getZoomPicRect(int* left, int* top, int* right, int* bottom) const {
    Lock hold(lock_);
    if (left && top && right && bottom) {
        *left = published_.left;
        *top = published_.top;
        *right = published_.right;
        *bottom = published_.bottom;
    }
}

PictureRect VideoZoom::sourceFor(int width, int height, const PictureRect& destination) {
    Lock hold(lock_);
    destination_ = destination;
    // A new size resets the view and the anchor to the whole picture, but published_ keeps the old
    // rectangle, which the rescaling below needs.
    if (width != pictureWidth_ || height != pictureHeight_) {
        zoom_ = {0, 0, width, height};
        anchor_ = zoom_;
        pictureWidth_ = width;
        pictureHeight_ = height;
        sizeChanged_ = true;
    }
    PictureRect source = picture();
    if (!active_) {
        // While no zoom is active the basis follows the picture size, so it is known which size a
        // later zoom rectangle belongs to.
        basisWidth_ = width;
        basisHeight_ = height;
    } else if (sizeChanged_ && basisWidth_ > 0 && basisHeight_ > 0) {
        // Keep the same part of the picture in view at the new size.
        zoom_ = {published_.left * width / basisWidth_, published_.top * height / basisHeight_,
                 published_.right * width / basisWidth_, published_.bottom * height / basisHeight_};
        // A published range of 100 to 300 on a basis 640 wide becomes 200 to 600 at 1280. This
        // call answers that rectangle as scaled. Selecting the whole destination next fits it to
        // the new ratio and renews the anchor, and the fitted view is used from the following call
        // on.
        source = zoom_;
        zoomInSelection(destination.left, destination.top, destination.width(),
                        destination.height(), destination);
        basisWidth_ = width;
        basisHeight_ = height;
    } else {
        source = zoom_;
    }
    sizeChanged_ = false;
    return source;
}
