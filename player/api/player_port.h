// PlayerPort: the handle a host gets from OLV_Player_GetPort. It holds the
// player opened on it, the host's four callbacks and the hardware decoding
// choice.
//
// The host serialises calls on a port; the callbacks are also read by the
// relays on decoder and file reading threads, hence atomics: a relay reads a
// field once and calls what it read.
#pragma once

#include <atomic>

#include "player/api/olvplayerdll.h"

class PlayerInstance;

struct PlayerPort {
    PlayerInstance* player = nullptr;
    std::atomic<PlayerDecodeCallback> decodeCallback{nullptr};
    std::atomic<PlayerDecodeCallbackEx> decodeCallbackEx{nullptr};
    std::atomic<PlayerDrawCallback> drawCallback{nullptr};
    std::atomic<PlayerFileEndCallback> fileEndCallback{nullptr};
    // 0 software, 1 DXVA2, 2 D3D11VA; anything else acts as 0.
    int hardwareChoice = 0;

    // Forgets the four callbacks; keeps the player and the hardware choice.
    void clearCallbacks();
};
