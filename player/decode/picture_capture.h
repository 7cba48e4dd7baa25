// Snapshots of a video player's current picture: "JPG" (RGB, JPEG file),
// "BMP" (24-bit BGR) and "BMP32" (32-bit BGRA), BMP rows stored bottom-up.
//
// Runs on the caller's thread under the player's current-frame lock, so the
// picture is never half decoded.
#pragma once

#include <string>

#include "player/decode/video_decoder_set.h"

struct DecodedFrame;

// 0 written; -56 no current picture; -57 format text not "JPG", "BMP" or
// "BMP32"; -58 bad path (BMP); -153 BMP file not created; -657 JPEG not
// written (also for a picture beyond the picture limit, refused before
// anything is allocated or written). The picture's own size and plane layout are used, never the
// device's announcement.
int capturePicture(const DecodedFrame* current, const PictureView& pictures,
                   const std::string& path, const char* format);
