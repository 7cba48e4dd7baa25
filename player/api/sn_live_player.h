// SNLivePlayer: the live-stream half of a player instance. It turns each
// frame record the host feeds into a MediaFrame that borrows the host's
// payload and hands it to the video or the audio player of its pair, and it
// owns the play state (stopped, paused, playing), the sound switch and the
// opened flag. Display, timing, colour, capture and zoom go to the video
// player. A record tap, when a callback is attached, also hands every
// elementary frame to that callback as MPEG-TS packets.
//
// inputFrame runs on the feeding thread, everything else on the thread that
// steers the port; the host keeps the two from overlapping a close. What the
// feeding thread reads (state, sound switch) and the frame rate it writes
// are atomics; the tap lock guards the record callback and the tap.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "player/api/paired_player.h"

class FrameToTSConverter;
class MediaFrame;

class SNLivePlayer : public PairedPlayer {
public:
    enum State { kStopped = 1, kPaused = 2, kPlaying = 3 };

    // The packets of one frame, valid during the call only.
    using RecordCallback = void (*)(void* user, const uint8_t* packets, int length, void* user2);

    SNLivePlayer();
    ~SNLivePlayer() override;

    int open();
    void close();
    bool isOpened() const { return opened_; }

    // Attaches the record callback (a null function detaches it), on any
    // thread and also from inside the callback. Once this returns, a replaced
    // callback is not running. Stop and close detach it.
    void setRecordCallback(void* user, RecordCallback function, void* user2);

    // Settings of live play, whatever the instance's mode.
    void setLiveMode(bool live);
    void setMaxDelayTime(int milliseconds);
    int getMaxDelayTime(int* milliseconds);
    void clearPlayBuffer();
    bool isBufferEmpty();

    // IPlayer.
    void setUseTimeStamp(bool use) override;

    // 0, also for a frame without bytes; -57 for a frame of another kind or
    // media, or -63 when a queue is full (the caller may give the frame
    // again). Any other failure of the players (an undecodable audio frame,
    // no memory for the copy) loses the frame and answers 0.
    int inputFrame(const InputFrameInfo& record) override;

    bool isStarted() const override { return state_ != kStopped; }
    // Playing already: 0, at the rate it has; otherwise at rate 1.0.
    int play() override;
    // -56 when stopped.
    int pause() override;
    int stop() override;
    int soundOn() override;
    int soundOff() override;
    int setVolume(int volume) override;
    int getVolume(int* volume) override;
    int setRate(float rate) override;
    int getRate(float* rate) override;
    int getPlayBufferState(bool* full) override;

    // -56 until opened.
    int getPictureSize(int* width, int* height) override;
    // The rate of the last video frame that carried one; -56 until opened.
    int getFrameRate(int* rate) override;
    int capturePicture(const std::string& path, const char* format) override;
    int setColor(ColorValue which, int value) override;
    int getColor(ColorValue which, int* value) override;
    void getZoomRect(int* left, int* top, int* right, int* bottom) override;
    void refreshZoomRect(int left, int top, int right, int bottom) override;

private:
    int resumeAfterPause();
    // Under the tap lock: the frame as packets to the record callback; a
    // frame of a codec that MPEG-TS does not carry here gives no call.
    void tapRecord(const MediaFrame& frame);
    void clearRecordCallback() { setRecordCallback(nullptr, nullptr, nullptr); }

    std::atomic<State> state_{kStopped};
    bool opened_ = false;
    std::atomic<bool> soundOn_{false};
    std::atomic<int> currentFrameRate_{0};

    // Recursive: the callback may detach itself.
    std::recursive_mutex tapLock_;
    RecordCallback recordCallback_ = nullptr;
    void* recordUser_ = nullptr;
    void* recordUser2_ = nullptr;
    std::unique_ptr<FrameToTSConverter> tap_;  // made on first use
};
