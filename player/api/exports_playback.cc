// Playback, sound, timing, buffer and display.
#include <algorithm>

#include "player/api/export_support.h"
#include "player/api/file_name_encoding.h"
#include "player/engine/player_result.h"

namespace {

// A rate beyond the range is pulled to its nearer end, so repeated Fast or Slow calls settle there
// and are not refused for being out of range.
int setClampedRate(PlayerInstance& player, float rate) {
    return player.setRate(std::clamp(rate, PlayerInstance::kMinRate, PlayerInstance::kMaxRate));
}

// Reads the rate, scales it and sets it again, kept inside the accepted range.
int scaleRate(PlayerPort* port, float factor) {
    return onPlayer(port, [&](PlayerInstance& player) {
        // From rate 1.0 a Fast call asks for 4.0 and a Slow call for 0.25. Because of the clamping
        // the two do not always cancel out: a Fast that was cut short, followed by a Slow, ends
        // below the starting rate. A failed read returns before a rate is set.
        float rate = 0;
        const int result = player.getRate(&rate);
        return result != 0 ? result : setClampedRate(player, rate * factor);
    });
}

}  // namespace

OLV_PLAYER_API int OLV_Player_Play(PlayerPort* port, void* window) {
    return onPlayer(port, [&](PlayerInstance& player) {
        player.setWindow(window);
        return player.play();
    });
}

OLV_PLAYER_API int OLV_Player_PlayEx(PlayerPort* port, void* window, int x, int y, int width,
                                     int height) {
    return onPlayer(port, [&](PlayerInstance& player) {
        player.setWindowRect(window, x, y, width, height);
        return player.play();
    });
}

OLV_PLAYER_API int OLV_Player_Pause(PlayerPort* port, int pause) {
    return onPlayer(port, [&](PlayerInstance& player) {
        // Resuming is play(), which does more than undo a pause: on a FilePlayer it also returns
        // the rate to 1.0, and it starts one that is stopped.
        return flagOn(pause) ? player.pause() : player.play();
    });
}

OLV_PLAYER_API int OLV_Player_Stop(PlayerPort* port) {
    return onPlayer(port, [](PlayerInstance& player) { return player.stop(); });
}

OLV_PLAYER_API int OLV_Player_RefreshPlay(PlayerPort* port) {
    return onPlayer(port, [](PlayerInstance& player) { return player.refresh(); });
}

OLV_PLAYER_API int OLV_Player_Fast(PlayerPort* port) {
    return scaleRate(port, 4.0f);
}

OLV_PLAYER_API int OLV_Player_Slow(PlayerPort* port) {
    return scaleRate(port, 0.25f);
}

OLV_PLAYER_API int OLV_Player_PlaySound(PlayerPort* port) {
    return onPlayer(port, [](PlayerInstance& player) { return player.soundOn(); });
}

OLV_PLAYER_API int OLV_Player_StopSound(PlayerPort* port) {
    return onPlayer(port, [](PlayerInstance& player) { return player.soundOff(); });
}

OLV_PLAYER_API int OLV_Player_SetVolume(PlayerPort* port, unsigned volume) {
    return onPlayer(port, [&](PlayerInstance& player) {
        return player.setVolume(static_cast<uint16_t>(volume));
    });
}

OLV_PLAYER_API int OLV_Player_GetVolume(PlayerPort* port, int* volume) {
    return onPlayer(port, [&](PlayerInstance& player) {
        return readInto(volume, [&](int* value) { return player.getVolume(value); });
    });
}

OLV_PLAYER_API int OLV_Player_SetStreamOpenMode(PlayerPort* port, int mode) {
    return onPlayer(port, [&](PlayerInstance& player) {
        // Writes the same setting as OLV_Player_SetLiveMode, but the other way round: a mode that
        // is off turns live on. The later of the two calls wins.
        player.setLiveMode(!flagOn(mode));
        return 0;
    });
}

OLV_PLAYER_API int OLV_Player_SetLiveMode(PlayerPort* port, int live) {
    return onPlayer(port, [&](PlayerInstance& player) {
        player.setLiveMode(flagOn(live));
        return 0;
    });
}

