#include "player/api/player_instance.h"

#include "player/api/ui_video_window.h"
#include "player/engine/codec_codes.h"

namespace {

bool rateInRange(float rate) {
    return rate >= PlayerInstance::kMinRate && rate <= PlayerInstance::kMaxRate;
}

bool volumeInRange(int volume) {
    return volume >= 0 && volume <= 100;
}

}  // namespace

int PlayerInstance::openStream() {
    if (live_.isOpened()) {
        return 0;
    }
    replayIntoLive();
    const int result = live_.open();
    if (result != 0) {
        return result;
    }
    mode_ = kLive;
    return 0;
}

void PlayerInstance::replayIntoLive() {
    H264VideoPlayer& video = live_.pair().video();
    video.setStretchMode(stretch_);
    video.setDrawEnable(true);
    video.setAutoResizeFlag(autoResize_);
    video.setUseTimestampForVideo(useTimeStamp_);
    video.setRate(1.0f);
    live_.pair().setDisplay(window_, x_, y_, width_, height_);
    video.setDecodeCallBack(decode_.owner, decode_.function, decode_.user);
    video.setDecodeCallBackEx(decodeEx_.owner, decodeEx_.function, decodeEx_.user);
    video.setDrawFuncForRender(draw_.owner, draw_.function, draw_.user, draw_.mode != 0);
}

int PlayerInstance::closeStream() {
    if (mode_ != kLive) {
        return player_error::kWrongState;
    }
    live_.close();
    return 0;
}

int PlayerInstance::inputFrame(const InputFrameInfo& record) {
    if (mode_ != kLive) {
        return player_error::kWrongState;
    }
    if (static_cast<int32_t>(record.getDataLength()) <= 0) {
        return 0;
    }
    return live_.inputFrame(record);
}

void PlayerInstance::setStretchMode(bool stretch) {
    stretch_ = stretch;
    if (liveOpened()) {
        live_.pair().video().setStretchMode(stretch);
    }
}

void PlayerInstance::setAutoResize(bool autoResize) {
    autoResize_ = autoResize;
    if (liveOpened()) {
        live_.pair().video().setAutoResizeFlag(autoResize);
    }
}

void PlayerInstance::setUseTimeStamp(bool use) {
    useTimeStamp_ = use;
    if (liveOpened()) {
        live_.pair().video().setUseTimestampForVideo(use);
    }
}

void PlayerInstance::setWindow(void* window) {
    PictureRect client;
    if (window && !UiVideoWindow(UiVideoWindow::handleOf(window)).clientRect(&client)) {
        client = {};
    }
    setWindowRect(window, client.left, client.top, client.width(), client.height());
}

void PlayerInstance::setWindowRect(void* window, int x, int y, int width, int height) {
    window_ = window;
    x_ = x;
    y_ = y;
    width_ = width;
    height_ = height;
    if (liveOpened()) {
        live_.pair().setDisplay(window, x, y, width, height);
    }
}

void PlayerInstance::setDisplayRect(int x, int y, int width, int height) {
    x_ = x;
    y_ = y;
    width_ = width;
    height_ = height;
    if (liveOpened()) {
        live_.pair().setDisplayRect(x, y, width, height);
    }
}

void PlayerInstance::setDecodeCallback(const DecodeRegistration& registration) {
    decode_ = registration;
    if (liveOpened()) {
        live_.pair().video().setDecodeCallBack(registration.owner, registration.function,
                                               registration.user);
    }
}

void PlayerInstance::setDecodeCallbackEx(const DecodeExRegistration& registration) {
    decodeEx_ = registration;
    if (liveOpened()) {
        live_.pair().video().setDecodeCallBackEx(registration.owner, registration.function,
                                                 registration.user);
    }
}

void PlayerInstance::setDrawCallback(const DrawRegistration& registration) {
    draw_ = registration;
    if (liveOpened()) {
        live_.pair().video().setDrawFuncForRender(registration.owner, registration.function,
                                                  registration.user, registration.mode != 0);
    }
}

