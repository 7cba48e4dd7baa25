// AVPlayerPair: the video player and the audio player of one stream, as the
// live player and the file player reach them. It keeps the window and the
// display rectangle last set, and the window objects the video player draws
// into (kept for the pair's life, since the decoder thread may still hold an
// earlier one).
//
// The video and audio players guard themselves; the pair's own window and
// rectangle belong to the thread that steers the player.
#pragma once

#include <map>
#include <memory>

#include "player/api/ui_video_window.h"
#include "player/audio/audio_player.h"
#include "player/decode/h264_video_player.h"

class AVPlayerPair {
public:
    AVPlayerPair();
    ~AVPlayerPair();
    AVPlayerPair(const AVPlayerPair&) = delete;
    AVPlayerPair& operator=(const AVPlayerPair&) = delete;

    H264VideoPlayer& video() { return *video_; }
    IAudioPlayer& audio() { return audio_; }

    // Window and display rectangle: stored here, then given to the video
    // player. A null window detaches it.
    void setDisplay(void* window, int x, int y, int width, int height);
    void setDisplayWindow(void* window);
    void setDisplayRect(int x, int y, int width, int height);
    void* getDisplayWindow() const { return window_; }
    void getDisplayRect(int* x, int* y, int* width, int* height) const;

private:
    VideoWindow* windowFor(void* window);

    std::unique_ptr<H264VideoPlayer> video_;
    AudioPlayer audio_;
    void* window_ = nullptr;
    int x_ = 0;
    int y_ = 0;
    int width_ = 0;
    int height_ = 0;
    std::map<void*, std::unique_ptr<UiVideoWindow>> windows_;
};
