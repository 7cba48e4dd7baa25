// PairedPlayer: what the live player and the file player share, both
// playing through a player pair: the display and callback settings, redraw
// and zoom, all handed to the pair's video player.
//
// Used on the thread that steers the port.
#pragma once

#include "player/api/av_player_pair.h"
#include "player/api/i_player.h"

class PairedPlayer : public IPlayer {
public:
    // IPlayer.
    void setStretchMode(bool stretch) override;
    void setDrawEnable(bool enable) override;
    void setAutoResize(bool autoResize) override;
    void setDisplay(void* window, int x, int y, int width, int height) override;
    void setDisplayRect(int x, int y, int width, int height) override;
    void setDecodeCallBack(const DecodeRegistration& registration) override;
    void setDecodeCallBackEx(const DecodeExRegistration& registration) override;
    void setDrawFuncForRender(const DrawRegistration& registration) override;
    void refresh() override;
    VideoZoom* zoom() override;

protected:
    PairedPlayer() = default;

    AVPlayerPair pair_;
};
