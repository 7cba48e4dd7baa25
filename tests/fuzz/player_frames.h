// Reads every byte a frame of the player's engine hands out: its payload and
// its private-info block.
#pragma once

#include "player/engine/media_frame.h"
#include "tests/fuzz/fuzz_input.h"

namespace fuzz {

inline void TouchFrame(const MediaFrame* frame) {
    if (!frame) {
        return;
    }
    touch(frame->getData(), frame->getDataLength());
    touch(frame->getPrivateInfo(), static_cast<size_t>(frame->getPrivateInfoLength()));
}

}  // namespace fuzz