OLV_PLAYER_API int OLV_Player_SetPlayMode(PlayerPort* port, int mode) {
    return onPlayer(port, [&](PlayerInstance& player) {
        // Both modes use time stamps and differ in the permitted delay, 0 or 5000 milliseconds.
        // This overwrites what OLV_Player_SetUseTimeStamp and OLV_Player_SetMaxDelayTime set
        // before, so a host that wants its own values has to call those afterwards.
        player.setUseTimeStamp(true);
        player.setMaxDelayTime(flagOn(mode) ? 0 : 5000);
        return 0;
    });
}

OLV_PLAYER_API int OLV_Player_SetUseTimeStamp(PlayerPort* port, int use) {
    return onPlayer(port, [&](PlayerInstance& player) {
        // A freshly opened player has this on, so a host that wants it off has to say so after
        // each opening.
        player.setUseTimeStamp(flagOn(use));
        return 0;
    });
}

OLV_PLAYER_API int OLV_Player_SetMaxDelayTime(PlayerPort* port, int milliseconds) {
    return onPlayer(port, [&](PlayerInstance& player) {
        player.setMaxDelayTime(milliseconds);
        return 0;
    });
}

OLV_PLAYER_API int OLV_Player_GetMaxDelayTime(PlayerPort* port, int* milliseconds) {
    return onPlayer(port, [&](PlayerInstance& player) {
        return readInto(milliseconds, [&](int* value) { return player.getMaxDelayTime(value); });
    });
}

OLV_PLAYER_API int OLV_Player_ClearPlayBuffer(PlayerPort* port) {
    return onPlayer(port, [](PlayerInstance& player) {
        player.clearPlayBuffer();
        return 0;
    });
}

OLV_PLAYER_API int OLV_Player_IsBufferEmpty(PlayerPort* port) {
    // The answer is the return value itself, 1 for empty and 0 for not empty, so 0 must not be
    // read as plain success here.
    return onPlayer(port, [](PlayerInstance& player) { return player.isBufferEmpty() ? 1 : 0; });
}

OLV_PLAYER_API int OLV_Player_GetPlayBufferState(PlayerPort* port, uint8_t* full) {
    return onPlayer(port, [&](PlayerInstance& player) {
        // The player fills a bool while the host has a byte, hence the local. The host's byte
        // becomes exactly 1 or 0, and is written only on success.
        bool value = false;
        const int result = player.getPlayBufferState(&value);
        if (result == 0) {
            *full = value ? 1 : 0;
        }
        return result;
    });
}

OLV_PLAYER_API int OLV_Player_SetStretchMode(PlayerPort* port, int stretch) {
    return onPlayer(port, [&](PlayerInstance& player) {
        player.setStretchMode(flagOn(stretch));
        return 0;
    });
}

OLV_PLAYER_API int OLV_Player_SetAutoResizeFlag(PlayerPort* port, int autoResize) {
    return onPlayer(port, [&](PlayerInstance& player) {
        // openOn switches this on for a new player, so an earlier "off" does not survive closing
        // and reopening.
        player.setAutoResize(flagOn(autoResize));
        return 0;
    });
}

OLV_PLAYER_API int OLV_Player_ResizeWindow(PlayerPort* port, int x, int y, int width, int height) {
    return onPlayer(port, [&](PlayerInstance& player) {
        player.setDisplayRect(x, y, width, height);
        return 0;
    });
}

OLV_PLAYER_API int OLV_Player_CapturePicture(PlayerPort* port, int format, const char* path) {
    return onPlayer(port, [&](PlayerInstance& player) -> int {
        // Checked before the conversion, which may build a std::string straight from the pointer;
        // doing that from null is undefined.
        if (!path) {
            return OLV_PLAYER_NULL_POINTER;
        }
        return player.capturePicture(toUtf8FileName(path), flagOn(format) ? "JPG" : "BMP");
    });
}

OLV_PLAYER_API int OLV_Player_GetPictureSize(PlayerPort* port, int* width, int* height) {
    return onPlayer(port, [&](PlayerInstance& player) {
        // Both sizes are read into locals first, so the host gets width and height together or
        // keeps its old pair.
        int w = 0;
        int h = 0;
        const int result = player.getPictureSize(&w, &h);
        if (result == 0) {
            *width = w;
            *height = h;
        }
        return result;
    });
}

OLV_PLAYER_API int OLV_Player_GetCurrentFrameRate(PlayerPort* port, int* rate) {
    return onPlayer(port, [&](PlayerInstance& player) {
        return readInto(rate, [&](int* value) { return player.getFrameRate(value); });
    });
}
