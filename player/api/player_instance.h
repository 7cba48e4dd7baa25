// PlayerInstance: the object behind a port, one per opened live stream or
// recorded file. It owns a live player and a file-player facade from its
// creation; its mode (0 not opened, 1 file, 2 live) decides which of the two
// receives each call. Display and callback settings are kept here, so that
// settings given before opening reach the player at opening.
//
// No lock: the host serialises calls on a port, and frames for one port come
// from one thread at a time (each fills the one input record).
#pragma once

#include <string>

#include "player/api/file_player_facade.h"
#include "player/api/player_callbacks.h"
#include "player/api/sn_live_player.h"
#include "player/decode/video_color.h"
#include "player/decode/video_zoom.h"
#include "player/engine/input_frame_info.h"
#include "player/engine/player_result.h"

class PlayerInstance {
public:
    enum Mode { kNotOpened = 0, kFile = 1, kLive = 2 };

    // Accepted play rates. A slower rate would make the clock's period leave
    // its range, and 0 would stop the clock without pausing the player.
    static constexpr float kMinRate = 1.0f / 16;
    static constexpr float kMaxRate = 16.0f;

    PlayerInstance() = default;
    ~PlayerInstance() = default;
    PlayerInstance(const PlayerInstance&) = delete;
    PlayerInstance& operator=(const PlayerInstance&) = delete;

    Mode mode() const { return mode_; }
    int openStream();
    int closeStream();
    int openFile(const char* path);
    int closeFile();
    // Closes whichever mode is open.
    void close();
    // -56 unless live; a frame without bytes is ignored (0).
    int inputFrame(const InputFrameInfo& record);
    InputFrameInfo& inputRecord() { return inputRecord_; }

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
    void setLiveMode(bool live);
    void setMaxDelayTime(int milliseconds);
    int getMaxDelayTime(int* milliseconds);
    void clearPlayBuffer();
    bool isBufferEmpty();

    // Playback: -56 unless opened.
    int play();
    int pause();
    int stop();
    int refresh();
    int soundOn();
    int soundOff();
    int setVolume(int volume);
    int getVolume(int* volume);
    int setRate(float rate);
    int getRate(float* rate);
    int getPlayBufferState(bool* full);
    int getPictureSize(int* width, int* height);
    // The current picture to a file (path UTF-8, format "JPG" or "BMP").
    int capturePicture(const std::string& path, const char* format);
    int getFrameRate(int* rate);

    // Colour values (0 to 100, else -58) and zoom steps, on the live video
    // player or the file player (-54 without one).
    int setColor(ColorValue which, int value);
    int getColor(ColorValue which, int* value);
    template <class Op>
    int onZoom(Op&& op) {
        return onVideo([&](H264VideoPlayer& video) { return op(video.zoom()); });
    }
    // The zoom rectangle is the live player's only.
    template <class Op>
    void onLiveZoom(Op&& op) {
        if (mode_ == kLive) {
            op(live_.pair().video().zoom());
        }
    }

    // Recorded-file positions: -56 unless a file is open.
    int getFileTime(int* seconds);
    int getTotalFrames(int* frames);
    int getCurrentFrame(int* frame);
    int setCurrentFrame(int frame);
    // These also need a file that plays or pauses.
    int getPlayedTime(int* seconds);
    int setPlayedTime(int seconds);
    int getPlayPos(int* percent);
    int setPlayPos(int percent);
    int stepForward();
    int stepBackward();

private:
    bool liveOpened() const { return mode_ == kLive; }
    // The facade's file player in file mode, else null.
    FilePlayer* filePlayer();
    // Runs op on the file player: -56 outside file mode, -54 without one.
    template <class Op>
    int onFile(Op&& op) {
        FilePlayer* file = filePlayer();
        if (!file) {
            return mode_ == kFile ? OLV_PLAYER_NULL_POINTER : OLV_PLAYER_WRONG_STATE;
        }
        return op(*file);
    }
    // Runs op on the video player of the open mode.
    template <class Op>
    int onVideo(Op&& op) {
        if (mode_ == kLive) {
            return op(live_.pair().video());
        }
        return onFile([&](FilePlayer& file) { return op(file.pair().video()); });
    }
    // Runs op on a file player that plays or pauses; -56 otherwise.
    template <class Op>
    int onStartedFile(Op&& op) {
        FilePlayer* file = filePlayer();
        if (!file || file->getState() == FilePlayer::kStopped) {
            return OLV_PLAYER_WRONG_STATE;
        }
        return op(*file);
    }
    void replayIntoLive();
    void replayIntoFile();

    Mode mode_ = kNotOpened;
    SNLivePlayer live_;
    FilePlayerFacade facade_;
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
    InputFrameInfo inputRecord_;
};
