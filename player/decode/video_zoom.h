// VideoZoom: the digital zoom of one video player, in picture pixels: which
// part of the picture is shown (the zoom rectangle), the last selection the
// user made (the anchor) and what is reported (the published rectangle).
// Steps move each edge by a tenth of the zoom rectangle's width or height.
//
// Thread-safe: the user's operations come from callers' threads, sourceFor
// from the decoder thread; changes are made under the zoom lock.
#pragma once

#include <mutex>

#include "player/decode/video_output.h"
#include "player/engine/player_result.h"

enum class ZoomDirection { kUp = 0, kRight = 1, kDown = 2, kLeft = 3 };

class VideoZoom {
public:
    int zoomInVideo();
    // A selection in the coordinates of the destination rectangle the picture
    // was last drawn into.
    int zoomInVideoEx(int x, int y, int width, int height);
    // 1 when the whole picture is shown again, else 0.
    int zoomOutVideo();
    void restoreVideo();
    int moveZoomRect(const int* direction, int step);
    int setZoomPicRect(const int* left, const int* top, const int* right, const int* bottom);
    void getZoomPicRect(int* left, int* top, int* right, int* bottom) const;

    // At draw time: the part of a width × height picture to show in
    // destination (which later selections refer to).
    PictureRect sourceFor(int width, int height, const PictureRect& destination);

private:
    using Lock = std::lock_guard<std::recursive_mutex>;

    double ratio() const;
    PictureRect picture() const { return {0, 0, pictureWidth_, pictureHeight_}; }
    // The zoom rectangle becomes r (fitted to the picture's aspect ratio
    // unless it is the anchor) and is published.
    void showFitted(PictureRect r);
    void show(const PictureRect& r);
    int zoomInSelection(int x, int y, int width, int height, const PictureRect& destination);

    mutable std::recursive_mutex lock_;
    bool active_ = false;
    PictureRect zoom_;
    PictureRect anchor_;
    int pictureHeight_ = 0;
    int pictureWidth_ = 0;
    bool sizeChanged_ = false;
    PictureRect published_;
    int basisWidth_ = 0;
    int basisHeight_ = 0;
    PictureRect destination_;
};
