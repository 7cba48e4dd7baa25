// The header of the last decoded picture of a video player, and the pixels
// converted from it for RGB drawing.
//
// Guarded by the player's current-frame lock (pixels: its draw lock).
#pragma once

#include <cstdint>
#include <vector>

class MediaFrame;

struct DecodedFrame {
    int kind = 0;
    int mediaType = 0;
    int bitsPerSample = 0;
    int aux1 = 0;
    int codec = 0;
    int frameType = 0;
    int rate = 0;
    int aux2 = 0;
    int aux3 = 0;
    int aux4 = 0;
    uint32_t frameNumber = 0;
    int64_t timestamp = 0;
    char name[33] = {};
    int width = 0;  // of the picture, as the decoder made it
    int height = 0;
    // 11 or 12 for YUV pictures (what the decoder labelled), 0 for RGB24.
    int pictureFormat = 0;
    std::vector<uint8_t> converted;

    // Takes the header fields of the frame and the picture's size and format.
    void assign(const MediaFrame& frame, int width, int height, int pictureFormat);
};
