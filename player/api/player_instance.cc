#include "player/api/player_instance.h"

#include <algorithm>

#include "player/api/file_name_encoding.h"
#include "player/api/ui_video_window.h"
#include "player/engine/player_result.h"

namespace {

bool rateInRange(float rate) {
    return rate >= PlayerInstance::kMinRate && rate <= PlayerInstance::kMaxRate;
}

bool volumeInRange(int volume) {
    return volume >= 0 && volume <= 100;
}

}  // namespace

// ---------------------------------------------------------------- opening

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
        return OLV_PLAYER_WRONG_STATE;
    }
    live_.close();
    return 0;
}

int PlayerInstance::openFile(const char* path) {
    if (!path) {
        return OLV_PLAYER_NULL_POINTER;
    }
    if (fileOpen_) {
        mode_ = kFile;
        return 0;
    }
    replayIntoFile();
    const int result = facade_.open(toUtf8FileName(path).c_str());
    if (result != 0) {
        return result;
    }
    fileOpen_ = true;
    mode_ = kFile;
    return 0;
}

void PlayerInstance::replayIntoFile() {
    facade_.setStretchMode(stretch_);
    facade_.setDrawEnable(true);
    facade_.setAutoResize(autoResize_);
    facade_.setDisplay(window_, x_, y_, width_, height_);
    facade_.setDecodeCallBack(decode_);
    facade_.setDecodeCallBackEx(decodeEx_);
    facade_.setDrawFuncForRender(draw_);
    facade_.setFileEndCallback(fileEnd_);
    if (postFileEnd_) {
        facade_.setFileEndMessage(fileEndWindow_, fileEndMessage_, 0);
    }
}

int PlayerInstance::closeFile() {
    if (mode_ != kFile) {
        return OLV_PLAYER_WRONG_STATE;
    }
    if (fileOpen_) {
        facade_.close();
    }
    fileOpen_ = false;
    return 0;
}

void PlayerInstance::close() {
    closeStream();
    closeFile();
}

int PlayerInstance::inputFrame(const InputFrameInfo& record) {
    if (mode_ != kLive) {
        return OLV_PLAYER_WRONG_STATE;
    }
    if (static_cast<int32_t>(record.getDataLength()) <= 0) {
        return 0;
    }
    return live_.inputFrame(record);
}

FilePlayer* PlayerInstance::filePlayer() {
    return mode_ == kFile ? facade_.player() : nullptr;
}

// ---------------------------------------------------------------- settings

void PlayerInstance::setStretchMode(bool stretch) {
    stretch_ = stretch;
    if (liveOpened()) {
        live_.pair().video().setStretchMode(stretch);
    } else if (mode_ == kFile) {
        facade_.setStretchMode(stretch);
    }
}

void PlayerInstance::setAutoResize(bool autoResize) {
    autoResize_ = autoResize;
    if (liveOpened()) {
        live_.pair().video().setAutoResizeFlag(autoResize);
    } else if (mode_ == kFile) {
        facade_.setAutoResize(autoResize);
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
    } else if (mode_ == kFile) {
        facade_.setDisplay(window, x, y, width, height);
    }
}

void PlayerInstance::setDisplayRect(int x, int y, int width, int height) {
    x_ = x;
    y_ = y;
    width_ = width;
    height_ = height;
    if (liveOpened()) {
        live_.pair().setDisplayRect(x, y, width, height);
    } else if (mode_ == kFile) {
        facade_.setDisplayRect(x, y, width, height);
    }
}

void PlayerInstance::setDecodeCallback(const DecodeRegistration& registration) {
    decode_ = registration;
    if (liveOpened()) {
        live_.pair().video().setDecodeCallBack(registration.owner, registration.function,
                                               registration.user);
    } else if (mode_ == kFile) {
        facade_.setDecodeCallBack(registration);
    }
}

void PlayerInstance::setDecodeCallbackEx(const DecodeExRegistration& registration) {
    decodeEx_ = registration;
    if (liveOpened()) {
        live_.pair().video().setDecodeCallBackEx(registration.owner, registration.function,
                                                 registration.user);
    } else if (mode_ == kFile) {
        facade_.setDecodeCallBackEx(registration);
    }
}

