// FilePlayerFacade: the file half of a player instance. It remembers the
// display and notification settings given while no file is open, tells
// MPEG-TS from the own framed stream by the file's first bytes, creates the
// file player for it, hands it the remembered settings, and forwards every
// later call. Without a file player the forwarding calls answer -54.
//
// Used on the thread that steers the port.
#pragma once

#include <memory>
#include <utility>

#include "player/api/file_player.h"
#include "player/api/i_player.h"

class FilePlayerFacade : public IPlayer {
public:
    // The file types the format test tells apart.
    static constexpr int kTs = 1;
    static constexpr int kOwnFormat = 2;

    FilePlayerFacade() = default;
    ~FilePlayerFacade() override { close(); }

    // The file type from the first bytes of a file: kTs, kOwnFormat, or -153
    // (not opened), -154 (too short), -57 (neither).
    static int identify(const char* path);

    // UTF-8 path; a file player left by a failed open is replaced.
    int open(const char* path);
    void close();

    // Remembered, and forwarded when a file player exists.
    void setStretchMode(bool stretch) override;
    void setDrawEnable(bool enable) override;
    void setAutoResize(bool autoResize) override;
    void setDisplay(void* window, int x, int y, int width, int height) override;
    void setDisplayRect(int x, int y, int width, int height) override;
    void setDecodeCallBack(const DecodeRegistration& registration) override;
    void setDecodeCallBackEx(const DecodeExRegistration& registration) override;
    void setDrawFuncForRender(const DrawRegistration& registration) override;
    void setFileEndCallback(const FileEndRegistration& registration) override;
    void setFileEndMessage(void* window, uint32_t message, intptr_t lParam) override;
    void setFileEndMessageEx(void* window, uint32_t message, uintptr_t wParam,
                             intptr_t lParamEx) override;

    // Forwarded.
    bool isStarted() const override { return player_ && player_->isStarted(); }
    // The settings go to the file player again first; a started one goes
    // back to normal speed.
    int play() override;
    int pause() override { return forward(&IPlayer::pause); }
    int stop() override { return forward(&IPlayer::stop); }
    void refresh() override;
    int soundOn() override { return forward(&IPlayer::soundOn); }
    int soundOff() override { return forward(&IPlayer::soundOff); }
    int setVolume(int volume) override { return forward(&IPlayer::setVolume, volume); }
    int getVolume(int* volume) override { return forward(&IPlayer::getVolume, volume); }
    int setRate(float rate) override { return forward(&IPlayer::setRate, rate); }
    int getRate(float* rate) override { return forward(&IPlayer::getRate, rate); }
    int getPictureSize(int* width, int* height) override {
        return forward(&IPlayer::getPictureSize, width, height);
    }
    int getFrameRate(int* rate) override { return forward(&IPlayer::getFrameRate, rate); }
    int capturePicture(const std::string& path, const char* format) override {
        return forward(&IPlayer::capturePicture, path, format);
    }
    int setColor(ColorValue which, int value) override {
        return forward(&IPlayer::setColor, which, value);
    }
    int getColor(ColorValue which, int* value) override {
        return forward(&IPlayer::getColor, which, value);
    }
    VideoZoom* zoom() override { return player_ ? player_->zoom() : nullptr; }
    int getFileTime(int* seconds) override { return forward(&IPlayer::getFileTime, seconds); }
    int getTotalFrames(int* frames) override { return forward(&IPlayer::getTotalFrames, frames); }
    int getCurrentFrame(int* frame) override { return forward(&IPlayer::getCurrentFrame, frame); }
    int setCurrentFrame(int frame) override { return forward(&IPlayer::setCurrentFrame, frame); }
    int getPlayedTime(int* seconds) override { return forward(&IPlayer::getPlayedTime, seconds); }
    int setPlayedTime(int seconds) override { return forward(&IPlayer::setPlayedTime, seconds); }
    int getPlayPos(int* percent) override { return forward(&IPlayer::getPlayPos, percent); }
    int setPlayPos(int percent) override { return forward(&IPlayer::setPlayPos, percent); }
    int stepForward() override { return forward(&IPlayer::stepForward); }
    int stepBackward() override { return forward(&IPlayer::stepBackward); }

private:
    template <class... Params, class... Args>
    int forward(int (IPlayer::*op)(Params...), Args&&... args) {
        if (!player_) {
            return OLV_PLAYER_NULL_POINTER;
        }
        return (player_.get()->*op)(std::forward<Args>(args)...);
    }
    void applySettings(FilePlayer& player);

    std::unique_ptr<FilePlayer> player_;
    bool drawEnable_ = true;
    bool autoResize_ = false;
    bool stretch_ = false;
    void* window_ = nullptr;
    int x_ = 0;
    int y_ = 0;
    int width_ = 0;
    int height_ = 0;
    void* endWindow_ = nullptr;
    uint32_t endMessage_ = 0;
    intptr_t endLParam_ = 0;
    uintptr_t endWParam_ = 0;
    intptr_t endLParamEx_ = 0;
    FileEndRegistration endCallback_;
    DecodeRegistration decode_;
    DecodeExRegistration decodeEx_;
    DrawRegistration draw_;
};
