// Recorded-file position and stepping.
#include "player/api/export_support.h"
#include "player/engine/player_result.h"

OLV_PLAYER_API int OLV_Player_OneByOne(PlayerPort* port) {
    return onPlayer(port, [](PlayerInstance& player) { return player.stepForward(); });
}

OLV_PLAYER_API int OLV_Player_OneByOneBack(PlayerPort* port) {
    return onPlayer(port, [](PlayerInstance& player) { return player.stepBackward(); });
}

OLV_PLAYER_API int OLV_Player_GetPlayPos(PlayerPort* port, float* percent) {
    return onPlayer(port, [&](PlayerInstance& player) {
        // The player counts in whole percent, so the host sees 37.0 and never 37.5. On failure the
        // host's value stays as it was.
        int value = 0;
        const int result = player.getPlayPos(&value);
        if (result == 0) {
            *percent = static_cast<float>(value);
        }
        return result;
    });
}

OLV_PLAYER_API int OLV_Player_SetPlayPos(PlayerPort* port, float percent) {
    // The range is tested in the positive and then negated because a comparison with NaN is false;
    // asking for percent < 1 or percent >= 101 would let NaN through to the cast. So 1.9 becomes
    // 1, 100.9 becomes 100, and 0.5 and 101.0 are refused.
    return onPlayer(port, [&](PlayerInstance& player) -> int {
        // Truncated toward zero; anything outside 1 .. 100 (NaN included) is refused.
        if (!(percent >= 1.0f && percent < 101.0f)) {
            return OLV_PLAYER_OUT_OF_RANGE;
        }
        return player.setPlayPos(static_cast<int>(percent));
    });
}

OLV_PLAYER_API int OLV_Player_GetFileTime(PlayerPort* port, int* seconds) {
    return onPlayer(port, [&](PlayerInstance& player) {
        return readInto(seconds, [&](int* value) { return player.getFileTime(value); });
    });
}

OLV_PLAYER_API int OLV_Player_GetPlayedTime(PlayerPort* port, int* seconds) {
    return onPlayer(port, [&](PlayerInstance& player) {
        return readInto(seconds, [&](int* value) { return player.getPlayedTime(value); });
    });
}

OLV_PLAYER_API int OLV_Player_SetPlayedTime(PlayerPort* port, int seconds) {
    return onPlayer(port, [&](PlayerInstance& player) {
        // Only the lower bound is checked here. The upper one is the player's concern: FilePlayer
        // turns a time past the end into the end of the file.
        return seconds < 0 ? OLV_PLAYER_OUT_OF_RANGE : player.setPlayedTime(seconds);
    });
}

OLV_PLAYER_API int OLV_Player_GetFileTotalFrames(PlayerPort* port, int* frames) {
    return onPlayer(port, [&](PlayerInstance& player) {
        return readInto(frames, [&](int* value) { return player.getTotalFrames(value); });
    });
}

OLV_PLAYER_API int OLV_Player_GetCurrentFrameNum(PlayerPort* port, int* frame) {
    return onPlayer(port, [&](PlayerInstance& player) {
        return readInto(frame, [&](int* value) { return player.getCurrentFrame(value); });
    });
}

OLV_PLAYER_API int OLV_Player_GetPlayedFrames(PlayerPort* port, int* frame) {
    // This is the position in the file, not a running count: FilePlayer works it out from the
    // current frame number, so it drops again after a seek backwards.
    return OLV_Player_GetCurrentFrameNum(port, frame);
}

OLV_PLAYER_API int OLV_Player_SetCurrentFrameNum(PlayerPort* port, int frame) {
    // The range check is left to the player; FilePlayer numbers frames from 1 and refuses 0.
    return onPlayer(port, [&](PlayerInstance& player) { return player.setCurrentFrame(frame); });
}
