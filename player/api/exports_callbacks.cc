// Callback registration: the host's function is kept in the port (even when
// the port has no player), the player gets the port's relay, or nothing when
// the function is null.
#include "player/api/callback_relays.h"
#include "player/api/export_support.h"

namespace {

// The field is written before the player is given its relay, so a relay installed here finds the
// new function already in the port. With a null callback the order is the same: the field turns
// null first, then give gets false and takes the relay away.
template <class Callback, class Give>
int registerCallback(PlayerPort* port, std::atomic<Callback> PlayerPort::*field, Callback callback,
                     Give give) {
    return onPort(port, [&](PlayerPort& p) {
        p.*field = callback;
        // The return value is onPlayer's, so a host that registers before opening gets onPlayer's
        // error although the function is stored. In that case give has not run.
        return onPlayer(port, [&](PlayerInstance& player) {
            give(player, callback != nullptr);
            return 0;
        });
    });
}

}  // namespace

OLV_PLAYER_API int OLV_Player_SetDecCallBack(PlayerPort* port, PlayerDecodeCallback callback,
                                             void* user) {
    return registerCallback(port, &PlayerPort::decodeCallback, callback,
                            [&](PlayerInstance& player, bool on) {
                                // The port goes into the record beside the host's user value,
                                // because the function to call is kept in the port and not in the
                                // record.
                                player.setDecodeCallback({port, on ? decodeRelay : nullptr, user});
                            });
}

OLV_PLAYER_API int OLV_Player_SetDecCallBackEx(PlayerPort* port, PlayerDecodeCallbackEx callback,
                                               void* user) {
    return registerCallback(
        port, &PlayerPort::decodeCallbackEx, callback, [&](PlayerInstance& player, bool on) {
            player.setDecodeCallbackEx({port, on ? decodeRelayEx : nullptr, user});
        });
}

OLV_PLAYER_API int OLV_Player_RegisterDrawFun(PlayerPort* port, PlayerDrawCallback callback,
                                              void* user) {
    return registerCallback(port, &PlayerPort::drawCallback, callback,
                            [&](PlayerInstance& player, bool on) {
                                player.setDrawCallback({port, on ? drawRelay : nullptr, user, 0});
                            });
}

OLV_PLAYER_API int OLV_Player_SetFileEndCallback(PlayerPort* port, PlayerFileEndCallback callback,
                                                 void* user) {
    return registerCallback(
        port, &PlayerPort::fileEndCallback, callback, [&](PlayerInstance& player, bool on) {
            player.setFileEndCallback({port, on ? fileEndRelay : nullptr, user});
        });
}

OLV_PLAYER_API int OLV_Player_SetFileEndMsg(PlayerPort* port, void* window, uint32_t message) {
    // Nothing is kept in the port here, unlike the callbacks above, so a player has to be open
    // already. The first argument is true whatever the window is.
    return onPlayer(port, [&](PlayerInstance& player) {
        player.setFileEndMessage(true, window, message);
        return 0;
    });
}
