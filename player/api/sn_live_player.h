// SNLivePlayer: the live-stream half of a player instance. It turns each
// frame record the host feeds into a MediaFrame that borrows the host's
// payload and hands it to the video or the audio player of its pair, and it
// owns the play state (stopped, paused, playing), the sound switch and the
// opened flag.
//
// inputFrame runs on the feeding thread, everything else on the thread that
// steers the port; the host keeps the two from overlapping a close. What the
// feeding thread reads (state, sound switch) and the frame rate it writes
// are atomics.
#pragma once

#include <atomic>

#include "player/api/av_player_pair.h"

class InputFrameInfo;

class SNLivePlayer {
public:
    enum State { kStopped = 1, kPaused = 2, kPlaying = 3 };

    SNLivePlayer();
    ~SNLivePlayer();
    SNLivePlayer(const SNLivePlayer&) = delete;
    SNLivePlayer& operator=(const SNLivePlayer&) = delete;

    int open();
    void close();
    int play();
    // -56 unless playing.
    int pause();
    int stop();
    int soundOn();
    int soundOff();
    bool isSoundOn() const { return soundOn_; }
    State getState() const { return state_; }
    bool isOpened() const { return opened_; }

    // 0, -57 for a frame of another kind or media, or -63 when a queue is
    // full (the caller may give the frame again). Any other failure of the
    // players (an undecodable audio frame, no memory for the copy) loses the
    // frame and answers 0.
    int inputFrame(const InputFrameInfo& record);
    bool isBufferFull();
    int setVolume(int volume);
    int getVolume(int* volume);

    // -56 until opened.
    int getPictureSize(int* width, int* height);
    // The rate of the last video frame that carried one; -56 until opened.
    int getCurrentFrameRate(int* rate) const;

    AVPlayerPair& pair() { return pair_; }

private:
    int resumeAfterPause();

    AVPlayerPair pair_;
    std::atomic<State> state_{kStopped};
    bool opened_ = false;
    std::atomic<bool> soundOn_{false};
    std::atomic<int> currentFrameRate_{0};
};
