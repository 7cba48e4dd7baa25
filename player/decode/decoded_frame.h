// The last decoded picture of a video player: the record of the frame it was
// decoded from, its size and format, and the pixels converted from it for
// RGB drawing.
//
// Guarded by the player's current-frame lock (pixels: its draw lock).
#pragma once

#include <cstdint>
#include <vector>

#include "player/engine/media_frame_info.h"

struct DecodedFrame {
    MediaFrameInfo frame;
    int width = 0;  // of the picture, as the decoder made it
    int height = 0;
    // 11 or 12 for YUV pictures (what the decoder labelled), 0 for RGB24.
    int pictureFormat = 0;
    std::vector<uint8_t> converted;

    // Takes the frame's record and the picture's size and format.
    void assign(const MediaFrameInfo& source, int pictureWidth, int pictureHeight, int format) {
        frame = source;
        width = pictureWidth;
        height = pictureHeight;
        pictureFormat = format;
    }
};