void PlayerInstance::setFileEndCallback(const FileEndRegistration& registration) {
    fileEnd_ = registration;
}

void PlayerInstance::setFileEndMessage(bool post, void* window, uint32_t message) {
    postFileEnd_ = post;
    fileEndWindow_ = window;
    fileEndMessage_ = message;
}

void PlayerInstance::setLiveMode(bool live) {
    live_.pair().video().setLivePlayFlag(live);
}

void PlayerInstance::setMaxDelayTime(int milliseconds) {
    live_.pair().video().setMaxDelayTime(static_cast<unsigned>(milliseconds));
}

int PlayerInstance::getMaxDelayTime(int* milliseconds) {
    unsigned value = 0;
    const int result = live_.pair().video().getMaxDelayTime(&value);
    *milliseconds = static_cast<int>(value);
    return result;
}

void PlayerInstance::clearPlayBuffer() {
    live_.pair().video().clearVideoQueue();
}

bool PlayerInstance::isBufferEmpty() {
    return live_.pair().video().isQueueEmpty();
}

int PlayerInstance::play() {
    if (mode_ != kLive) {
        return player_error::kWrongState;
    }
    if (live_.getState() == SNLivePlayer::kPlaying) {
        return 0;
    }
    live_.pair().video().setRate(1.0f);
    return live_.play();
}

int PlayerInstance::pause() {
    if (mode_ != kLive) {
        return player_error::kWrongState;
    }
    if (live_.getState() == SNLivePlayer::kPaused) {
        return 0;
    }
    return live_.pause();
}

int PlayerInstance::stop() {
    if (mode_ != kLive) {
        return player_error::kWrongState;
    }
    return live_.stop();
}

int PlayerInstance::refresh() {
    if (mode_ == kLive) {
        live_.pair().video().repaint();
    }
    return 0;
}

int PlayerInstance::soundOn() {
    if (mode_ != kLive) {
        return player_error::kWrongState;
    }
    return live_.soundOn();
}

int PlayerInstance::soundOff() {
    if (mode_ != kLive) {
        return player_error::kWrongState;
    }
    return live_.soundOff();
}

int PlayerInstance::setVolume(int volume) {
    if (!volumeInRange(volume)) {
        return player_error::kOutOfRange;
    }
    if (mode_ != kLive || live_.getState() == SNLivePlayer::kStopped) {
        return player_error::kWrongState;
    }
    return live_.setVolume(volume);
}

int PlayerInstance::getVolume(int* volume) {
    if (mode_ != kLive || live_.getState() == SNLivePlayer::kStopped) {
        return player_error::kWrongState;
    }
    return live_.getVolume(volume);
}

int PlayerInstance::setRate(float rate) {
    if (!rateInRange(rate)) {
        return player_error::kOutOfRange;
    }
    if (mode_ != kLive || live_.getState() == SNLivePlayer::kStopped) {
        return player_error::kWrongState;
    }
    return live_.pair().video().setRate(rate);
}

int PlayerInstance::getRate(float* rate) {
    if (mode_ != kLive || live_.getState() == SNLivePlayer::kStopped) {
        return player_error::kWrongState;
    }
    return live_.pair().video().getRate(rate);
}

int PlayerInstance::getPlayBufferState(bool* full) {
    if (mode_ != kLive) {
        return player_error::kWrongState;
    }
    *full = live_.isBufferFull();
    return 0;
}

int PlayerInstance::getPictureSize(int* width, int* height) {
    if (mode_ != kLive) {
        return player_error::kWrongState;
    }
    return live_.getPictureSize(width, height);
}

int PlayerInstance::capturePicture(const std::string& path, const char* format) {
    if (mode_ != kLive) {
        return player_error::kWrongState;
    }
    return live_.pair().video().capturePicture(path, format);
}

int PlayerInstance::getFrameRate(int* rate) {
    if (mode_ != kLive) {
        return player_error::kWrongState;
    }
    return live_.getCurrentFrameRate(rate);
}
