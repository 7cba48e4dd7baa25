// Ports, versions, opening and closing.
#include <memory>

#include "player/api/export_support.h"
#include "player/api/file_name_encoding.h"
#include "player/engine/player_result.h"

namespace {

constexpr int kSdkVersion = 0x02020000;
constexpr int kSdkBuildVersion = 0x02020004;

// Opens a new instance with open and gives it to the port. A port holds one
// player: a second one would be left running, still calling this port.
template <class Open>
int openOn(PlayerPort& port, Open&& open) {
    if (port.player) {
        return OLV_PLAYER_WRONG_STATE;
    }
    auto instance = std::make_unique<PlayerInstance>();
    const int result = open(*instance);
    if (result != 0) {
        return result;
    }
    instance->setAutoResize(true);
    instance->setUseTimeStamp(true);
    PlayerHandleManager::instance().add(instance.get(), HandleKind::kPlayer);
    port.player = instance.release();
    return 0;
}

// Forgets the callbacks, then closes and destroys the port's player (either
// mode): no callback of the port runs once this returns, other than the one
// this may be called from.
int release(PlayerPort& port) {
    port.clearCallbacks();
    PlayerInstance* player = port.player;
    port.player = nullptr;
    if (!isPlayerHandleValid(player, HandleKind::kPlayer)) {
        return OLV_PLAYER_BAD_HANDLE;
    }
    PlayerHandleManager::instance().remove(player);
    releasePlayer(player);
    return 0;
}

}  // namespace

OLV_PLAYER_API int OLV_Player_GetPort(PlayerPort** port) {
    return guarded([&]() -> int {
        if (!port) {
            return OLV_PLAYER_NULL_POINTER;
        }
        setUtf8FileNames(true);
        auto fresh = std::make_unique<PlayerPort>();
        PlayerHandleManager::instance().add(fresh.get(), HandleKind::kPort);
        *port = fresh.release();
        return 0;
    });
}

OLV_PLAYER_API int OLV_Player_FreePort(PlayerPort* port) {
    return onPort(port, [&](PlayerPort& p) {
        // Its player goes first: its threads still call this port.
        if (p.player) {
            release(p);
        }
        PlayerHandleManager::instance().remove(port);
        releasePort(port);
        return 0;
    });
}

OLV_PLAYER_API int OLV_Player_UseHardwareCodec(PlayerPort* port, int choice) {
    return onPort(port, [&](PlayerPort& p) {
        p.hardwareChoice = choice;
        return 0;
    });
}

OLV_PLAYER_API int OLV_Player_GetSDKVersion(void) {
    return kSdkVersion;
}

OLV_PLAYER_API int OLV_Player_GetSDKBuildVersion(void) {
    return kSdkBuildVersion;
}

OLV_PLAYER_API int OLV_Player_OpenStream(PlayerPort* port, const void* header, int headerLength) {
    return onPort(port, [&](PlayerPort& p) {
        return openOn(p, [&](PlayerInstance& instance) {
            if (header && headerLength > 0) {
                instance.setRecordHeader(static_cast<const uint8_t*>(header), headerLength);
            }
            return instance.openStream();
        });
    });
}

OLV_PLAYER_API int OLV_Player_CloseStream(PlayerPort* port) {
    return onPort(port, [&](PlayerPort& p) { return release(p); });
}

OLV_PLAYER_API int OLV_Player_OpenFile(PlayerPort* port, const char* path) {
    return onPort(port, [&](PlayerPort& p) -> int {
        if (!path) {
            return OLV_PLAYER_NULL_POINTER;
        }
        return openOn(p, [&](PlayerInstance& instance) { return instance.openFile(path); });
    });
}

OLV_PLAYER_API int OLV_Player_CloseFile(PlayerPort* port) {
    return onPort(port, [&](PlayerPort& p) { return release(p); });
}
