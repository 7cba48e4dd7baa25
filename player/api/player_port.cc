/*
 * Clears the callbacks by separate atomic stores, not all at once.
 */
#include "player/api/player_port.h"

void PlayerPort::clearCallbacks() {
    decodeCallback = nullptr;
    decodeCallbackEx = nullptr;
    drawCallback = nullptr;
    fileEndCallback = nullptr;
}