void PlayerInstance::setDrawCallback(const DrawRegistration& registration) {
    draw_ = registration;
    if (liveOpened()) {
        live_.pair().video().setDrawFuncForRender(registration.owner, registration.function,
                                                  registration.user, registration.mode != 0);
    } else if (mode_ == kFile) {
        facade_.setDrawFuncForRender(registration);
    }
}

void PlayerInstance::setFileEndCallback(const FileEndRegistration& registration) {
    fileEnd_ = registration;
    if (mode_ == kFile) {
        facade_.setFileEndCallback(registration);
    }
}

void PlayerInstance::setFileEndMessage(bool post, void* window, uint32_t message) {
    postFileEnd_ = post;
    fileEndWindow_ = window;
    fileEndMessage_ = message;
    if (mode_ == kFile && post) {
        facade_.setFileEndMessage(window, message, 0);
    }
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

// ---------------------------------------------------------------- playback

int PlayerInstance::play() {
    if (mode_ == kFile) {
        FilePlayer* file = facade_.player();
        if (file && file->getState() != FilePlayer::kStopped) {
            file->setRate(1.0f);
        }
        return facade_.play();
    }
    if (mode_ != kLive) {
        return OLV_PLAYER_WRONG_STATE;
    }
    if (live_.getState() == SNLivePlayer::kPlaying) {
        return 0;
    }
    live_.pair().video().setRate(1.0f);
    return live_.play();
}

int PlayerInstance::pause() {
    if (mode_ != kLive) {
        return onFile([](FilePlayer& file) { return file.pause(); });
    }
    if (live_.getState() == SNLivePlayer::kPaused) {
        return 0;
    }
    return live_.pause();
}

int PlayerInstance::stop() {
    if (mode_ != kLive) {
        return onFile([](FilePlayer& file) { return file.stop(); });
    }
    return live_.stop();
}

int PlayerInstance::refresh() {
    if (mode_ == kLive) {
        live_.pair().video().repaint();
    } else if (FilePlayer* file = filePlayer()) {
        file->pair().video().repaint();
    }
    return 0;
}

int PlayerInstance::soundOn() {
    if (mode_ != kLive) {
        return onFile([](FilePlayer& file) { return file.playSound(); });
    }
    return live_.soundOn();
}

int PlayerInstance::soundOff() {
    if (mode_ != kLive) {
        return onFile([](FilePlayer& file) { return file.stopSound(); });
    }
    return live_.soundOff();
}

int PlayerInstance::setVolume(int volume) {
    if (!volumeInRange(volume)) {
        return OLV_PLAYER_OUT_OF_RANGE;
    }
    if (FilePlayer* file = filePlayer()) {
        return file->setVolume(volume);
    }
    if (mode_ != kLive || live_.getState() == SNLivePlayer::kStopped) {
        return OLV_PLAYER_WRONG_STATE;
    }
    return live_.setVolume(volume);
}

int PlayerInstance::getVolume(int* volume) {
    if (FilePlayer* file = filePlayer()) {
        return file->getVolume(volume);
    }
    if (mode_ != kLive || live_.getState() == SNLivePlayer::kStopped) {
        return OLV_PLAYER_WRONG_STATE;
    }
    return live_.getVolume(volume);
}

int PlayerInstance::setRate(float rate) {
    if (!rateInRange(rate)) {
        return OLV_PLAYER_OUT_OF_RANGE;
    }
    if (FilePlayer* file = filePlayer()) {
        return file->setRate(rate);
    }
    if (mode_ != kLive || live_.getState() == SNLivePlayer::kStopped) {
        return OLV_PLAYER_WRONG_STATE;
    }
    return live_.pair().video().setRate(rate);
}

int PlayerInstance::getRate(float* rate) {
    if (FilePlayer* file = filePlayer()) {
        return file->getRate(rate);
    }
    if (mode_ != kLive || live_.getState() == SNLivePlayer::kStopped) {
        return OLV_PLAYER_WRONG_STATE;
    }
    return live_.pair().video().getRate(rate);
}

int PlayerInstance::getPlayBufferState(bool* full) {
    if (mode_ != kLive) {
        return OLV_PLAYER_WRONG_STATE;
    }
    *full = live_.isBufferFull();
    return 0;
}

int PlayerInstance::getPictureSize(int* width, int* height) {
    if (mode_ != kLive) {
        return onFile([&](FilePlayer& file) {
            file.pair().video().getPictureSize(width, height);
            return 0;
        });
    }
    return live_.getPictureSize(width, height);
}

int PlayerInstance::capturePicture(const std::string& path, const char* format) {
    if (mode_ == kLive) {
        return live_.getState() == SNLivePlayer::kStopped
                   ? OLV_PLAYER_WRONG_STATE
                   : live_.pair().video().capturePicture(path, format);
    }
    return onStartedFile(
        [&](FilePlayer& file) { return file.pair().video().capturePicture(path, format); });
}

int PlayerInstance::getFrameRate(int* rate) {
    if (mode_ != kLive) {
        return onFile([&](FilePlayer& file) {
            *rate = file.getFrameRate();
            return 0;
        });
    }
    return live_.getCurrentFrameRate(rate);
}

// ---------------------------------------------------------------- picture

int PlayerInstance::setColor(ColorValue which, int value) {
    if (value < 0 || value > 100) {
        return OLV_PLAYER_OUT_OF_RANGE;
    }
    if (mode_ == kFile) {
        return onStartedFile([&](FilePlayer& file) {
            file.pair().video().color().set(which, value);
            return 0;
        });
    }
    return onVideo([&](H264VideoPlayer& video) {
        video.color().set(which, value);
        return 0;
    });
}

int PlayerInstance::getColor(ColorValue which, int* value) {
    if (mode_ == kFile) {
        return onStartedFile([&](FilePlayer& file) {
            *value = file.pair().video().color().get(which);
            return 0;
        });
    }
    return onVideo([&](H264VideoPlayer& video) {
        *value = video.color().get(which);
        return 0;
    });
}

// ---------------------------------------------------------------- file positions

int PlayerInstance::getFileTime(int* seconds) {
    return onFile([&](FilePlayer& file) {
        *seconds = file.getFileTime();
        return 0;
    });
}

int PlayerInstance::getTotalFrames(int* frames) {
    return onFile([&](FilePlayer& file) {
        *frames = file.getTotalFrames();
        return 0;
    });
}

int PlayerInstance::getCurrentFrame(int* frame) {
    return onFile([&](FilePlayer& file) {
        *frame = file.getPlayedFrames();
        return 0;
    });
}

int PlayerInstance::setCurrentFrame(int frame) {
    return onFile([&](FilePlayer& file) -> int {
        if (frame < 0 || frame > file.getTotalFrames()) {
            return OLV_PLAYER_OUT_OF_RANGE;
        }
        return file.seekToFrame(frame);
    });
}

int PlayerInstance::getPlayedTime(int* seconds) {
    return onStartedFile([&](FilePlayer& file) {
        *seconds = file.getPlayedTime();
        return 0;
    });
}

int PlayerInstance::setPlayedTime(int seconds) {
    return onStartedFile([&](FilePlayer& file) {
        return file.setPlayedTime(std::min(seconds, file.getFileTime()));
    });
}

int PlayerInstance::getPlayPos(int* percent) {
    return onStartedFile([&](FilePlayer& file) {
        *percent = file.getPlayPos();
        return 0;
    });
}

int PlayerInstance::setPlayPos(int percent) {
    return onStartedFile([&](FilePlayer& file) { return file.setPlayPos(percent); });
}

int PlayerInstance::stepForward() {
    return onFile([](FilePlayer& file) { return file.stepForward(); });
}

int PlayerInstance::stepBackward() {
    return onFile([](FilePlayer& file) { return file.stepBackward(); });
}
