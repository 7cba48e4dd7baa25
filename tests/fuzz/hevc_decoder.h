// A decoder of the own H.265 decoder for the fuzz targets: no log output unless asked, room
// for pictures up to 416 x 240 and for 4 VPS, 4 SPS and 8 PPS (the fixtures'
// pictures are at most 264 x 120); and reading a picture it hands out.
#pragma once

#include "player/hevc/iolv265d.h"

namespace fuzz {

// Null when the decoder cannot be made. Its messages go to `log` with `user` when given.
void* CreateHevcDecoder(IOLV265D_ThreadType threads, IOLV265D_OutputOrder order, bool layers,
                        void* user = nullptr, IOLV265D_LogFxn log = nullptr);

// Every sample row of the three planes (4:2:0, strides in samples) and the user data.
void TouchPicture(const IOLV265D_OutArgs& out);

}  // namespace fuzz
