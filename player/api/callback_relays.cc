/*
 * Turns the engine's untyped port back into a PlayerPort and its frame info into the public type,
 * then calls the callback that port holds.
 */
#include "player/api/callback_relays.h"

#include "player/api/player_port.h"

// publicInfo casts between these structs without converting, so a size mismatch stops the build.
// Only size is checked; change both layouts together.
static_assert(sizeof(PlayerDecodeFrameInfo) == sizeof(DecodeFrameInfo));

namespace {

const PlayerDecodeFrameInfo* publicInfo(const DecodeFrameInfo* info) {
    return reinterpret_cast<const PlayerDecodeFrameInfo*>(info);
}

}  // namespace

void decodeRelay(void* port, const uint8_t* picture, int size, const DecodeFrameInfo* info,
                 void* user) {
    auto* p = static_cast<PlayerPort*>(port);
    // The pointer tested is the one called, even if decodeCallback is cleared in between.
    if (const PlayerDecodeCallback callback = p ? p->decodeCallback.load() : nullptr) {
        callback(p, picture, size, publicInfo(info), user);
    }
}

void decodeRelayEx(void* port, uint8_t* const* planes, const int* strides,
                   const DecodeFrameInfo* info, void* user) {
    auto* p = static_cast<PlayerPort*>(port);
    if (const PlayerDecodeCallbackEx callback = p ? p->decodeCallbackEx.load() : nullptr) {
        // The host gets the engine's own planes and strides arrays, not copies.
        callback(p, planes, strides, publicInfo(info), user);
    }
}

void drawRelay(void* port, platform::gdi::DrawContext* surface, void* user) {
    auto* p = static_cast<PlayerPort*>(port);
    if (const PlayerDrawCallback callback = p ? p->drawCallback.load() : nullptr) {
        callback(p, surface, user);
    }
}

void fileEndRelay(void* port, void* user) {
    auto* p = static_cast<PlayerPort*>(port);
    if (const PlayerFileEndCallback callback = p ? p->fileEndCallback.load() : nullptr) {
        callback(p, user);
    }
}
