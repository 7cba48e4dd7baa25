// PlayerInstance: the object behind a port, one per opened live stream or
// recorded file. It owns a live player and a file-player facade from its
// creation; opening makes one of them the player that receives each call
// (before that, a player that offers nothing answers). Display and callback
// settings are kept here, so that settings given before opening reach the
// player at opening.
//
// No lock: the host serialises calls on a port, and frames for one port come
// from one thread at a time (each fills the one input record).
#pragma once

#include <string>

#include "player/api/file_player_facade.h"
#include "player/api/i_player.h"
#include "player/api/player_callbacks.h"
#include "player/api/sn_live_player.h"
#include "player/api/talk_channel.h"
#include "player/decode/video_color.h"
#include "player/decode/video_zoom.h"
#include "player/engine/input_frame_info.h"
#include "player/engine/mepg2_ts_recorder.h"
#include "player/engine/player_result.h"

class PlayerInstance {
public:
    // Accepted play rates. A slower rate would make the clock's period leave
    // its range, and 0 would stop the clock without pausing the player.
    static constexpr float kMinRate = 1.0f / 16;
    static constexpr float kMaxRate = 16.0f;

    PlayerInstance() = default;
    ~PlayerInstance() = default;
    PlayerInstance(const PlayerInstance&) = delete;
    PlayerInstance& operator=(const PlayerInstance&) = delete;

    int openStream();
    int openFile(const char* path);
    // Closes whichever player is open.
    void close();
    // -56 unless live; a frame without bytes is ignored (0).
    int inputFrame(const InputFrameInfo& record) { return player_->inputFrame(record); }
    InputFrameInfo& inputRecord() { return inputRecord_; }
    // The block a recording begins with, in any mode.
    void setRecordHeader(const uint8_t* bytes, int length) { recorder_.setHeader(bytes, length); }
    TSRecorderHolder& recorder() { return recorder_; }

    // Settings kept for the opening and forwarded when opened.
    void setStretchMode(bool stretch);
    void setAutoResize(bool autoResize);
    void setUseTimeStamp(bool use);
    // The display rectangle becomes the window's client area.
    void setWindow(void* window);
    void setWindowRect(void* window, int x, int y, int width, int height);
    void setDisplayRect(int x, int y, int width, int height);
    void setDecodeCallback(const DecodeRegistration& registration);
    void setDecodeCallbackEx(const DecodeExRegistration& registration);
    void setDrawCallback(const DrawRegistration& registration);
    void setFileEndCallback(const FileEndRegistration& registration);
    void setFileEndMessage(bool post, void* window, uint32_t message);

    // Settings of the live player, whatever the mode.
    void setLiveMode(bool live) { live_.setLiveMode(live); }
    void setMaxDelayTime(int milliseconds) { live_.setMaxDelayTime(milliseconds); }
    int getMaxDelayTime(int* milliseconds) { return live_.getMaxDelayTime(milliseconds); }
    void clearPlayBuffer() { live_.clearPlayBuffer(); }
    bool isBufferEmpty() { return live_.isBufferEmpty(); }

    // Playback: -56 unless opened.
    int play() { return player_->play(); }
    int pause() { return player_->pause(); }
    int stop() { return player_->stop(); }
    int refresh();
    int soundOn() { return player_->soundOn(); }
    int soundOff() { return player_->soundOff(); }
    // Volume 0 to 100 and rates kMinRate to kMaxRate, else -58; then -56
    // unless the player plays or pauses.
    int setVolume(int volume);
    int getVolume(int* volume);
    int setRate(float rate);
    int getRate(float* rate);
    int getPlayBufferState(bool* full) { return player_->getPlayBufferState(full); }
    int getPictureSize(int* width, int* height) { return player_->getPictureSize(width, height); }
    // The current picture to a file (path UTF-8, format "JPG" or "BMP").
    int capturePicture(const std::string& path, const char* format);
    int getFrameRate(int* rate) { return player_->getFrameRate(rate); }

    // Colour values (0 to 100, else -58) and zoom steps.
    int setColor(ColorValue which, int value);
    int getColor(ColorValue which, int* value) { return player_->getColor(which, value); }
    template <class Op>
    int onZoom(Op&& op) {
        VideoZoom* zoom = player_->zoom();
        return zoom ? op(*zoom) : OLV_PLAYER_WRONG_STATE;
    }
    // The zoomed part in picture pixels: the live player's only.
    void getZoomRect(int* left, int* top, int* right, int* bottom) {
        player_->getZoomRect(left, top, right, bottom);
    }
    void refreshZoomRect(int left, int top, int right, int bottom) {
        player_->refreshZoomRect(left, top, right, bottom);
    }

    // Recorded-file positions: -56 unless a file is open.
    int getFileTime(int* seconds) { return player_->getFileTime(seconds); }
    int getTotalFrames(int* frames) { return player_->getTotalFrames(frames); }
    int getCurrentFrame(int* frame) { return player_->getCurrentFrame(frame); }
    int setCurrentFrame(int frame) { return player_->setCurrentFrame(frame); }
    int stepForward() { return player_->stepForward(); }
    int stepBackward() { return player_->stepBackward(); }
    // These also need a file that plays or pauses.
    int getPlayedTime(int* seconds);
    int setPlayedTime(int seconds);
    int getPlayPos(int* percent);
    int setPlayPos(int percent);

private:
    // Runs op on the player when it plays or pauses; -56 otherwise.
    template <class Op>
    int onStarted(Op&& op) {
        return player_->isStarted() ? op(*player_) : OLV_PLAYER_WRONG_STATE;
    }
    void replayInto(IPlayer& player);

    SNLivePlayer live_;
    FilePlayerFacade facade_;
    IPlayer notOpened_;
    IPlayer* player_ = &notOpened_;
    bool fileOpen_ = false;
    bool stretch_ = false;
    bool autoResize_ = false;
    bool useTimeStamp_ = false;
    void* window_ = nullptr;
    int x_ = 0;
    int y_ = 0;
    int width_ = 0;
    int height_ = 0;
    DecodeRegistration decode_;
    DecodeExRegistration decodeEx_;
    DrawRegistration draw_;
    FileEndRegistration fileEnd_;
    bool postFileEnd_ = false;
    void* fileEndWindow_ = nullptr;
    uint32_t fileEndMessage_ = 0;
    TSRecorderHolder recorder_;
    TalkChannel talk_;
    InputFrameInfo inputRecord_;
};
