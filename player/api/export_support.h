// What every export shares: nothing throws across the C interface, flags
// count by their low byte, and a port call reaches a live, registered player
// or answers -53.
#pragma once

#include "player/api/deferred_release.h"
#include "player/api/player_handle_manager.h"
#include "player/api/player_instance.h"
#include "player/api/player_port.h"
#include "player/engine/player_result.h"

inline bool flagOn(int value) {
    return (value & 0xff) != 0;
}

// Runs body as one export call; any exception (a failed allocation, a
// broken lock) becomes -54.
template <class Body>
int guarded(Body&& body) noexcept {
    try {
        ExportCall call;
        return body();
    } catch (...) {
        return OLV_PLAYER_NULL_POINTER;
    }
}

inline bool isPortValid(const PlayerPort* port) {
    return isPlayerHandleValid(port, HandleKind::kPort);
}

// Runs op on the port's player: -53 for a port that is null or not live, or
// a player that is null or not live.
template <class Op>
int onPlayer(PlayerPort* port, Op&& op) noexcept {
    return guarded([&]() -> int {
        if (!isPortValid(port) || !isPlayerHandleValid(port->player, HandleKind::kPlayer)) {
            return OLV_PLAYER_BAD_HANDLE;
        }
        return op(*port->player);
    });
}

// For ports only: -53 for a port that is null or not live.
template <class Op>
int onPort(PlayerPort* port, Op&& op) noexcept {
    return guarded([&]() -> int {
        if (!isPortValid(port)) {
            return OLV_PLAYER_BAD_HANDLE;
        }
        return op(*port);
    });
}

// Runs get on a local value and writes it to *out only when get succeeds.
template <class T, class Get>
int readInto(T* out, Get&& get) {
    T value{};
    const int result = get(&value);
    if (result == 0) {
        *out = value;
    }
    return result;
}
